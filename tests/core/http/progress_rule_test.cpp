/*
 * Feeds simulated waits and byte counts to a ProgressRule and checks at which wait, if at all, it
 * throws EIdTransferTooSlow. Restart comes first, as it gives the rule its window and minimum; the
 * table test then calls Waited and Received in turn for each step. The second test sends no bytes,
 * to show where a window ends and what a new Restart clears.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/http/http_errors.h"
#include "core/http/limits.h"
#include "core/http/progress_rule.h"

using namespace http;

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// One wait for the server, then the bytes it brought.
struct Step {
    // Handed to the rule as elapsed time without sleeping, so an hour of traffic is checked at
    // once.
    milliseconds waited;
    std::size_t bytes;
};

std::vector<Step> Times(int count, Step step) {
    return std::vector<Step>(static_cast<std::size_t>(count), step);
}

std::vector<Step> Then(std::vector<Step> first, const std::vector<Step>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

struct RuleCase {
    const char* name;
    std::vector<Step> steps;
    // Silent waits of 5 s add up to 60 s at the twelfth, which is index 11.
    int failsAt; // index of the wait that ends the exchange, -1 when it never ends
};

// The program's own window and minimum, with simulated waits.
const RuleCase kCases[] = {
    {"a byte every 29 s", Times(100, {seconds(29), 1}), 2},
    {"nothing but waits", Times(100, {seconds(5), 0}), 11},
    {"20 bytes a second for an hour", Times(3600, {seconds(1), 20}), -1},
    {"a fast transfer with short waits", Times(100000, {milliseconds(2), 32768}), -1},
    {"a long think, then the answer", {{seconds(29), 300}, {seconds(29), 800}, {seconds(10), 32768}}, -1},
    {"a good minute, then a bad one", Then(Times(60, {seconds(1), 100}), Times(60, {seconds(1), 10})), 119},
};

TEST(ProgressRuleTest, EndsOnlyAnExchangeWithoutRealProgress) {
    for (const RuleCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ProgressRule rule;
        rule.Restart(milliseconds(kProgressWindow), kMinimumProgress);
        int failedAt = -1;
        for (std::size_t i = 0; i < c.steps.size() && failedAt < 0; ++i) {
            try {
                // A wait is judged before its own bytes are added: at 29 s a step, the third wait
                // makes 87 s with just 2 bytes counted.
                rule.Waited(c.steps[i].waited);
            } catch (const EIdTransferTooSlow&) {
                failedAt = static_cast<int>(i);
            }
            rule.Received(c.steps[i].bytes);
        }
        EXPECT_EQ(failedAt, c.failsAt);
    }
}

TEST(ProgressRuleTest, RestartBeginsAFreshWindowAndZeroTurnsTheRuleOff) {
    ProgressRule rule;
    rule.Restart(milliseconds(kProgressWindow), kMinimumProgress);
    rule.Waited(seconds(59));
    rule.Restart(milliseconds(kProgressWindow), kMinimumProgress);
    EXPECT_NO_THROW(rule.Waited(seconds(59)));
    // 59 s and 1 s make exactly 60 s, which is already too long.
    EXPECT_THROW(rule.Waited(seconds(1)), EIdTransferTooSlow);
    rule.Restart(milliseconds(0), kMinimumProgress);
    EXPECT_NO_THROW(rule.Waited(seconds(3600)));
}

} // namespace
