// TLS with the system's Schannel through SSPI: no TLS library ships with the program. The handshake and
// the records are Schannel's; reading, writing and waiting go through the connection below, and records
// are decrypted in place in one receive buffer, read from below in large pieces.
#define SECURITY_WIN32
// SCH_CREDENTIALS, the only credentials that can ask for TLS 1.3, come with the protocol lists.
#define SCHANNEL_USE_BLACKLISTS
#include <winsock2.h>

#include <windows.h>

#include <subauth.h>
#include <wincrypt.h>

#include <schannel.h>
#include <security.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/system_error.h"
#include "base/win32_owners.h"
#include "core/http/http_errors.h"
#include "core/http/limits.h"
#include "core/http/tls_connection.h"
#include "core/http/tls_layer.h"
#include "core/http/tls_server_certificate.h"

namespace http {

namespace {

// RFC 8446 section 5.1: every record starts with a type, a version and a length of two bytes each.
constexpr std::size_t kRecordHeaderSize = 5;
// RFC 5246 section 6.2.1: the type of a record that carries an alert (TLS 1.2 shows it in the clear).
constexpr unsigned char kAlertRecord = 21;

constexpr ULONG kContextRequests = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                   ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_USE_SUPPLIED_CREDS;
// The certificate is checked by the program itself (tls_server_certificate.cpp), never skipped:
// Schannel's own check would stop at the first fault without saying which.
constexpr DWORD kCredentialFlags =
    SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;

// The status by its name where the system's texts may lack it (Wine has none for these), with its code.
std::string StatusText(SECURITY_STATUS status) {
    static const struct {
        SECURITY_STATUS status;
        const char* name;
    } kNames[] = {
        {SEC_E_INTERNAL_ERROR, "SEC_E_INTERNAL_ERROR"},
        {SEC_E_ILLEGAL_MESSAGE, "SEC_E_ILLEGAL_MESSAGE (the server sent what TLS does not allow)"},
        {SEC_E_ALGORITHM_MISMATCH, "SEC_E_ALGORITHM_MISMATCH (no protocol version or cipher in common)"},
        {SEC_E_UNSUPPORTED_FUNCTION, "SEC_E_UNSUPPORTED_FUNCTION"},
        {SEC_E_INVALID_TOKEN, "SEC_E_INVALID_TOKEN"},
        {SEC_E_MESSAGE_ALTERED, "SEC_E_MESSAGE_ALTERED"},
        {SEC_E_DECRYPT_FAILURE, "SEC_E_DECRYPT_FAILURE"},
        {SEC_E_NO_CREDENTIALS, "SEC_E_NO_CREDENTIALS"},
        {SEC_E_UNKNOWN_CREDENTIALS, "SEC_E_UNKNOWN_CREDENTIALS"},
        {SEC_E_CERT_UNKNOWN, "SEC_E_CERT_UNKNOWN"},
    };
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    for (const auto& known : kNames)
        if (known.status == status) return std::string(known.name) + ", " + code;
    // The system's text, with the code unless the text is only the code.
    const std::string text = SystemErrorText(static_cast<int>(status));
    return text.find(code) != std::string::npos ? text : text + " (" + code + ")";
}

// Client credentials for TLS 1.2 and 1.3. Windows 10 1809 and later take SCH_CREDENTIALS, the only form
// that can enable 1.3; older systems refuse it and get the older form, with 1.2 alone. Wine 8 takes it but
// ignores its list of protocols (and offers 1.0 to 1.2, never 1.3): the version agreed on is checked after
// the handshake (RefuseOldProtocol).
SspiCredentials AcquireCredentials() {
    CredHandle credentials{};
    TLS_PARAMETERS parameters{};
    parameters.grbitDisabledProtocols = ~static_cast<DWORD>(SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT);
    SCH_CREDENTIALS current{};
    current.dwVersion = SCH_CREDENTIALS_VERSION;
    current.dwFlags = kCredentialFlags;
    current.cTlsParameters = 1;
    current.pTlsParameters = &parameters;
    wchar_t package[] = UNISP_NAME_W;
    if (AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &current, nullptr, nullptr,
                                  &credentials, nullptr) == SEC_E_OK)
        return SspiCredentials(credentials);
    SCHANNEL_CRED older{};
    older.dwVersion = SCHANNEL_CRED_VERSION;
    older.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
    older.dwFlags = kCredentialFlags;
    const SECURITY_STATUS status = AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr,
                                                             &older, nullptr, nullptr, &credentials, nullptr);
    if (status != SEC_E_OK)
        throw EIdTlsError("TLS: the system's TLS cannot be started: " + StatusText(status));
    return SspiCredentials(credentials);
}

