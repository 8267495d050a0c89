// TLS with OpenSSL's libssl, for the native build (tools, tests, sanitizers): the same client code runs
// above it as above Schannel on Windows.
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
#include "core/http/tls_connection.h"
#include "core/http/tls_layer.h"

namespace http {

namespace {

struct SslContextFree {
    void operator()(SSL_CTX* context) const noexcept { SSL_CTX_free(context); }
};
struct SslFree {
    void operator()(SSL* ssl) const noexcept { SSL_free(ssl); }
};
struct X509Free {
    void operator()(X509* certificate) const noexcept { X509_free(certificate); }
};
struct ChainFree {
    void operator()(STACK_OF(X509) * chain) const noexcept { sk_X509_pop_free(chain, X509_free); }
};
struct StoreFree {
    void operator()(X509_STORE* store) const noexcept { X509_STORE_free(store); }
};
struct StoreContextFree {
    void operator()(X509_STORE_CTX* context) const noexcept { X509_STORE_CTX_free(context); }
};
struct ParamFree {
    void operator()(X509_VERIFY_PARAM* param) const noexcept { X509_VERIFY_PARAM_free(param); }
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

// `shown`: the certificate the check stopped at, whose dates a wrong clock explains; may be null.
[[noreturn]] void RaiseCertificateError(long result, const X509* shown) {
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

bool IsIPv4Literal(const std::string& host) {
    in_addr address{};
    return ::inet_pton(AF_INET, host.c_str(), &address) == 1;
}

class OpenSslConnection;

int CheckChainLater(X509_STORE_CTX* chain, void*);

} // namespace

// The context of every connection of one client, with its trusted roots loaded once.
class TlsCredentials {
public:
    explicit TlsCredentials(const TlsTrust& trust) {
        ERR_clear_error();
        context_.reset(SSL_CTX_new(TLS_client_method()));
        if (!context_) throw EIdTlsError("TLS: cannot start: " + OpenSslErrors());
        SSL_CTX_set_min_proto_version(context_.get(), TLS1_2_VERSION);
        SSL_CTX_set_verify(context_.get(), SSL_VERIFY_PEER, nullptr);
        // The chain is checked on another thread (CheckChainLater), as Schannel's is on Windows.
        SSL_CTX_set_cert_verify_callback(context_.get(), CheckChainLater, nullptr);
        // A renegotiation would bring a new certificate after the checked one (RFC 5746 makes it safe,
        // not checked); TLS 1.3 has none, and no server of ours needs one.
        SSL_CTX_set_options(context_.get(), SSL_OP_NO_RENEGOTIATION);
        // Records are read from the connection in large pieces, not one by one.
        SSL_CTX_set_read_ahead(context_.get(), 1);
        SSL_CTX_set_default_read_buffer_len(context_.get(), kTlsReceiveBufferSize);
        if (SSL_CTX_set_default_verify_paths(context_.get()) != 1)
            throw EIdTlsError("TLS: cannot read the system's trusted roots: " + OpenSslErrors());
        if (!trust.rootCertFile.empty() &&
            SSL_CTX_load_verify_locations(context_.get(), trust.rootCertFile.c_str(), nullptr) != 1)
            throw EIdTlsError("TLS: cannot read the root certificates in " + trust.rootCertFile + ": " +
                              OpenSslErrors());
    }

