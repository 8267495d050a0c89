/*
 * Runs a step on another thread while its starter waits in slices. Start launches it, Wait reports
 * whether it has ended, and Finish joins the thread and rethrows the step's exception. The thread
 * co-owns the block holding the outcome, so Abandon can detach it and let go.
 */
#include "core/http/background_step.h"

#include <chrono>
#include <mutex>
#include <system_error>
#include <utility>

namespace http {

BackgroundStep::~BackgroundStep() {
    // Destroying a std::thread that is still joinable would terminate the program.
    if (thread_.joinable()) thread_.join();
}

void BackgroundStep::Start(std::function<void()> step) {
    Abandon();
    shared_ = std::make_shared<Shared>();
    started_ = true;
    try {
        thread_ = std::thread(&BackgroundStep::Run, shared_, std::move(step));
    } catch (const std::system_error&) {
        Run(shared_, step); // the step still runs and still fails with its own error, on this thread
    }
}

void BackgroundStep::Run(const std::shared_ptr<Shared>& shared, const std::function<void()>& step) noexcept {
    std::exception_ptr failure;
    try {
        step();
    } catch (...) {
        failure = std::current_exception();
    }
    const std::lock_guard lock(shared->mutex);
    // Stored under the same lock as ended, so whoever sees ended set also sees the failure.
    shared->failure = std::move(failure);
    shared->ended = true;
    shared->endedChanged.notify_all();
}

bool BackgroundStep::Wait(int milliseconds) {
    if (!shared_) return true;
    std::unique_lock lock(shared_->mutex);
    const auto ended = [this] { return shared_->ended; };
    if (milliseconds < 0) {
        shared_->endedChanged.wait(lock, ended);
        return true;
    }
    return shared_->endedChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), ended);
}

void BackgroundStep::Finish() {
    Wait(-1);
    if (thread_.joinable()) thread_.join();
    started_ = false;
    // Emptied before the rethrow, so a failed step's outcome is not kept.
    const std::shared_ptr<Shared> shared = std::exchange(shared_, nullptr);
    if (shared && shared->failure) std::rethrow_exception(shared->failure);
}

void BackgroundStep::Abandon() noexcept {
    if (thread_.joinable()) thread_.detach();
    shared_.reset();
    started_ = false;
}

} // namespace http
