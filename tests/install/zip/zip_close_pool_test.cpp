// The close pool grows past its few threads only when closing waits on something else than the program,
// as it does when a scanner looks at each closed file.
#include "install/zip/zip_close_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

// A file whose close takes `delay` and tells the thread that closed it.
class TimedFile final : public zip::OutputFile {
public:
    TimedFile(std::chrono::milliseconds delay, std::mutex& mutex, std::set<std::thread::id>& threads)
        : delay_(delay), mutex_(mutex), threads_(threads) {}
    void Write(const std::uint8_t*, std::size_t) override {}
    void SetTimesAndAttributes(const std::optional<zip::DosDateTime>&, std::optional<std::uint8_t>) override {
    }
    void Close() override {
        std::this_thread::sleep_for(delay_);
        const std::lock_guard lock(mutex_);
        threads_.insert(std::this_thread::get_id());
    }
    void Remove() override {}

private:
    std::chrono::milliseconds delay_;
    std::mutex& mutex_;
    std::set<std::thread::id>& threads_;
};

TEST(ZipClosePool, GrowsOnlyForSlowCloses) {
    const struct {
        const char* what;
        std::chrono::milliseconds delay;
        bool grows;
    } cases[] = {
        {"closes that cost nothing keep to the few threads", std::chrono::milliseconds(0), false},
        {"closes a scanner holds spread over more threads", std::chrono::milliseconds(3), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::mutex mutex;
        std::set<std::thread::id> threads;
        std::atomic<std::uint64_t> closed{0};
        {
            zip::ClosePool pool([&](std::uint64_t, std::exception_ptr) { ++closed; });
            for (std::uint64_t i = 0; i < 4 * zip::ClosePool::kMaxOpenFiles; ++i) {
                const std::string name = std::to_string(i);
                pool.Close(std::make_unique<TimedFile>(c.delay, mutex, threads), i,
                           zip::PathText(name.begin(), name.end()));
            }
            pool.Drain();
        }
        EXPECT_EQ(closed, 4 * zip::ClosePool::kMaxOpenFiles);
        if (c.grows)
            EXPECT_GT(threads.size(), zip::ClosePool::kCheapThreads);
        else
            EXPECT_LE(threads.size(), zip::ClosePool::kCheapThreads);
    }
}

} // namespace