    SSL_CTX* Context() const { return context_.get(); }

private:
    std::unique_ptr<SSL_CTX, SslContextFree> context_;
};

namespace {

// OpenSSL reads and writes through the connection below: a peer that has gone gives the socket's error
// with the system's code, as over plain HTTP, where OpenSSL's own socket writes would raise SIGPIPE and
// end the process.
struct Link {
    TlsLayer* layer = nullptr;
    std::ptrdiff_t (*read)(TlsLayer&, char*, std::size_t) = nullptr;
    std::ptrdiff_t (*write)(TlsLayer&, const char*, std::size_t) = nullptr;
    bool ended = false;         // the peer's end was read
    std::exception_ptr failure; // raised again once OpenSSL gives up
};

int LinkWrite(BIO* bio, const char* data, std::size_t size, std::size_t* written) {
    auto* link = static_cast<Link*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    try {
        const std::ptrdiff_t sent = link->write(*link->layer, data, size);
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
    auto* link = static_cast<Link*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    try {
        const std::ptrdiff_t received = link->read(*link->layer, buffer, size);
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
    if (command == BIO_CTRL_EOF) return static_cast<Link*>(BIO_get_data(bio))->ended ? 1 : 0;
    return 0;
}

BIO_METHOD* LinkMethod() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "valdera connection");
        if (made) {
            BIO_meth_set_write_ex(made, LinkWrite);
            BIO_meth_set_read_ex(made, LinkRead);
            BIO_meth_set_ctrl(made, LinkControl);
        }
        return made;
    }();
    return method;
}

// The chain the server showed, with everything its check needs, owned by the check.
struct ChainToCheck {
    std::unique_ptr<X509_STORE, StoreFree> roots;
    std::unique_ptr<X509, X509Free> certificate;
    std::unique_ptr<STACK_OF(X509), ChainFree> untrusted;
    std::unique_ptr<X509_VERIFY_PARAM, ParamFree> param; // the host name and the rules libssl checks by
};

// The check libssl itself makes (ssl_verify_cert_chain), on copies.
void CheckChain(const ChainToCheck& chain) {
    const std::unique_ptr<X509_STORE_CTX, StoreContextFree> context(X509_STORE_CTX_new());
    if (!context || X509_STORE_CTX_init(context.get(), chain.roots.get(), chain.certificate.get(),
                                        chain.untrusted.get()) != 1)
        throw EIdTlsError("TLS: cannot check the server's certificate: " + OpenSslErrors());
    X509_STORE_CTX_set_default(context.get(), "ssl_server");
    X509_VERIFY_PARAM_set1(X509_STORE_CTX_get0_param(context.get()), chain.param.get());
    if (X509_verify_cert(context.get()) != 1) {
        const X509* stoppedAt = X509_STORE_CTX_get_current_cert(context.get());
        RaiseCertificateError(X509_STORE_CTX_get_error(context.get()),
                              stoppedAt ? stoppedAt : chain.certificate.get());
    }
}

class OpenSslConnection final : public TlsLayer {
public:
    OpenSslConnection(std::unique_ptr<Connection> below, const std::string& host,
                      std::shared_ptr<TlsCredentials> credentials)
        : TlsLayer(std::move(below)), credentials_(std::move(credentials)) {
        ERR_clear_error();
        ssl_.reset(SSL_new(credentials_->Context()));
        BIO* bio = LinkMethod() ? BIO_new(LinkMethod()) : nullptr;
        if (!ssl_ || !bio) {
            BIO_free(bio);
            throw EIdTlsError("TLS: cannot start: " + OpenSslErrors());
        }
        link_.layer = this;
        link_.read = [](TlsLayer& layer, char* buffer, std::size_t size) {
            return static_cast<OpenSslConnection&>(layer).ReadBelow(buffer, size);
        };
        link_.write = [](TlsLayer& layer, const char* data, std::size_t size) {
            return static_cast<OpenSslConnection&>(layer).WriteBelow(data, size);
        };
        BIO_set_data(bio, &link_);
        BIO_set_init(bio, 1);
        SSL_set_bio(ssl_.get(), bio, bio); // owned by ssl_ from here
        SSL_set_app_data(ssl_.get(), this);
        // RFC 6066 section 3: no address goes as a server name; the certificate must then name the address.
        const bool named = IsIPv4Literal(host)
                               ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_.get()), host.c_str()) == 1
                               : SSL_set_tlsext_host_name(ssl_.get(), host.c_str()) == 1 &&
                                     SSL_set1_host(ssl_.get(), host.c_str()) == 1;
        if (!named) throw EIdTlsError("TLS: cannot use the host name " + host + ": " + OpenSslErrors());
        SSL_set_connect_state(ssl_.get());
    }

    // libssl's call for the chain (CheckChainLater): the first one takes copies for the check and pauses
    // the handshake; the one after the check, made only once it has passed, lets it go on.
    int TakeChain(X509_STORE_CTX* context) {
        if (chainChecked_) return 1;
        auto chain = std::make_shared<ChainToCheck>();
        chain->roots.reset(X509_STORE_CTX_get0_store(context));
        X509_STORE_up_ref(chain->roots.get());
        chain->certificate.reset(X509_STORE_CTX_get0_cert(context));
        X509_up_ref(chain->certificate.get());
        if (STACK_OF(X509)* untrusted = X509_STORE_CTX_get0_untrusted(context))
            chain->untrusted.reset(X509_chain_up_ref(untrusted));
        chain->param.reset(X509_VERIFY_PARAM_new());
        if (!chain->param || X509_VERIFY_PARAM_set1(chain->param.get(), SSL_get0_param(ssl_.get())) != 1)
            return 0;
        chain_ = std::move(chain);
        return SSL_set_retry_verify(ssl_.get());
    }

protected:
    Readiness Handshake() override {
        blockedOn_ = Readiness::None;
        ERR_clear_error();
        const int result = SSL_connect(ssl_.get());
        if (result == 1) return Readiness::None;
        const int error = SSL_get_error(ssl_.get(), result);
        if (error == SSL_ERROR_WANT_READ) return Readiness::Readable;
        if (error == SSL_ERROR_WANT_WRITE) return Readiness::Writable;
        if (error == SSL_ERROR_WANT_RETRY_VERIFY) return Readiness::Background;
        if (const long verified = SSL_get_verify_result(ssl_.get()); verified != X509_V_OK)
            RaiseCertificateError(verified, ServerCertificate());
        if (link_.failure) std::rethrow_exception(std::exchange(link_.failure, nullptr));
        if (link_.ended || error == SSL_ERROR_ZERO_RETURN) throw EIdTlsClosedDuringHandshake();
        throw EIdTlsHandshakeFailed(OpenSslErrors());
    }

