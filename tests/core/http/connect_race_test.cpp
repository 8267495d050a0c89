// The order and timing of a connection race over fake attempts and a clock of the test's own: the driver
// moves time as a caller that waits on the attempts' sockets and on NextStart would, straight to the next
// thing that happens.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/http/connect_race.h"

using namespace http;

namespace {

using Clock = ConnectRace::Clock;
using std::chrono::milliseconds;

// NoSocket never becomes a FakeAttempt, because the factory in RunRace throws for it. Connects,
// Fails and Silent do, and differ in what Connected does once time has passed.
enum class Outcome { Connects, Fails, NoSocket, Silent };

// What one address does: connects or fails this long after its attempt begins, cannot even begin, or never
// answers.
struct Script {
    const char* address;
    Outcome outcome;
    // Counted from the moment the attempt begins, not from the start of the race: begun at 250
    // with 100 here, it ends at 350. It has no effect for NoSocket and Silent.
    int after = 0; // milliseconds
};

class FakeAttempt;

// The state the driver, the factory and the attempts share. Attempts hold a reference to it and
// touch it in their destructors, so it must outlive each of them.
struct World {
    Clock::time_point now{};
    std::map<std::string, Script> scripts;
    std::vector<FakeAttempt*> live; // attempts begun and not yet closed

    // The clock starts at its epoch, so the time since the epoch is also the time since the race
    // began.
    int Ms() const {
        return static_cast<int>(std::chrono::duration_cast<milliseconds>(now.time_since_epoch()).count());
    }
};

class FakeAttempt final : public ConnectAttempt {
public:
    FakeAttempt(World& world, std::string address, Clock::time_point end)
        : world_(world), address_(std::move(address)), end_(end) {
        world_.live.push_back(this);
    }
    // Taking itself off the list is how the driver sees that the race has closed an attempt. The
    // constructor put it there, so the find succeeds; erasing end() would be undefined.
    ~FakeAttempt() override { world_.live.erase(std::find(world_.live.begin(), world_.live.end(), this)); }