// RFC 8996: TLS 1.0 and 1.1 are deprecated. Whatever the credentials asked for, a connection on an older
// version is refused before any request is sent.
// Returns the version agreed on, as the log names it.
std::string RefuseOldProtocol(CtxtHandle& context) {
    SecPkgContext_ConnectionInfo info{};
    const SECURITY_STATUS status = QueryContextAttributesW(&context, SECPKG_ATTR_CONNECTION_INFO, &info);
    if (status != SEC_E_OK)
        throw EIdTlsHandshakeFailed("the protocol version is unknown: " + StatusText(status));
    constexpr DWORD kOld =
        SP_PROT_SSL2_CLIENT | SP_PROT_SSL3_CLIENT | SP_PROT_TLS1_0_CLIENT | SP_PROT_TLS1_1_CLIENT;
    if (info.dwProtocol & kOld)
        throw EIdTlsHandshakeFailed("the server offers only protocol versions older than TLS 1.2");
    if (info.dwProtocol & SP_PROT_TLS1_3_CLIENT) return "TLS 1.3";
    if (info.dwProtocol & SP_PROT_TLS1_2_CLIENT) return "TLS 1.2";
    char code[16];
    std::snprintf(code, sizeof code, "0x%lX", static_cast<unsigned long>(info.dwProtocol));
    return std::string("protocol ") + code;
}

std::wstring Wide(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

// Opens the system's root store once, so that the check of the first server's certificate finds it loaded:
// under Wine the first opening reads every root the system has, 0.2 to 0.3 s that the check would otherwise
// add after the handshake. The store stays loaded for the process once it has been opened.
void LoadRootStore() noexcept {
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                     CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_READONLY_FLAG, L"Root");
    if (!store) return;
    CertFreeCertificateContext(CertEnumCertificatesInStore(store, nullptr));
    CertCloseStore(store, 0);
}

// LoadRootStore on a thread of its own, which ends when it is done; none when no thread can be had (the
// check then loads the store itself).
std::jthread RootStoreLoader() noexcept {
    try {
        return std::jthread(LoadRootStore);
    } catch (const std::system_error&) {
        return {};
    }
}

} // namespace

// Schannel's credentials, acquired once for every connection of one client. They are made before the first
// TCP connection, and the system's root store is loaded meanwhile, while that connection and its handshake
// are made.
class TlsCredentials {
public:
    TlsCredentials() : credentials_(AcquireCredentials()) {}
    CredHandle* Get() { return credentials_.Get(); }

private:
    std::jthread rootStoreLoader_ = RootStoreLoader(); // first: it starts before the credentials are acquired
    SspiCredentials credentials_;
};

namespace {

class SchannelConnection final : public TlsLayer {
public:
    SchannelConnection(std::unique_ptr<Connection> below, const std::string& host,
                       std::shared_ptr<TlsCredentials> credentials)
        : TlsLayer(std::move(below)), credentials_(std::move(credentials)), host_(Wide(host)),
          in_(std::make_unique_for_overwrite<char[]>(kTlsReceiveBufferSize)) {}

protected:
    Readiness Handshake() override {
        for (;;) {
            if (!Flush()) return Readiness::Writable;
            if (state_ == State::Checked) {
                const SECURITY_STATUS status =
                    QueryContextAttributesW(context_.Get(), SECPKG_ATTR_STREAM_SIZES, &sizes_);
                if (status != SEC_E_OK)
                    throw EIdTlsHandshakeFailed("the record sizes are unknown: " + StatusText(status));
                out_.resize(sizes_.cbHeader + sizes_.cbMaximumMessage + sizes_.cbTrailer);
                state_ = State::Open;
            }
            if (state_ == State::Open) return Readiness::None;
            if (state_ == State::Complete) {
                protocol_ = RefuseOldProtocol(*context_.Get());
                state_ = State::Checked; // once the check has passed, Handshake is called again
                return Readiness::Background;
            }
            if (state_ == State::Start) {
                Step(nullptr);
                continue;
            }
            // The server's next handshake message, whole, or more bytes of it.
            if (!needMore_ && Unread() > 0) {
                Step(&needMore_);
                continue;
            }
            MakeRoom();
            const std::ptrdiff_t received = ReadBelow(in_.get() + inEnd_, kTlsReceiveBufferSize - inEnd_);
            if (received < 0) return Readiness::Readable;
            inEnd_ += static_cast<std::size_t>(received);
            // Schannel would wait for as many bytes as the "length" of whatever came says.
            if (!StartsWithRecord()) throw EIdTlsHandshakeFailed("the server's answer is not TLS");
            needMore_ = false;
        }
    }

