#include "core/http/parallel_download.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <thread>

#include "core/http/body_reader.h"
#include "core/http/byte_source.h"
#include "core/http/content_range.h"
#include "core/http/deadline.h"
#include "core/http/http_errors.h"
#include "core/http/limits.h"
#include "core/http/progress_rule.h"
#include "core/http/range_plan.h"
#include "core/http/response_reader.h"
#include "core/http/retry_rules.h"
#include "core/http/served_wait.h"
#include "core/http/text.h"

namespace http {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPartialContent = 206;

// An answer to a closed range that is not that range of this package: a 200, another range, another
// validator, a body not framed by its length. The connection stops and its part goes back.
class EIdPartRefused final : public EIdException {
public:
    explicit EIdPartRefused(const std::string& why)
        : EIdException("The part asked for was not sent: " + why) {}
    const char* ClassName() const noexcept override { return "EIdPartRefused"; }
};

// One connection and what it does for the package.
struct Lane {
    enum class State {
        Resting, // no connection; waits until `resumeAt`, then takes work if there is any
        Opening, // the connection's opening steps
        Sending, // the request
        Head,    // the answer's head
        Body,    // the answer's body
        Idle,    // no answer under way: the connection (if any) is kept for the next request
        Stopped, // refused a range: takes no further part
    };

    int id = 0;
    State state = State::Resting;
    std::unique_ptr<Connection> connection;
    Readiness waitsFor = Readiness::None;
    bool whole = false;        // reads the first answer, the package from its start
    ByteSpan asked;            // the closed range asked for
    std::int64_t bodyLeft = 0; // bytes of the answer's body not yet received
    bool keepAlive = true;     // the answer allows a further request on its connection
    std::string bytes;         // Sending: the request's bytes not yet sent; Head: the head received so far
    std::unique_ptr<char[]> buffer;
    std::size_t capacity = 0;
    std::size_t begin = 0, end = 0; // received body bytes not yet written: [begin, end) of buffer
    Clock::time_point lastProgress;
    Clock::time_point resumeAt;
    ProgressRule progress;
};

class Download {
public:
    Download(ConnectionMaker& maker, TStream& destination, const PackageFacts& facts,
             const ParallelSettings& settings)
        : maker_(maker), destination_(destination), facts_(facts), settings_(settings),
          served_(settings.antiFreeze), plan_(facts.length, kMinimumPart),
          mostOpened_(kConnectionsPerLane * settings.connections - 1) {}

    ParallelOutcome Run(FirstConnection first);

private:
    void Log(const Lane& lane, const std::string& what) const {
        if (settings_.log) settings_.log("connection " + std::to_string(lane.id) + ": " + what);
    }
    Lane& NewLane();
    void StartPart(Lane& lane);
    void Connect(Lane& lane);
    void SendRequest(Lane& lane);
    // Takes the lane's next step as far as it goes without waiting; true when it moved.
    bool Step(Lane& lane);
    bool StepOpen(Lane& lane);
    bool StepSend(Lane& lane);
    bool StepHead(Lane& lane);
    bool StepBody(Lane& lane);
    void CheckHead(Lane& lane, const ResponseHead& head);
    void TakeBody(Lane& lane);
    void PartEnded(Lane& lane);
    void Fail(Lane& lane, std::exception_ptr failure);
    void Refused(Lane& lane, const std::string& why);
    void Close(Lane& lane);
    bool Active(const Lane& lane) const {
        return lane.state != Lane::State::Resting && lane.state != Lane::State::Idle &&
               lane.state != Lane::State::Stopped;
    }
    // A lane without a connection makes one while the download has made fewer than its most and no range
    // was refused, or when no other connection is left to bring the rest.
    bool MayConnect() const { return (opened_ < mostOpened_ && moreLanes_) || !AnyActive(); }
    bool AnyActive() const {
        return std::any_of(lanes_.begin(), lanes_.end(), [&](const auto& lane) { return Active(*lane); });
    }
    void OpenMoreLanes();
    // Whether further connections are worth opening; decided once, after the first has read for a while.
    bool MoreLanesWorthIt();
    void WaitForLanes();
    void CheckDeadlines();