    // Three answers: false while pending, true once connected, an exception once failed. The end
    // itself counts as reached, since the driver sets the clock to exactly that moment; a strict
    // comparison the other way would leave the attempt pending there.
    bool Connected() override {
        const Script& script = world_.scripts.at(address_);
        if (script.outcome == Outcome::Silent || world_.now < end_) return false;
        if (script.outcome == Outcome::Fails) throw std::runtime_error(address_ + " refused");
        return true;
    }
    SocketHandle Handle() const override { return SocketHandle{}; }
    Clock::time_point End() const { return end_; }
    const std::string& Address() const { return address_; }

private:
    World& world_;
    std::string address_;
    Clock::time_point end_;
};

// One call of the factory, with the time in milliseconds. The defaulted comparison lets whole
// lists of starts be checked with EXPECT_EQ.
struct Start {
    std::string address;
    int at;
    bool operator==(const Start&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Start& start) {
    return out << start.address << "@" << start.at;
}

struct Race {
    std::vector<Start> starts;
    std::string outcome; // "ADDRESS@MS" for the winner, the failure's text, or "none" by the end of the time
};

constexpr int kLongest = 5000; // the test's end of time, far past every scripted event

// Plays one race to its end: call Step, then move the clock to the next event and call it again.
// It stops on a winner, on a failure thrown out of Step, or when nothing more happens before
// kLongest.
Race RunRace(const std::vector<Script>& scripts) {
    // Declared before the race object so that it is destroyed after it: attempts still under way
    // at the end remove themselves from its list.
    World world;
    std::vector<IpAddress> addresses;
    for (const Script& script : scripts) {
        world.scripts[script.address] = script;
        addresses.push_back(*AddressFromText(script.address));
    }
    Race race;
    ConnectRace subject(addresses, [&](const IpAddress& address) -> std::unique_ptr<ConnectAttempt> {
        const Script* script = nullptr;
        // Addresses are compared in parsed form because the factory receives no text. One entry
        // must match, as the pointer is used unchecked; the race's addresses all come from these
        // same scripts.
        for (const auto& [text, candidate] : world.scripts)
            if (*AddressFromText(text) == address) script = &candidate;
        // Recorded before the NoSocket throw, so an address that could not begin still shows among
        // the starts, at the time it was tried.
        race.starts.push_back({script->address, world.Ms()});
        if (script->outcome == Outcome::NoSocket)
            throw std::runtime_error(std::string(script->address) + " no socket");
        return std::make_unique<FakeAttempt>(world, script->address, world.now + milliseconds(script->after));
    });
    try {
        for (;;) {
            std::unique_ptr<ConnectAttempt> winner = subject.Step(world.now);
            if (winner) {
                // The winner is still held here, so it accounts for the one live attempt; the
                // losers must be gone by the time Step returns.
                EXPECT_EQ(world.live.size(), 1u) << "the others are closed";
                race.outcome =
                    static_cast<FakeAttempt&>(*winner).Address() + "@" + std::to_string(world.Ms());
                return race;
            }
            // Without a winner, the race must report just the attempts that exist, neither keeping
            // a failed one nor dropping one still pending.
            EXPECT_EQ(subject.Running().size(), world.live.size());
            // The caller wakes when an attempt under way ends or the next one falls due.
            Clock::time_point wake = subject.NextStart();
            for (const FakeAttempt* attempt : world.live)
                if (world.scripts.at(attempt->Address()).outcome != Outcome::Silent)
                    wake = std::min(wake, attempt->End());
            // Step must have dealt with whatever was due at this time. A wake that is not later
            // would leave the clock standing still.
            EXPECT_GT(wake, world.now) << "a step left work due at once";
            // Reached when the attempts left are silent and no further start falls due in time, as
            // in the case that begins five addresses by 1000.
            if (wake > Clock::time_point(milliseconds(kLongest))) break;
            world.now = wake;
        }
    } catch (const std::runtime_error& failure) {
        // Failures thrown by an attempt or by the factory reach this point only if Step lets them
        // out, so the text shows which one the race passed on.
        race.outcome = failure.what();
        return race;
    }
    race.outcome = "none";
    return race;
}

// Times follow from a 250 ms delay between starts. In the case of the older attempt failing, the
// second address begins at 250 and stays silent, so the failure at 400 changes nothing; the third
// begins at 500 and connects at 501.
TEST(ConnectRaceTest, OrderAndTiming) {
    const struct {
        const char* name;
        // In the order the system would give them; the race may begin them in another order, which
        // the starts below state.
        std::vector<Script> addresses;
        std::vector<Start> starts;
        std::string outcome;
    } cases[] = {
        {"one address", {{"192.0.2.1", Outcome::Connects, 40}}, {{"192.0.2.1", 0}}, "192.0.2.1@40"},
        {"the first answers within the delay: no second attempt",
         {{"2001:db8::1", Outcome::Connects, 100}, {"192.0.2.1", Outcome::Connects, 1}},
         {{"2001:db8::1", 0}},
         "2001:db8::1@100"},
        {"silent IPv6, IPv4 answers after the delay",
         {{"2001:db8::1", Outcome::Silent}, {"192.0.2.1", Outcome::Connects, 10}},
         {{"2001:db8::1", 0}, {"192.0.2.1", 250}},
         "192.0.2.1@260"},
        {"silent IPv4 first in the system's order, IPv6 answers",
         {{"192.0.2.1", Outcome::Silent}, {"2001:db8::1", Outcome::Connects, 5}},
         {{"192.0.2.1", 0}, {"2001:db8::1", 250}},
         "2001:db8::1@255"},
        {"the first to connect wins, though begun later",
         {{"2001:db8::1", Outcome::Connects, 400}, {"192.0.2.1", Outcome::Connects, 100}},
         {{"2001:db8::1", 0}, {"192.0.2.1", 250}},
         "192.0.2.1@350"},
        {"families alternate, each in the system's order",
         {{"2001:db8::1", Outcome::Silent},
          {"2001:db8::2", Outcome::Silent},
          {"2001:db8::3", Outcome::Silent},
          {"192.0.2.1", Outcome::Silent},
          {"192.0.2.2", Outcome::Silent}},
         {{"2001:db8::1", 0},
          {"192.0.2.1", 250},
          {"2001:db8::2", 500},
          {"192.0.2.2", 750},
          {"2001:db8::3", 1000}},
         "none"},
        {"a failed attempt lets the next begin at once",
         {{"2001:db8::1", Outcome::Fails, 30}, {"192.0.2.1", Outcome::Connects, 10}},
         {{"2001:db8::1", 0}, {"192.0.2.1", 30}},
         "192.0.2.1@40"},
        {"an older attempt failing does not hasten the next: only the newest counts",
         {{"2001:db8::1", Outcome::Fails, 400},
          {"192.0.2.1", Outcome::Silent},
          {"2001:db8::2", Outcome::Connects, 1}},
         {{"2001:db8::1", 0}, {"192.0.2.1", 250}, {"2001:db8::2", 500}},
         "2001:db8::2@501"},
        {"an address that cannot even begin is skipped at once",
         {{"2001:db8::1", Outcome::NoSocket}, {"192.0.2.1", Outcome::Connects, 10}},
         {{"2001:db8::1", 0}, {"192.0.2.1", 0}},
         "192.0.2.1@10"},
        {"every address failing raises the last failure",
         {{"2001:db8::1", Outcome::Fails, 20}, {"192.0.2.1", Outcome::Fails, 10}},
         {{"2001:db8::1", 0}, {"192.0.2.1", 20}},
         "192.0.2.1 refused"},
        {"failures before the delay: each next at once",
         {{"192.0.2.1", Outcome::Fails, 5},
          {"192.0.2.2", Outcome::Fails, 5},
          {"192.0.2.3", Outcome::Connects, 5}},
         {{"192.0.2.1", 0}, {"192.0.2.2", 5}, {"192.0.2.3", 10}},
         "192.0.2.3@15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Race race = RunRace(c.addresses);
        EXPECT_EQ(race.starts, c.starts);
        EXPECT_EQ(race.outcome, c.outcome);
    }
}

// The race is built outside the expectation, so it is Step that must throw, not the constructor.
TEST(ConnectRaceTest, NoAddressRaisesAtOnce) {
    ConnectRace race({}, [](const IpAddress&) -> std::unique_ptr<ConnectAttempt> { return nullptr; });
    EXPECT_ANY_THROW(race.Step(Clock::now()));
}

} // namespace