    std::function<void()> CertificateCheck() override { return CertificateCheckOf(ShownCertificate()); }

    std::ptrdiff_t Encrypt(const char* data, std::size_t size) override {
        if (sent_ < outSize_) {
            if (!Flush()) return -1;
            return static_cast<std::ptrdiff_t>(std::exchange(pendingData_, 0));
        }
        const std::size_t count = std::min<std::size_t>(size, sizes_.cbMaximumMessage);
        std::memcpy(out_.data() + sizes_.cbHeader, data, count);
        SecBuffer buffers[4] = {
            {sizes_.cbHeader, SECBUFFER_STREAM_HEADER, out_.data()},
            {static_cast<ULONG>(count), SECBUFFER_DATA, out_.data() + sizes_.cbHeader},
            {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER, out_.data() + sizes_.cbHeader + count},
            {0, SECBUFFER_EMPTY, nullptr},
        };
        SecBufferDesc message{SECBUFFER_VERSION, 4, buffers};
        const SECURITY_STATUS status = EncryptMessage(context_.Get(), 0, &message, 0);
        if (status != SEC_E_OK)
            throw EIdTlsError("TLS: a record could not be encrypted: " + StatusText(status));
        outSize_ = buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer;
        sent_ = 0;
        if (Flush()) return static_cast<std::ptrdiff_t>(count);
        pendingData_ = count;
        return -1;
    }

    // Hands out the decrypted bytes of the record at hand, decrypting the next whole record where it lies
    // and reading more from below when there is none.
    std::ptrdiff_t Decrypt(char* buffer, std::size_t size) override {
        Flush(); // an answer to a message after the handshake may wait to go
        for (;;) {
            if (plainBegin_ < plainEnd_) {
                const std::size_t count = std::min(size, plainEnd_ - plainBegin_);
                std::memcpy(buffer, in_.get() + plainBegin_, count);
                plainBegin_ += count;
                return static_cast<std::ptrdiff_t>(count);
            }
            if (DecryptRecord()) continue;
            if (CheckingAgain()) return -1;
            if (ended_) return 0;
            MakeRoom();
            const std::ptrdiff_t received = ReadBelow(in_.get() + inEnd_, kTlsReceiveBufferSize - inEnd_);
            if (received < 0) return -1;
            if (received == 0) ended_ = true;
            inEnd_ += static_cast<std::size_t>(received);
            needMore_ = false;
        }
    }

    bool Holds() override { return plainBegin_ < plainEnd_ || WholeRecordHeld() || ended_; }

    Readiness BlockedOn() const override { return sent_ < outSize_ ? Readiness::Writable : Readiness::None; }
    std::string Protocol() const override { return protocol_; }
    bool Truncated() const override { return ended_ && !goodbye_; }

private:
    enum class State { Start, Handshake, Complete, Checked, Open };

    std::size_t Unread() const noexcept { return inEnd_ - inBegin_; }

    // The certificate the server showed in the handshake, for a check that owns it.
    std::shared_ptr<const CERT_CONTEXT> ShownCertificate() {
        const CERT_CONTEXT* shown = nullptr;
        const SECURITY_STATUS status =
            QueryContextAttributesW(context_.Get(), SECPKG_ATTR_REMOTE_CERT_CONTEXT, &shown);
        if (status != SEC_E_OK || shown == nullptr)
            throw EIdTlsHandshakeFailed("the server showed no certificate");
        return {shown, CertFreeCertificateContext};
    }

    std::function<void()> CertificateCheckOf(std::shared_ptr<const CERT_CONTEXT> certificate) {
        checked_ = certificate;
        return [certificate, host = host_] { CheckServerCertificate(*certificate, host); };
    }

    // The certificate the context shows now is another than the one that passed the check (a handshake
    // after the first one may bring any); none shown changes nothing.
    bool ShowsNewCertificate() {
        const CERT_CONTEXT* shown = nullptr;
        if (QueryContextAttributesW(context_.Get(), SECPKG_ATTR_REMOTE_CERT_CONTEXT, &shown) != SEC_E_OK ||
            shown == nullptr)
            return false;
        const std::shared_ptr<const CERT_CONTEXT> owned(shown, CertFreeCertificateContext);
        return !checked_ || shown->cbCertEncoded != checked_->cbCertEncoded ||
               std::memcmp(shown->pbCertEncoded, checked_->pbCertEncoded, shown->cbCertEncoded) != 0;
    }