    ConnectionMaker& maker_;
    TStream& destination_;
    const PackageFacts& facts_;
    const ParallelSettings& settings_;
    const ServedWait served_;
    RangePlan plan_;
    std::vector<std::unique_ptr<Lane>> lanes_;
    const int mostOpened_; // connections made in all, unless the last one left needs another
    int opened_ = 0;       // connections made, the first one included
    int failures_ = 0;
    bool moreLanes_ = true;       // no range was refused: further connections may be opened
    std::optional<bool> worthIt_; // further connections are worth opening (once decided)
    Clock::time_point started_;
    std::int64_t heldAtStart_ = 0;
    std::size_t waitsTaken_ = 0;
    std::int64_t heldAtLastWait_ = 0;
    int shownSeconds_ = -1; // of the wait the player is told of
    bool reportedWork_ = false;
};

Lane& Download::NewLane() {
    lanes_.push_back(std::make_unique<Lane>());
    Lane& lane = *lanes_.back();
    lane.id = static_cast<int>(lanes_.size());
    lane.capacity = kPartReceiveBufferSize;
    lane.buffer = std::make_unique_for_overwrite<char[]>(lane.capacity);
    return lane;
}

ParallelOutcome Download::Run(FirstConnection first) {
    Lane& firstLane = NewLane();
    firstLane.whole = true;
    firstLane.connection = std::move(first.connection);
    firstLane.state = Lane::State::Body;
    firstLane.bodyLeft = facts_.length - first.position;
    firstLane.keepAlive = false;
    firstLane.lastProgress = Clock::now();
    firstLane.progress.Restart(settings_.progressWindow, settings_.minimumProgress);
    ++opened_;
    // The bytes before the position are the destination's already.
    plan_.ReadWhole(firstLane.id, 0);
    plan_.Received(firstLane.id, first.position);
    if (first.unread.size() > firstLane.capacity) {
        firstLane.capacity = first.unread.size();
        firstLane.buffer = std::make_unique_for_overwrite<char[]>(firstLane.capacity);
    }
    std::copy(first.unread.begin(), first.unread.end(), firstLane.buffer.get());
    firstLane.end = first.unread.size();
    Log(firstLane, "the whole package from byte " + std::to_string(first.position));
    if (settings_.onBegin) settings_.onBegin(facts_.length);
    started_ = Clock::now();
    heldAtStart_ = plan_.Held();

    while (!plan_.Complete()) {
        bool moved = false;
        for (std::size_t i = 0; i < lanes_.size(); ++i) {
            Lane& lane = *lanes_[i];
            try {
                moved = Step(lane) || moved;
            } catch (const EStreamError&) {
                throw; // the disk's failure ends the download
            } catch (...) {
                Fail(lane, std::current_exception());
            }
        }
        if (plan_.Complete()) break;
        CheckDeadlines();
        OpenMoreLanes();
        // Nobody can bring the rest when every connection left was refused its range.
        if (std::all_of(lanes_.begin(), lanes_.end(),
                        [](const auto& lane) { return lane->state == Lane::State::Stopped; }))
            return ParallelOutcome::RangesRefused;
        if (!moved) WaitForLanes();
    }
    for (auto& lane : lanes_)
        Close(*lane);
    if (settings_.onEnd) settings_.onEnd();
    return ParallelOutcome::Complete;
}

void Download::OpenMoreLanes() {
    // Lanes without an answer under way take work: the free bytes first. A new connection is made while the
    // download has made fewer than its most, or when no other connection is left to bring the rest.
    const auto now = Clock::now();
    for (auto& lane : lanes_) {
        const bool ready = (lane->state == Lane::State::Resting && lane->resumeAt <= now) ||
                           (lane->state == Lane::State::Idle && (lane->connection || !plan_.Free().empty()));
        if (!ready) continue;
        if (!lane->connection && !MayConnect()) continue;
        StartPart(*lane);
    }
    if (!moreLanes_ || !MoreLanesWorthIt()) return;
    const int count = static_cast<int>(lanes_.size());
    std::vector<int> ids;
    for (int id = count + 1;
         id <= settings_.connections && opened_ + static_cast<int>(ids.size()) < mostOpened_; ++id)
        ids.push_back(id);
    if (ids.empty()) return;
    const std::vector<ByteSpan> parts = plan_.Share(ids);
    for (const ByteSpan& part : parts) {
        Lane& lane = NewLane(); // numbered as ids, in order
        lane.asked = part;
        Connect(lane);
        Log(lane, "opened for bytes " + std::to_string(part.first) + "-" + std::to_string(part.end - 1));
    }
}

bool Download::MoreLanesWorthIt() {
    if (worthIt_) return *worthIt_;
    const auto elapsed = Clock::now() - started_;
    if (elapsed < std::chrono::milliseconds(kPartsProbe)) return false;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const double rate = static_cast<double>(plan_.Held() - heldAtStart_) / seconds;
    worthIt_ = rate < static_cast<double>(kFastConnection);
    if (settings_.log)
        settings_.log("connection 1 brings " + std::to_string(static_cast<std::int64_t>(rate)) +
                      " bytes a second: " + (*worthIt_ ? "more connections" : "no more connections"));
    return *worthIt_;
}

// A lane without work takes the lowest free bytes, or half of the largest part left; with nothing to take,
// its connection goes.
void Download::StartPart(Lane& lane) {
    lane.whole = false;
    const std::optional<ByteSpan> part = plan_.Take(lane.id);
    if (!part) {
        Close(lane);
        lane.state = Lane::State::Idle;
        return;
    }
    lane.asked = *part;
    if (lane.state == Lane::State::Idle && lane.connection)
        SendRequest(lane);
    else
        Connect(lane);
}

void Download::Connect(Lane& lane) {
    lane.connection = maker_.NewConnection(facts_.url);
    ++opened_;
    lane.state = Lane::State::Opening;
    lane.waitsFor = Readiness::None;
    lane.lastProgress = Clock::now();
}

void Download::SendRequest(Lane& lane) {
    RequestHeaders headers{
        {"Range", "bytes=" + std::to_string(lane.asked.first) + "-" + std::to_string(lane.asked.end - 1)}};
    if (!facts_.IfRange().empty()) headers.push_back({"If-Range", facts_.IfRange()});
    lane.bytes = maker_.RequestFor(facts_.url, headers);
    lane.state = Lane::State::Sending;
    lane.lastProgress = Clock::now();
    lane.progress.Restart(settings_.progressWindow, settings_.minimumProgress);
    Log(lane,
        "asks for bytes " + std::to_string(lane.asked.first) + "-" + std::to_string(lane.asked.end - 1));
}

bool Download::Step(Lane& lane) {
    switch (lane.state) {
    case Lane::State::Opening:
        return StepOpen(lane);
    case Lane::State::Sending:
        return StepSend(lane);
    case Lane::State::Head:
        return StepHead(lane);
    case Lane::State::Body:
        return StepBody(lane);
    case Lane::State::Resting:
    case Lane::State::Idle:
    case Lane::State::Stopped:
        return false;
    }
    return false;
}

bool Download::StepOpen(Lane& lane) {
    const Readiness next = lane.connection->Open();
    lane.waitsFor = next;
    if (next != Readiness::None) return false;
    SendRequest(lane);
    return true;
}

bool Download::StepSend(Lane& lane) {
    bool moved = false;
    while (!lane.bytes.empty()) {
        const std::ptrdiff_t sent = lane.connection->Write(lane.bytes.data(), lane.bytes.size());
        if (sent < 0) {
            lane.waitsFor = Readiness::Writable;
            return moved;
        }
        lane.bytes.erase(0, static_cast<std::size_t>(sent));
        moved = true;
    }
    lane.state = Lane::State::Head;
    lane.waitsFor = Readiness::Readable;
    lane.lastProgress = Clock::now();
    return true;
}

bool Download::StepHead(Lane& lane) {
    char* room = lane.buffer.get();
    const std::ptrdiff_t received = lane.connection->Read(room, lane.capacity);
    if (received < 0) {
        lane.waitsFor = Readiness::Readable;
        return false;
    }
    if (received == 0) throw EIdConnClosedGracefully();
    lane.progress.Received(static_cast<std::size_t>(received));
    lane.lastProgress = Clock::now();
    lane.bytes.append(room, static_cast<std::size_t>(received));
    const std::size_t headEnd = lane.bytes.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        if (lane.bytes.size() > kMaxHeadBytes) throw EIdHeaderTooLarge();
        return true;
    }
    MemorySource source(std::string_view(lane.bytes).substr(0, headEnd + 4));
    ResponseReader reader(source);
    ResponseHead head = ReadResponseHead(reader);
    // The body's first bytes came with the head.
    const std::string rest = lane.bytes.substr(headEnd + 4);
    lane.bytes.clear();
    CheckHead(lane, head);
    std::copy(rest.begin(), rest.end(), lane.buffer.get());
    lane.begin = 0;
    lane.end = rest.size();
    lane.state = Lane::State::Body;
    TakeBody(lane);
    return true;
}