    std::function<void()> CertificateCheck() override {
        chainChecked_ = true; // the handshake goes on only once the check has passed
        return [chain = std::exchange(chain_, nullptr)] {
            if (!chain) throw EIdTlsCertificateRefused("the server showed no certificate");
            CheckChain(*chain);
        };
    }

    std::ptrdiff_t Encrypt(const char* data, std::size_t size) override {
        blockedOn_ = Readiness::None;
        ERR_clear_error();
        std::size_t written = 0;
        const int result = SSL_write_ex(ssl_.get(), data, size, &written);
        if (result == 1) return static_cast<std::ptrdiff_t>(written);
        if (Blocked(SSL_get_error(ssl_.get(), result))) return -1;
        RaiseFailure();
    }

    std::ptrdiff_t Decrypt(char* buffer, std::size_t size) override {
        if (truncated_) return 0;
        blockedOn_ = Readiness::None;
        ERR_clear_error();
        std::size_t read = 0;
        const int result = SSL_read_ex(ssl_.get(), buffer, size, &read);
        if (result == 1) return static_cast<std::ptrdiff_t>(read);
        const int error = SSL_get_error(ssl_.get(), result);
        if (Blocked(error)) return -1;
        if (error == SSL_ERROR_ZERO_RETURN) return 0;
        // The connection's end without the server's close_notify: an end still, which a body that carries
        // its own end takes as such, and one that does not refuses (Truncated).
        if (error == SSL_ERROR_SSL && !link_.failure &&
            ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
            ERR_clear_error();
            truncated_ = true;
            return 0;
        }
        RaiseFailure();
    }

    // Buffered bytes that OpenSSL has not yet looked at may hold a whole record that no wait on the
    // connection below would announce.
    bool Holds() override {
        if (SSL_pending(ssl_.get()) > 0) return true;
        if (!SSL_has_pending(ssl_.get())) return false;
        char byte;
        std::size_t peeked = 0;
        ERR_clear_error();
        const int result = SSL_peek_ex(ssl_.get(), &byte, 1, &peeked);
        return result == 1 || !Blocked(SSL_get_error(ssl_.get(), result));
    }

    // OpenSSL may need the other direction first (a key update while reading, say).
    Readiness BlockedOn() const override { return blockedOn_; }
    bool Truncated() const override { return truncated_; }
    std::string Protocol() const override {
        // "TLSv1.3" as OpenSSL names it; "TLS 1.3" as the log and Windows do.
        std::string name = SSL_get_version(ssl_.get());
        if (name.starts_with("TLSv")) name.replace(0, 4, "TLS ");
        return name;
    }

private:
    // The server's own certificate, the first of the chain it sent (the verified one is not kept when the
    // check failed); null when it sent none.
    const X509* ServerCertificate() const {
        const STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl_.get());
        return chain && sk_X509_num(chain) > 0 ? sk_X509_value(chain, 0) : nullptr;
    }

    bool Blocked(int error) {
        blockedOn_ = error == SSL_ERROR_WANT_READ    ? Readiness::Readable
                     : error == SSL_ERROR_WANT_WRITE ? Readiness::Writable
                                                     : Readiness::None;
        return blockedOn_ != Readiness::None;
    }

    [[noreturn]] void RaiseFailure() {
        if (link_.failure) std::rethrow_exception(std::exchange(link_.failure, nullptr));
        throw EIdTlsError("TLS: the connection failed: " + OpenSslErrors());
    }

    std::shared_ptr<TlsCredentials> credentials_;
    Link link_;
    std::unique_ptr<SSL, SslFree> ssl_;
    Readiness blockedOn_ = Readiness::None;
    std::shared_ptr<ChainToCheck> chain_;
    bool chainChecked_ = false;
    bool truncated_ = false; // the connection ended without the server's close_notify
};

int CheckChainLater(X509_STORE_CTX* chain, void*) {
    const int index = SSL_get_ex_data_X509_STORE_CTX_idx();
    SSL* ssl = index < 0 ? nullptr : static_cast<SSL*>(X509_STORE_CTX_get_ex_data(chain, index));
    auto* connection = ssl ? static_cast<OpenSslConnection*>(SSL_get_app_data(ssl)) : nullptr;
    return connection ? connection->TakeChain(chain) : 0;
}

} // namespace

std::shared_ptr<TlsCredentials> NewTlsCredentials(const TlsTrust& trust) {
    return std::make_shared<TlsCredentials>(trust);
}

std::unique_ptr<Connection> NewTlsConnection(std::unique_ptr<Connection> below, const std::string& host,
                                             std::shared_ptr<TlsCredentials> credentials) {
    return std::make_unique<OpenSslConnection>(std::move(below), host, std::move(credentials));
}

} // namespace http