    // One call of the handshake with the bytes received so far (none for the first); its answer is
    // queued for sending. needMore, when given, is set when the bytes make no whole message yet. Returns
    // the call's status once it is one of success.
    SECURITY_STATUS Step(bool* needMore) {
        SecBuffer input[2] = {
            {static_cast<ULONG>(Unread()), SECBUFFER_TOKEN, in_.get() + inBegin_},
            {0, SECBUFFER_EMPTY, nullptr},
        };
        SecBufferDesc inputDesc{SECBUFFER_VERSION, 2, input};
        SecBuffer output[1] = {{0, SECBUFFER_TOKEN, nullptr}};
        SecBufferDesc outputDesc{SECBUFFER_VERSION, 1, output};
        ULONG attributes = 0;
        const bool first = state_ == State::Start;
        CtxtHandle* const context = first ? context_.Put() : context_.Get();
        const SECURITY_STATUS status = InitializeSecurityContextW(
            credentials_->Get(), first ? nullptr : context, host_.data(), kContextRequests, 0, 0,
            first ? nullptr : &inputDesc, 0, context, &outputDesc, &attributes, nullptr);
        if (state_ != State::Open) state_ = State::Handshake;
        if (output[0].pvBuffer) {
            const ContextBufferPtr<void> token(output[0].pvBuffer);
            Queue(static_cast<const char*>(token.get()), output[0].cbBuffer);
        }
        switch (status) {
        case SEC_E_INCOMPLETE_MESSAGE:
            if (needMore) *needMore = true;
            return status;
        case SEC_I_INCOMPLETE_CREDENTIALS:
            // The server asks for a certificate of ours: there is none, and the handshake goes on without.
            if (askedForCredentials_)
                throw EIdTlsHandshakeFailed("the server insists on a client certificate");
            askedForCredentials_ = true;
            return status;
        case SEC_E_OK:
        case SEC_I_CONTINUE_NEEDED:
            if (!first)
                inBegin_ = input[1].BufferType == SECBUFFER_EXTRA ? inEnd_ - input[1].cbBuffer : inEnd_;
            if (status == SEC_E_OK && state_ == State::Handshake) state_ = State::Complete;
            return status;
        default:
            throw EIdTlsHandshakeFailed(StatusText(status));
        }
    }

    // Records are decrypted where they lie; once every decrypted byte is handed out, the bytes still to
    // decrypt move to the buffer's start. A whole buffer without a whole record or message is refused
    // rather than read as the end of the stream.
    void MakeRoom() {
        if (plainBegin_ == plainEnd_ && inBegin_ > 0) {
            std::memmove(in_.get(), in_.get() + inBegin_, Unread());
            inEnd_ -= inBegin_;
            inBegin_ = plainBegin_ = plainEnd_ = 0;
        }
        if (inEnd_ == kTlsReceiveBufferSize)
            throw EIdTlsError("TLS: a message longer than the receive buffer");
    }

    // RFC 8446 section 5.1 and appendix D: a record's type is 20 to 24, and its version starts with 3.
    bool StartsWithRecord() const {
        if (Unread() < 2) return true;
        const auto* header = reinterpret_cast<const unsigned char*>(in_.get() + inBegin_);
        return header[0] >= 20 && header[0] <= 24 && header[1] == 3;
    }

    std::size_t WholeRecordSize() const {
        if (Unread() < kRecordHeaderSize) return 0;
        const auto* header = reinterpret_cast<const unsigned char*>(in_.get() + inBegin_);
        const std::size_t size = kRecordHeaderSize + (std::size_t{header[3]} << 8 | header[4]);
        return Unread() >= size ? size : 0;
    }
    bool WholeRecordHeld() const { return !ended_ && !needMore_ && WholeRecordSize() > 0; }

