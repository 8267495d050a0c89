// Hashing a package on a thread of its own while its bytes arrive, so that the transfer does not wait for the
// hash and the hash is (nearly) done when the transfer is: SHA-256 can be slower than the network here (the
// system's implementation under Wine hashes 200 to 240 MB/s, a loopback transfer runs at about 370 MB/s).
#pragma once

#include "base/sync.h"
#include "install/trust/package_signature.h"

#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

class BackgroundPackageHasher {
public:
    // Pieces are handed to the thread in batches of this size: one wake-up per batch instead of per piece
    // (about a thousand for a package of 250 MB), since a wake-up can cost a request to the Wine server.
    // Not larger: every batch queued, filling or being hashed is memory the transfer holds, and a batch of
    // 1 MiB took 6 MiB in all.
    static constexpr std::size_t kBatchBytes = std::size_t{256} << 10;
    // Batches handed over and not yet hashed, at most: enough to ride out bursts of the transfer. Update
    // waits while they are all taken (for about the time one batch takes to hash), and Finish for at most
    // all of them.
    static constexpr std::size_t kMaxQueuedBatches = 4;

    explicit BackgroundPackageHasher(std::string_view packageName);
    // Stops the thread; what was not hashed is dropped.
    ~BackgroundPackageHasher();
    BackgroundPackageHasher(const BackgroundPackageHasher&) = delete;
    BackgroundPackageHasher& operator=(const BackgroundPackageHasher&) = delete;

    // As PackageHasher::Update; the bytes are copied. While the queue has no room, `whileWaiting` (when set)
    // runs between slices of the wait (base/wait_serving.h), so that a caller owning a window keeps it
    // served.
    void Update(const void* data, std::size_t size, const std::function<void()>& whileWaiting = {});
    // As PackageHasher::Finish, once every batch has been hashed (`whileWaiting` runs as in Update
    // meanwhile). Call at most once; the batches' memory is given back.
    PackageDigest Finish(const std::function<void()>& whileWaiting = {});

private:
    void HashBatches();
    // The filling batch joins the queue; the caller holds no lock.
    void HandOver(const std::function<void()>& whileWaiting);

    PackageHasher hasher_; // used by the thread only, until it has ended
    std::vector<char> filling_;
    Mutex mutex_;
    ConditionVariable changed_;
    std::deque<std::vector<char>> queued_; // guarded by mutex_
    std::vector<std::vector<char>> spare_; // emptied batches for reuse; guarded by mutex_
    bool closing_ = false;                 // guarded by mutex_: no batch will follow
    bool stopping_ = false;                // guarded by mutex_: drop what is queued and end
    bool ended_ = false;                   // guarded by mutex_: the thread has nothing left to do
    std::exception_ptr failure_;           // of the thread's hashing; read after it has ended
    std::thread thread_;
};
