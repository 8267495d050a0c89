#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "core/http/background_step.h"
#include "core/http/http_errors.h"

using namespace http;

namespace {

// The caller sees the step end only once it has, and gets its outcome on its own thread: a TLS failure
// found off the window's thread keeps its class and its text.
TEST(BackgroundStepTest, WaitsEndOnlyWithTheStepAndItsFailureComesBackAsItself) {
    BackgroundStep step;
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    step.Start([opened] {
        opened.wait();
        throw EIdTlsWrongHost();
    });
    EXPECT_TRUE(step.Started());
    EXPECT_FALSE(step.Wait(0));
    EXPECT_FALSE(step.Wait(20));
    gate.set_value();
    EXPECT_TRUE(step.Wait(-1));
    try {
        step.Finish();
        FAIL() << "the step's failure was lost";
    } catch (const EIdTlsWrongHost& failure) {
        EXPECT_STREQ(failure.what(), EIdTlsWrongHost().what());
    }
    EXPECT_FALSE(step.Started());

    // The same object takes the next step, which succeeds.
    std::atomic<bool> ran = false;
    step.Start([&ran] { ran = true; });
    step.Finish();
    EXPECT_TRUE(ran);
}

// A connection dropped while its certificate is still being checked frees what the check reads only once
// the check has ended.
TEST(BackgroundStepTest, EndsOnlyAfterItsStep) {
    std::atomic<bool> ended = false;
    {
        BackgroundStep step;
        step.Start([&ended] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ended = true;
        });
    }
    EXPECT_TRUE(ended);
}

} // namespace