    // Decrypts the next record if it is whole; false when it is not (or the stream has ended).
    bool DecryptRecord() {
        if (ended_ || plainBegin_ < plainEnd_) return false;
        if (renegotiating_) return Renegotiate();
        const std::size_t size = WholeRecordSize();
        if (size == 0) return false;
        char* const record = in_.get() + inBegin_;
        const bool alert = static_cast<unsigned char>(record[0]) == kAlertRecord;
        SecBuffer buffers[4] = {
            {static_cast<ULONG>(size), SECBUFFER_DATA, record},
            {0, SECBUFFER_EMPTY, nullptr},
            {0, SECBUFFER_EMPTY, nullptr},
            {0, SECBUFFER_EMPTY, nullptr},
        };
        SecBufferDesc message{SECBUFFER_VERSION, 4, buffers};
        const SECURITY_STATUS status = DecryptMessage(context_.Get(), &message, 0, nullptr);
        if (status == SEC_I_CONTEXT_EXPIRED) { // the server's goodbye
            ended_ = true;
            goodbye_ = true;
            return false;
        }
        if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE)
            throw EIdTlsError("TLS: a record could not be decrypted: " + StatusText(status));
        inBegin_ += size;
        plainBegin_ = plainEnd_ = inBegin_;
        for (const SecBuffer& buffer : buffers) {
            if (buffer.BufferType != SECBUFFER_DATA && buffer.BufferType != SECBUFFER_EXTRA) continue;
            const auto offset = static_cast<std::size_t>(static_cast<char*>(buffer.pvBuffer) - in_.get());
            if (buffer.BufferType == SECBUFFER_DATA) {
                plainBegin_ = offset;
                plainEnd_ = offset + buffer.cbBuffer;
            } else {
                inBegin_ = offset; // what the record did not use stays to be read
            }
        }
        renegotiating_ = status == SEC_I_RENEGOTIATE;
        // Wine's Schannel gives the server's close_notify as an alert decrypted to nothing, where Windows
        // says SEC_I_CONTEXT_EXPIRED; no one on the way can make such a record.
        if (status == SEC_E_OK && alert && plainBegin_ == plainEnd_) {
            ended_ = true;
            goodbye_ = true;
            return false;
        }
        return true;
    }

    // TLS 1.3 sends tickets and key updates after the handshake; Schannel takes them through one more
    // handshake step, fed with the bytes the record left (none: nothing to feed it). A step that completes
    // a handshake (TLS 1.2's renegotiation) may show another certificate: nothing more is read until it
    // has passed the first one's check (RFC 5746 keeps a renegotiation within the connection, not within
    // the identity checked).
    bool Renegotiate() {
        if (needMore_) return false;
        if (Unread() > 0) {
            const SECURITY_STATUS status = Step(&needMore_);
            if (needMore_) return false;
            if (status == SEC_E_OK && ShowsNewCertificate()) {
                renegotiating_ = false;
                CheckAgain();
                return false;
            }
        }
        renegotiating_ = false;
        return true;
    }

    void Queue(const char* data, std::size_t size) {
        if (sent_ == outSize_) sent_ = outSize_ = 0;
        if (out_.size() < outSize_ + size) out_.resize(outSize_ + size);
        std::memcpy(out_.data() + outSize_, data, size);
        outSize_ += size;
    }

    // Sends what is queued; false while some of it waits for room below.
    bool Flush() {
        while (sent_ < outSize_) {
            const std::ptrdiff_t sent = WriteBelow(out_.data() + sent_, outSize_ - sent_);
            if (sent < 0) return false;
            sent_ += static_cast<std::size_t>(sent);
        }
        return true;
    }

    std::shared_ptr<TlsCredentials> credentials_;
    std::wstring host_;
    SspiContext context_;
    State state_ = State::Start;
    // The bytes received make no whole handshake message yet.
    bool needMore_ = false;
    bool renegotiating_ = false;
    bool askedForCredentials_ = false;
    SecPkgContext_StreamSizes sizes_{};
    // The certificate that passed the check.
    std::shared_ptr<const CERT_CONTEXT> checked_;
    std::string protocol_; // agreed on, once the handshake is complete

    // Received bytes: [plainBegin_, plainEnd_) decrypted and not yet handed out, [inBegin_, inEnd_) not
    // yet decrypted. Decrypted bytes lie before inBegin_.
    std::unique_ptr<char[]> in_;
    std::size_t inBegin_ = 0;
    std::size_t inEnd_ = 0;
    std::size_t plainBegin_ = 0;
    std::size_t plainEnd_ = 0;
    bool ended_ = false;
    bool goodbye_ = false; // the end came with the server's close_notify

    // Bytes to send, [sent_, outSize_) still to go: handshake messages, or one encrypted record whose
    // pendingData_ bytes of data are reported taken once it is all sent.
    std::vector<char> out_;
    std::size_t outSize_ = 0;
    std::size_t sent_ = 0;
    std::size_t pendingData_ = 0;
};

} // namespace

std::shared_ptr<TlsCredentials> NewTlsCredentials(const TlsTrust& trust) {
    if (!trust.rootCertFile.empty())
        throw EIdTlsError("TLS: a file of root certificates is read by the native build only; on Windows "
                          "the root goes into the system's store");
    return std::make_shared<TlsCredentials>();
}

std::unique_ptr<Connection> NewTlsConnection(std::unique_ptr<Connection> below, const std::string& host,
                                             std::shared_ptr<TlsCredentials> credentials) {
    return std::make_unique<SchannelConnection>(std::move(below), host, std::move(credentials));
}

} // namespace http
