#include "core/http/background_step.h"

#include <chrono>
#include <mutex>
#include <system_error>
#include <utility>

namespace http {

BackgroundStep::~BackgroundStep() {
    if (thread_.joinable()) thread_.join();
}

void BackgroundStep::Start(std::function<void()> step) {
    ended_ = false;
    failure_ = nullptr;
    started_ = true;
    try {
        thread_ = std::thread(&BackgroundStep::Run, this, step);
    } catch (const std::system_error&) {
        Run(step); // the step still runs and still fails with its own error, on this thread
    }
}

void BackgroundStep::Run(const std::function<void()>& step) noexcept {
    std::exception_ptr failure;
    try {
        step();
    } catch (...) {
        failure = std::current_exception();
    }
    const std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
    ended_ = true;
    endedChanged_.notify_all();
}

bool BackgroundStep::Wait(int milliseconds) {
    std::unique_lock lock(mutex_);
    if (milliseconds < 0) {
        endedChanged_.wait(lock, [this] { return ended_; });
        return true;
    }
    return endedChanged_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return ended_; });
}

void BackgroundStep::Finish() {
    Wait(-1);
    if (thread_.joinable()) thread_.join();
    started_ = false;
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

} // namespace http