// A 206 for exactly the range asked, of this package: anything else stops the lane.
void Download::CheckHead(Lane& lane, const ResponseHead& head) {
    const std::string* tag = head.Find("ETag");
    const std::string* modified = head.Find("Last-Modified");
    Log(lane, "answered " + head.statusLine);
    if (head.code != kPartialContent) {
        // A status that says "later" is the network's failure, and the part is asked for again after a
        // wait; any other answer is the server's refusal of ranges.
        if (MeansTryAgain(head.code)) throw EIdHTTPProtocolException(head.code, head.statusLine, {});
        throw EIdPartRefused("the answer is " + head.statusLine);
    }
    const BodyFrame frame = FramingOf(head);
    const std::string* value = head.Find("Content-Range");
    const std::optional<ContentRange> range = value ? ParseContentRange(*value) : std::nullopt;
    if (!range || range->first != lane.asked.first || range->last != lane.asked.end - 1 ||
        range->complete != facts_.length)
        throw EIdPartRefused("another range");
    if (frame.framing != BodyFraming::Length || frame.length != lane.asked.Size())
        throw EIdPartRefused("a body of another length");
    // RFC 9110 section 13.1.5: a server that disregards If-Range shows another version by its validator.
    if ((!facts_.entityTag.empty() && tag && *tag != facts_.entityTag) ||
        (facts_.entityTag.empty() && !facts_.lastModified.empty() && modified &&
         *modified != facts_.lastModified))
        throw EIdPartRefused("another version");
    const std::string* connection = head.Find("Connection");
    lane.keepAlive = !(connection && SameText(*connection, "close"));
    lane.bodyLeft = frame.length;
}

