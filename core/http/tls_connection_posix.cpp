// TLS with OpenSSL's libssl, for the native build (tools, tests, sanitizers): the same client code runs
// above it as above Schannel on Windows.
#include "core/http/tls_connection.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cstdio>
#include <ctime>
#include <exception>
#include <utility>

#include "core/http/http_errors.h"
#include "core/http/limits.h"

namespace http {

namespace {

struct SslContextFree {
    void operator()(SSL_CTX* context) const noexcept { SSL_CTX_free(context); }
};
struct SslFree {
    void operator()(SSL* ssl) const noexcept { SSL_free(ssl); }
};

// What OpenSSL's error queue holds, oldest first, and the queue emptied.
std::string OpenSslErrors() {
    std::string text;
    while (const unsigned long code = ERR_get_error()) {
        char line[256];
        ERR_error_string_n(code, line, sizeof line);
        text += (text.empty() ? "" : "; ") + std::string(line);
    }
    return text.empty() ? "no detail" : text;
}

// A certificate date as the log shows dates: "AAAA-MM-DD HH:MM:SS UTC".
std::string UtcText(const ASN1_TIME* time) {
    std::tm parts{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return {};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d UTC", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

template <typename Error> [[noreturn]] void Raise(Error error, long result, const char* name) {
    error.SetSystemReason(result, name);
    throw error;
}

[[noreturn]] void RaiseCertificateError(long result, SSL* ssl) {
    // The dates of the server's own certificate, the first of the chain it sent: the one a wrong clock
    // shows first. (The verified peer certificate is not kept when the check failed.)
    const STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl);
    const X509* shown = chain && sk_X509_num(chain) > 0 ? sk_X509_value(chain, 0) : nullptr;
    const auto expired = [&] {
        return shown ? EIdTlsCertificateExpired(UtcText(X509_get0_notBefore(shown)),
                                                UtcText(X509_get0_notAfter(shown)))
                     : EIdTlsCertificateExpired();
    };
    switch (result) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
        Raise(expired(), result, "X509_V_ERR_CERT_HAS_EXPIRED");
    case X509_V_ERR_CERT_NOT_YET_VALID:
        Raise(expired(), result, "X509_V_ERR_CERT_NOT_YET_VALID");
    case X509_V_ERR_HOSTNAME_MISMATCH:
        Raise(EIdTlsWrongHost(), result, "X509_V_ERR_HOSTNAME_MISMATCH");
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        Raise(EIdTlsWrongHost(), result, "X509_V_ERR_IP_ADDRESS_MISMATCH");
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        Raise(EIdTlsUntrustedCertificate(), result, "X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT");
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        Raise(EIdTlsUntrustedCertificate(), result, "X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN");
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        Raise(EIdTlsUntrustedCertificate(), result, "X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT");
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        Raise(EIdTlsUntrustedCertificate(), result, "X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY");
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        Raise(EIdTlsUntrustedCertificate(), result, "X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE");
    case X509_V_ERR_CERT_UNTRUSTED:
        Raise(EIdTlsUntrustedCertificate(), result, "X509_V_ERR_CERT_UNTRUSTED");
    default:
        Raise(EIdTlsCertificateRefused(X509_verify_cert_error_string(result)), result, "");
    }
}

// OpenSSL reads and writes through the client's own socket calls: a peer that has gone gives the socket's
// error with the system's code, as over plain HTTP, where OpenSSL's own socket writes would raise SIGPIPE
// and end the process.
struct SocketLink {
    Socket* socket = nullptr;
    bool ended = false;         // the peer's orderly end was read
    std::exception_ptr failure; // a socket error, raised again once OpenSSL gives up
};

int LinkWrite(BIO* bio, const char* data, std::size_t size, std::size_t* written) {
    auto* link = static_cast<SocketLink*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    try {
        const std::ptrdiff_t sent = link->socket->Send(data, size);
        if (sent < 0) {
            BIO_set_retry_write(bio);
            return 0;
        }
        *written = static_cast<std::size_t>(sent);
        return 1;
    } catch (...) {
        link->failure = std::current_exception();
        return 0;
    }
}

int LinkRead(BIO* bio, char* buffer, std::size_t size, std::size_t* read) {
    auto* link = static_cast<SocketLink*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    try {
        const std::ptrdiff_t received = link->socket->Receive(buffer, size);
        if (received < 0) {
            BIO_set_retry_read(bio);
            return 0;
        }
        if (received == 0) link->ended = true;
        *read = static_cast<std::size_t>(received);
        return received > 0 ? 1 : 0;
    } catch (...) {
        link->failure = std::current_exception();
        return 0;
    }
}

long LinkControl(BIO* bio, int command, long, void*) {
    if (command == BIO_CTRL_FLUSH) return 1;
    if (command == BIO_CTRL_EOF) return static_cast<SocketLink*>(BIO_get_data(bio))->ended ? 1 : 0;
    return 0;
}

BIO_METHOD* LinkMethod() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "valdera socket");
        if (made) {
            BIO_meth_set_write_ex(made, LinkWrite);
            BIO_meth_set_read_ex(made, LinkRead);
            BIO_meth_set_ctrl(made, LinkControl);
        }
        return made;
    }();
    return method;
}

