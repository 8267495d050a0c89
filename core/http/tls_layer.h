#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>

#include "core/http/background_step.h"
#include "core/http/connection.h"

namespace http {

// What both TLS backends share, around the part that is each library's own (the handshake, encrypting and
// decrypting): the connection below, the check of the server's certificate on another thread, a failure
// held back behind the bytes that came before it, a close during the handshake told as such, the test of
// an idle connection, and the abort.
class TlsLayer : public Connection {
public:
    ~TlsLayer() override;

    Readiness Open() final;
    std::ptrdiff_t Write(const char* data, std::size_t size) final;
    // Hands out decrypted bytes record after record, until the buffer is full or nothing more is there;
    // a failure after some bytes waits for the next call.
    std::ptrdiff_t Read(char* buffer, std::size_t size) final;
    bool Wait(Readiness what, int milliseconds) final;
    WaitTarget Target(Readiness what) final;
    // Reading what arrived tells a ticket or key update, which leave the connection usable, from data or
    // an end, which do not.
    bool Stale() final;
    void Abort() noexcept final { below_->Abort(); }

protected:
    explicit TlsLayer(std::unique_ptr<Connection> below) : below_(std::move(below)) {}

    // One step of the handshake: None once it is complete, Background when the server's certificate is to
    // be checked now (Handshake is called again once the check has passed), else what it waits for.
    virtual Readiness Handshake() = 0;
    // The check of the server's certificate, to run on another thread: it owns everything it reads, and
    // raises the failure's own EIdTls error.
    virtual std::function<void()> CertificateCheck() = 0;
    // Encrypts and sends data: the bytes taken, -1 when the connection below can take nothing now.
    virtual std::ptrdiff_t Encrypt(const char* data, std::size_t size) = 0;
    // Decrypted bytes as far as they can be had without waiting: > 0, 0 at the end of the stream, -1 when
    // nothing is there yet.
    virtual std::ptrdiff_t Decrypt(char* buffer, std::size_t size) = 0;
    // A read would give bytes or the end without the connection below.
    virtual bool Holds() = 0;
    // What the library waits for on the connection below when it is not what the caller waits for (a key
    // update to send while reading, a record still going out); None: the caller's.
    virtual Readiness BlockedOn() const { return Readiness::None; }

    // The connection below, for the backends. Until the handshake is complete, its end or loss is
    // EIdTlsClosedDuringHandshake.
    std::ptrdiff_t ReadBelow(char* buffer, std::size_t size);
    std::ptrdiff_t WriteBelow(const char* data, std::size_t size);
    bool Established() const noexcept { return state_ == State::Open || state_ == State::Rechecking; }
    // A handshake after the first one (a renegotiation) has shown the server's certificate anew: reading
    // stops until CertificateCheck's check of it has passed, and fails for good if it does not.
    void CheckAgain();
    bool CheckingAgain() const noexcept { return state_ == State::Rechecking; }

private:
    enum class State { Handshake, Checking, Open, Rechecking };

    // Whether a check made after a renegotiation is still running (false: reading can go on); raises its
    // failure, then again at every later read.
    bool StillRechecking();

    std::unique_ptr<Connection> below_;
    State state_ = State::Handshake;
    BackgroundStep check_;
    std::exception_ptr deferred_;
    std::exception_ptr refused_; // a certificate shown after a renegotiation failed its check
};

} // namespace http