bool Download::StepBody(Lane& lane) {
    bool moved = false;
    // A turn takes at most what fills the buffer once, so that every connection gets its turn.
    if (lane.begin == lane.end && lane.bodyLeft > 0) {
        lane.begin = lane.end = 0;
        const std::size_t room = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(lane.capacity), lane.bodyLeft));
        const std::ptrdiff_t received = lane.connection->Read(lane.buffer.get(), room);
        if (received < 0) {
            lane.waitsFor = Readiness::Readable;
            return false;
        }
        if (received == 0) throw EIdBodyIncomplete(lane.asked.Size() - lane.bodyLeft, lane.asked.Size());
        lane.end = static_cast<std::size_t>(received);
        lane.progress.Received(static_cast<std::size_t>(received));
        lane.lastProgress = Clock::now();
        moved = true;
    }
    if (lane.begin < lane.end) {
        TakeBody(lane);
        moved = true;
    }
    return moved;
}

// Writes what the lane received where it belongs, a block at a time with the window served between, up
// to where its part ends.
void Download::TakeBody(Lane& lane) {
    while (lane.begin < lane.end) {
        const std::optional<ByteSpan> next = plan_.Next(lane.id);
        const std::int64_t room = next ? next->Size() : 0;
        if (room == 0) {
            // Another lane holds or asked for the bytes from here on (or the part was cut for another).
            PartEnded(lane);
            return;
        }
        const auto count = static_cast<std::size_t>(
            std::min<std::int64_t>({static_cast<std::int64_t>(lane.end - lane.begin),
                                    static_cast<std::int64_t>(kReceiveBlockSize), room}));
        destination_.WriteAt(next->first, lane.buffer.get() + lane.begin, count);
        plan_.Received(lane.id, static_cast<std::int64_t>(count));
        lane.begin += count;
        lane.bodyLeft -= static_cast<std::int64_t>(count);
        if (settings_.onWork) settings_.onWork(plan_.Held());
        served_.Serve();
    }
    if (lane.bodyLeft == 0 || !plan_.Next(lane.id) || plan_.Next(lane.id)->Size() == 0) PartEnded(lane);
}

// The lane's part is done, or what it reads next is another's: a connection whose answer has ended goes
// on to the next part, one still in the middle of an answer is closed (HTTP/1.1 cannot stop an answer).
void Download::PartEnded(Lane& lane) {
    lane.begin = lane.end = 0;
    const bool answerDone = lane.bodyLeft == 0;
    Log(lane, answerDone ? "its part is done" : "stops where another part begins");
    plan_.Release(lane.id);
    if (!answerDone || !lane.keepAlive) Close(lane);
    lane.state = Lane::State::Idle;
    if (plan_.Complete()) return;
    // A new connection only within the download's most, or when it is the last one.
    if (lane.connection || MayConnect()) StartPart(lane);
}