bool IsIPv4Literal(const std::string& host) {
    in_addr address{};
    return ::inet_pton(AF_INET, host.c_str(), &address) == 1;
}

class OpenSslConnection final : public Connection {
public:
    OpenSslConnection(Socket socket, const std::string& host, const TlsTrust& trust)
        : socket_(std::move(socket)) {
        ERR_clear_error();
        context_.reset(SSL_CTX_new(TLS_client_method()));
        if (!context_) throw EIdTlsError("TLS: cannot start: " + OpenSslErrors());
        SSL_CTX_set_min_proto_version(context_.get(), TLS1_2_VERSION);
        SSL_CTX_set_verify(context_.get(), SSL_VERIFY_PEER, nullptr);
        // A server that closes without TLS's goodbye ends the stream like a plain one: bodies carry
        // their own ends, and the package its signature.
        SSL_CTX_set_options(context_.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
        // Records are read from the socket in large pieces, not one by one.
        SSL_CTX_set_read_ahead(context_.get(), 1);
        SSL_CTX_set_default_read_buffer_len(context_.get(), kTlsReceiveBufferSize);
        if (SSL_CTX_set_default_verify_paths(context_.get()) != 1)
            throw EIdTlsError("TLS: cannot read the system's trusted roots: " + OpenSslErrors());
        if (!trust.rootCertFile.empty() &&
            SSL_CTX_load_verify_locations(context_.get(), trust.rootCertFile.c_str(), nullptr) != 1)
            throw EIdTlsError("TLS: cannot read the root certificates in " + trust.rootCertFile + ": " +
                              OpenSslErrors());

        ssl_.reset(SSL_new(context_.get()));
        BIO* bio = LinkMethod() ? BIO_new(LinkMethod()) : nullptr;
        if (!ssl_ || !bio) {
            BIO_free(bio);
            throw EIdTlsError("TLS: cannot start: " + OpenSslErrors());
        }
        link_.socket = &socket_;
        BIO_set_data(bio, &link_);
        BIO_set_init(bio, 1);
        SSL_set_bio(ssl_.get(), bio, bio); // owned by ssl_ from here
        // RFC 6066 section 3: no address goes as a server name; the certificate must then name the address.
        const bool named = IsIPv4Literal(host)
                               ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_.get()), host.c_str()) == 1
                               : SSL_set_tlsext_host_name(ssl_.get(), host.c_str()) == 1 &&
                                     SSL_set1_host(ssl_.get(), host.c_str()) == 1;
        if (!named) throw EIdTlsError("TLS: cannot use the host name " + host + ": " + OpenSslErrors());
        SSL_set_connect_state(ssl_.get());
    }

    Readiness Open() override {
        blockedOn_ = Readiness::None;
        ERR_clear_error();
        const int result = SSL_connect(ssl_.get());
        if (result == 1) return Readiness::None;
        const int error = SSL_get_error(ssl_.get(), result);
        if (error == SSL_ERROR_WANT_READ) return Readiness::Readable;
        if (error == SSL_ERROR_WANT_WRITE) return Readiness::Writable;
        if (const long verified = SSL_get_verify_result(ssl_.get()); verified != X509_V_OK)
            RaiseCertificateError(verified, ssl_.get());
        if (link_.failure) {
            try {
                std::rethrow_exception(std::exchange(link_.failure, nullptr));
            } catch (const EIdSocketError& failure) {
                if (IsConnectionLost(failure.LastError())) throw EIdTlsClosedDuringHandshake();
                throw;
            }
        }
        if (link_.ended || error == SSL_ERROR_ZERO_RETURN) throw EIdTlsClosedDuringHandshake();
        throw EIdTlsHandshakeFailed(OpenSslErrors());
    }

    std::ptrdiff_t Write(const char* data, std::size_t size) override {
        blockedOn_ = Readiness::None;
        ERR_clear_error();
        std::size_t written = 0;
        const int result = SSL_write_ex(ssl_.get(), data, size, &written);
        if (result == 1) return static_cast<std::ptrdiff_t>(written);
        if (Blocked(SSL_get_error(ssl_.get(), result))) return -1;
        RaiseFailure();
    }

    // Takes what the socket has, record after record, until the buffer is full or nothing more is there.
    std::ptrdiff_t Read(char* buffer, std::size_t size) override {
        if (deferred_) std::rethrow_exception(std::exchange(deferred_, nullptr));
        blockedOn_ = Readiness::None;
        std::size_t total = 0;
        while (total < size) {
            ERR_clear_error();
            std::size_t read = 0;
            const int result = SSL_read_ex(ssl_.get(), buffer + total, size - total, &read);
            if (result == 1) {
                total += read;
                continue;
            }
            const int error = SSL_get_error(ssl_.get(), result);
            if (Blocked(error)) return total > 0 ? static_cast<std::ptrdiff_t>(total) : -1;
            if (error == SSL_ERROR_ZERO_RETURN) return static_cast<std::ptrdiff_t>(total);
            // The bytes before a failure are handed out first, as from a plain socket.
            try {
                RaiseFailure();
            } catch (...) {
                if (total == 0) throw;
                deferred_ = std::current_exception();
                return static_cast<std::ptrdiff_t>(total);
            }
        }
        return static_cast<std::ptrdiff_t>(total);
    }

    bool Wait(Readiness what, int milliseconds) override {
        if (what == Readiness::None || what == Readiness::Background) return true;
        if (what == Readiness::Readable && (deferred_ || SSL_pending(ssl_.get()) > 0 || WholeRecordHeld()))
            return true;
        // OpenSSL may need the other direction first (a key update while reading, say).
        return (blockedOn_ != Readiness::None ? blockedOn_ : what) == Readiness::Writable
                   ? socket_.WaitWritable(milliseconds)
                   : socket_.WaitReadable(milliseconds);
    }

    bool Stale() override { return TlsConnectionIsStale(*this); }

    void Abort() noexcept override { socket_.Close(); }
    std::string Protocol() const override {
        // "TLSv1.3" as OpenSSL names it; "TLS 1.3" as the log and Windows do.
        std::string name = SSL_get_version(ssl_.get());
        if (name.starts_with("TLSv")) name.replace(0, 4, "TLS ");
        return name;
    }

