/*
 * Carries what a TLS connection does whatever library encrypts it: it drives the handshake, runs
 * certificate checks in the background, and turns decrypted data into plain reads and waits. Open
 * alternates between Handshake and the check until neither has more to do; later, a check begun by
 * CheckAgain holds reads back until it ends. Two kept exceptions link the calls: deferred_ is
 * raised once, after the bytes that preceded it, while refused_ is raised by every later read.
 */
#include "core/http/tls_layer.h"

#include <utility>

#include "core/http/http_errors.h"
#include "core/http/socket.h"

namespace http {

// The check owns what it reads: one still running when the connection goes is left to end on its own.
TlsLayer::~TlsLayer() {
    check_.Abandon();
}

Readiness TlsLayer::Open() {
    for (;;) {
        if (Established()) return Readiness::None;
        if (state_ == State::Checking) {
            if (!check_.Wait(0)) return Readiness::Background;
            // Finish may throw the check's failure; the state then stays Checking and this call
            // does not go on to Handshake.
            check_.Finish();
            state_ = State::Handshake;
        }
        const Readiness next = Handshake();
        if (next == Readiness::None) {
            state_ = State::Open;
        } else if (next == Readiness::Background) {
            // Building the chain may take long, and under Wine the first one of a process does (it loads
            // the system's root store): it goes on while the window is served.
            check_.Start(CertificateCheck());
            state_ = State::Checking;
        } else {
            return next;
        }
    }
}

std::ptrdiff_t TlsLayer::Write(const char* data, std::size_t size) {
    return Encrypt(data, size);
}

void TlsLayer::CheckAgain() {
    check_.Start(CertificateCheck());
    // This state also ends Read's loop, so no further data is decrypted until the check has
    // passed.
    state_ = State::Rechecking;
}

bool TlsLayer::StillRechecking() {
    if (refused_) std::rethrow_exception(refused_);
    if (state_ != State::Rechecking) return false;
    if (!check_.Wait(0)) return true;
    try {
        check_.Finish();
    } catch (...) {
        // Kept, not exchanged away like deferred_: the test at the top then raises it on each
        // call, before Finish could run a second time.
        refused_ = std::current_exception();
        throw;
    }
    state_ = State::Open;
    return false;
}

std::ptrdiff_t TlsLayer::Read(char* buffer, std::size_t size) {
    if (deferred_) std::rethrow_exception(std::exchange(deferred_, nullptr));
    if (StillRechecking()) return -1;
    std::size_t total = 0;
    // If Decrypt gives 100 bytes, then 50, then -1, the caller gets 150. An end (0) after those
    // bytes also gives 150 and is left for the next call to report.
    while (total < size && state_ != State::Rechecking) {
        std::ptrdiff_t got;
        try {
            got = Decrypt(buffer + total, size - total);
        } catch (...) {
            // The bytes before a failure are handed out first, as from a plain socket.
            if (total == 0) throw;
            deferred_ = std::current_exception();
            break;
        }
        if (got <= 0) {
            if (got == 0 && total == 0) return 0;
            break;
        }
        total += static_cast<std::size_t>(got);
    }
    return total > 0 ? static_cast<std::ptrdiff_t>(total) : -1;
}

bool TlsLayer::Wait(Readiness what, int milliseconds) {
    switch (what) {
    case Readiness::None:
        return true;
    case Readiness::Background:
        return check_.Wait(milliseconds);
    case Readiness::Readable:
        // A kept failure counts as readable, since no socket would announce it and Read raises it
        // at once.
        if (deferred_ || refused_) return true;
        if (state_ == State::Rechecking) return check_.Wait(milliseconds);
        if (state_ == State::Open && Holds()) return true;
        break;
    case Readiness::Writable:
        break;
    }
    // TLS may need the opposite direction first, so what it is blocked on takes precedence over
    // what the caller asked for.
    const Readiness blocked = BlockedOn();
    return below_->Wait(blocked != Readiness::None ? blocked : what, milliseconds);
}

// Answers the same cases as Wait without blocking, so a change to one belongs in the other.
WaitTarget TlsLayer::Target(Readiness what) {
    switch (what) {
    case Readiness::None:
        return {{}, true, false};
    case Readiness::Background:
        return {{}, check_.Wait(0), true};
    case Readiness::Readable:
        if (deferred_ || refused_) return {{}, true, false};
        if (state_ == State::Rechecking) return {{}, check_.Wait(0), true};
        if (state_ == State::Open && Holds()) return {{}, true, false};
        break;
    case Readiness::Writable:
        break;
    }
    const Readiness blocked = BlockedOn();
    return below_->Target(blocked != Readiness::None ? blocked : what);
}

bool TlsLayer::Stale() {
    if (!Wait(Readiness::Readable, 0)) return false;
    char scratch[256];
    try {
        // Readable bytes may be TLS's own messages with no data in them, so only a real Read can
        // tell: -1 means still usable; data, an end or a failure means stale. Data read here is
        // dropped.
        return Read(scratch, sizeof scratch) != -1;
    } catch (const EIdException&) {
        return true;
    }
}

namespace {

// In the handshake, the connection below lost is the server closing during it.
template <typename Call> std::ptrdiff_t DuringHandshake(Call call) {
    try {
        const std::ptrdiff_t result = call();
        // Only 0, the orderly end, becomes an error; -1 passes through as not ready yet.
        if (result == 0) throw EIdTlsClosedDuringHandshake();
        return result;
    } catch (const EIdSocketError& error) {
        if (IsConnectionLost(error.LastError())) throw EIdTlsClosedDuringHandshake();
        throw;
    }
}

} // namespace

std::ptrdiff_t TlsLayer::ReadBelow(char* buffer, std::size_t size) {
    if (Established()) return below_->Read(buffer, size);
    return DuringHandshake([&] { return below_->Read(buffer, size); });
}

std::ptrdiff_t TlsLayer::WriteBelow(const char* data, std::size_t size) {
    // An empty write may rightly return 0, which DuringHandshake would take for a close.
    if (Established() || size == 0) return below_->Write(data, size);
    return DuringHandshake([&] { return below_->Write(data, size); });
}

} // namespace http