void Download::Fail(Lane& lane, std::exception_ptr failure) {
    Close(lane);
    plan_.Release(lane.id);
    lane.begin = lane.end = 0;
    lane.bytes.clear();
    try {
        std::rethrow_exception(failure);
    } catch (const EIdPartRefused& refusal) {
        Refused(lane, refusal.what());
        return;
    } catch (const EIdException& error) {
        Log(lane, std::string("failed: ") + error.what());
    } catch (...) {
    }
    if (!WorthAnotherAttempt(failure)) std::rethrow_exception(failure);
    if (++failures_ > settings_.attempts) std::rethrow_exception(failure);
    if (plan_.Held() - heldAtLastWait_ >= kNewBytesForFreshWaits) {
        heldAtLastWait_ = plan_.Held();
        waitsTaken_ = 0;
    }
    if (waitsTaken_ == settings_.waits.size()) std::rethrow_exception(failure);
    lane.state = Lane::State::Resting;
    lane.whole = false;
    lane.resumeAt = Clock::now() + settings_.waits[waitsTaken_++];
}

void Download::Refused(Lane& lane, const std::string& why) {
    Log(lane, why + "; its part goes to the others");
    moreLanes_ = false;
    lane.state = Lane::State::Stopped;
}

void Download::Close(Lane& lane) {
    if (lane.connection) lane.connection->Abort();
    lane.connection.reset();
}

void Download::CheckDeadlines() {
    const auto now = Clock::now();
    for (auto& lane : lanes_) {
        if (!Active(*lane)) continue;
        const int limit = lane->state == Lane::State::Opening
                              ? std::max(settings_.connectTimeout, settings_.readTimeout)
                              : settings_.readTimeout;
        if (limit <= 0 || now - lane->lastProgress <= std::chrono::milliseconds(limit)) continue;
        if (lane->state == Lane::State::Opening)
            Fail(*lane, std::make_exception_ptr(EIdConnectTimeout()));
        else
            Fail(*lane, std::make_exception_ptr(EIdReadTimeout()));
    }
}

void Download::WaitForLanes() {
    std::vector<SocketWait> sockets;
    std::vector<Lane*> waiting;
    bool now = false;
    bool background = false;
    Clock::time_point resume = Clock::time_point::max(); // the soonest a resting lane tries again
    for (auto& lane : lanes_) {
        if (Active(*lane)) {
            const WaitTarget target = lane->connection->Target(lane->waitsFor);
            now = now || target.now;
            background = background || target.background;
            if (!target.now) sockets.insert(sockets.end(), target.sockets.begin(), target.sockets.end());
            waiting.push_back(lane.get());
        } else if (lane->state == Lane::State::Resting) {
            resume = std::min(resume, lane->resumeAt);
        }
    }
    if (now) return;
    // One wait for every connection, cut into the slices after which the window is served; what no socket
    // shows (a certificate checked on another thread, a name looked up, a connection's next attempt falling
    // due) is looked at after short ones.
    int slice = served_.Slice(kPartsWaitSlice);
    if (slice < 0) slice = kPartsWaitSlice; // no window: the slices still bound the waits for the resumes
    if (background) slice = std::min(slice, kBackgroundSlice);
    const auto untilResume = std::chrono::ceil<std::chrono::milliseconds>(resume - Clock::now()).count();
    const int milliseconds = resume == Clock::time_point::max()
                                 ? slice
                                 : static_cast<int>(std::clamp<long long>(untilResume, 0, slice));
    const auto start = Clock::now();
    bool ready = false;
    if (sockets.empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    else
        ready = WaitForAny(sockets, milliseconds);
    const auto waited = Clock::now() - start;
    // Every wait for the server counts against each connection's progress rule.
    for (Lane* lane : waiting) {
        if (lane->state == Lane::State::Opening) continue;
        try {
            lane->progress.Waited(waited);
        } catch (const EIdTransferTooSlow&) {
            Fail(*lane, std::current_exception());
        }
    }
    if (waiting.empty() && resume != Clock::time_point::max()) {
        // Every connection waits to try again: the player is told, as for one connection.
        const auto rest = std::chrono::ceil<std::chrono::milliseconds>(resume - Clock::now()).count();
        const int seconds = static_cast<int>((std::max<long long>(rest, 0) + 999) / 1000);
        if (seconds > 0 && seconds != shownSeconds_ && settings_.onWaiting)
            settings_.onWaiting(shownSeconds_ = seconds);
    } else if (!waiting.empty() && shownSeconds_ >= 0) {
        shownSeconds_ = -1;
        if (settings_.onReconnecting) settings_.onReconnecting();
    }
    if (!ready) served_.Serve();
}

} // namespace

ParallelOutcome DownloadInParallel(ConnectionMaker& maker, TStream& destination, const PackageFacts& facts,
                                   FirstConnection first, const ParallelSettings& settings) {
    return Download(maker, destination, facts, settings).Run(std::move(first));
}

} // namespace http