private:
    bool Blocked(int error) {
        blockedOn_ = error == SSL_ERROR_WANT_READ    ? Readiness::Readable
                     : error == SSL_ERROR_WANT_WRITE ? Readiness::Writable
                                                     : Readiness::None;
        return blockedOn_ != Readiness::None;
    }

    // Buffered bytes that OpenSSL has not yet looked at may hold a whole record that no socket wait
    // would announce.
    bool WholeRecordHeld() {
        if (!SSL_has_pending(ssl_.get())) return false;
        char byte;
        std::size_t peeked = 0;
        ERR_clear_error();
        const int result = SSL_peek_ex(ssl_.get(), &byte, 1, &peeked);
        return result == 1 || !Blocked(SSL_get_error(ssl_.get(), result));
    }

    [[noreturn]] void RaiseFailure() {
        if (link_.failure) std::rethrow_exception(std::exchange(link_.failure, nullptr));
        throw EIdTlsError("TLS: the connection failed: " + OpenSslErrors());
    }

    Socket socket_;
    SocketLink link_;
    std::unique_ptr<SSL_CTX, SslContextFree> context_;
    std::unique_ptr<SSL, SslFree> ssl_;
    Readiness blockedOn_ = Readiness::None;
    std::exception_ptr deferred_;
};

} // namespace

std::unique_ptr<Connection> NewTlsConnection(Socket socket, const std::string& host, const TlsTrust& trust) {
    return std::make_unique<OpenSslConnection>(std::move(socket), host, trust);
}

} // namespace http
