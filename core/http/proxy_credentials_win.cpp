#include "core/http/proxy_credentials.h"

#define SECURITY_WIN32
#include <windows.h>

#include <wincrypt.h>

#include <security.h>

#include <vector>

#include "base/win32_owners.h"
#include "core/http/text.h"

namespace http {

namespace {

// The largest token an SSPI package writes (Kerberos tickets with many groups run to tens of KiB).
constexpr ULONG kMaxTokenSize = 65536;

std::string Base64(const std::vector<unsigned char>& bytes) {
    DWORD size = 0;
    constexpr DWORD kFlags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    if (!CryptBinaryToStringA(bytes.data(), static_cast<DWORD>(bytes.size()), kFlags, nullptr, &size))
        return {};
    std::string text(size, '\0');
    if (!CryptBinaryToStringA(bytes.data(), static_cast<DWORD>(bytes.size()), kFlags, text.data(), &size))
        return {};
    text.resize(size);
    return text;
}

std::optional<std::vector<unsigned char>> FromBase64(const std::string& text) {
    DWORD size = 0;
    if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, nullptr,
                              &size, nullptr, nullptr))
        return std::nullopt;
    std::vector<unsigned char> bytes(size);
    if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                              bytes.data(), &size, nullptr, nullptr))
        return std::nullopt;
    bytes.resize(size);
    return bytes;
}

// The challenge of scheme in a 407's Proxy-Authenticate headers: empty when the proxy does not offer the
// scheme, else the token after its name (empty for the first round).
std::optional<std::string> Challenge(const ResponseHead& head, const std::string& scheme) {
    for (const std::string& value : head.FindAll("Proxy-Authenticate")) {
        const std::string text = Trim(value);
        const std::size_t blank = text.find(' ');
        if (!SameText(text.substr(0, blank), scheme)) continue;
        return blank == std::string::npos ? std::string() : Trim(text.substr(blank + 1));
    }
    return std::nullopt;
}

// Negotiate (Kerberos, or NTLM inside it) or NTLM itself, with the logged-on user's own credentials.
class SingleSignOn final : public ProxyCredentials {
public:
    explicit SingleSignOn(const std::string& proxyHost)
        : target_(L"HTTP/" + std::wstring(proxyHost.begin(), proxyHost.end())) {}

    std::optional<std::string> Answer(const ResponseHead& head) override {
        if (failed_) return std::nullopt;
        if (scheme_.empty()) {
            // Negotiate first: it takes Kerberos where the network has it.
            for (const char* scheme : {"Negotiate", "NTLM"})
                if (Challenge(head, scheme)) {
                    scheme_ = scheme;
                    break;
                }
            if (scheme_.empty()) return std::nullopt;
        }
        const std::optional<std::string> challenge = Challenge(head, scheme_);
        // The proxy dropped the scheme, or answered the last token with no new challenge: refused.
        if (!challenge || (started_ && challenge->empty())) return Fail();
        std::optional<std::vector<unsigned char>> input;
        if (!challenge->empty() && !(input = FromBase64(*challenge))) return Fail();
        std::optional<std::string> token = Step(input);
        return token ? std::optional(scheme_ + " " + *token) : Fail();
    }

private:
    std::optional<std::string> Fail() {
        failed_ = true;
        return std::nullopt;
    }

    std::optional<std::string> Step(const std::optional<std::vector<unsigned char>>& input) {
        if (!credentials_.Valid()) {
            std::wstring package(scheme_.begin(), scheme_.end());
            CredHandle handle{};
            // No identity given: the logged-on user's own.
            if (AcquireCredentialsHandleW(nullptr, package.data(), SECPKG_CRED_OUTBOUND, nullptr, nullptr,
                                          nullptr, nullptr, &handle, nullptr) != SEC_E_OK)
                return std::nullopt;
            credentials_ = SspiCredentials(handle);
        }
        std::vector<unsigned char> out(kMaxTokenSize);
        SecBuffer outBuffer{static_cast<ULONG>(out.size()), SECBUFFER_TOKEN, out.data()};
        SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &outBuffer};
        std::vector<unsigned char> in = input.value_or(std::vector<unsigned char>());
        SecBuffer inBuffer{static_cast<ULONG>(in.size()), SECBUFFER_TOKEN, in.data()};
        SecBufferDesc inDesc{SECBUFFER_VERSION, 1, &inBuffer};
        ULONG attributes = 0;
        const bool first = !started_;
        CtxtHandle* const context = first ? context_.Put() : context_.Get();
        const SECURITY_STATUS status = InitializeSecurityContextW(
            credentials_.Get(), first ? nullptr : context, target_.data(), ISC_REQ_CONNECTION, 0,
            SECURITY_NATIVE_DREP, input ? &inDesc : nullptr, 0, context, &outDesc, &attributes, nullptr);
        started_ = true;
        if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) return std::nullopt;
        if (outBuffer.cbBuffer == 0) return std::nullopt;
        out.resize(outBuffer.cbBuffer);
        return Base64(out);
    }

    std::wstring target_; // the proxy's service principal name, for Kerberos
    std::string scheme_;
    SspiCredentials credentials_;
    SspiContext context_;
    bool started_ = false;
    bool failed_ = false;
};

} // namespace

std::unique_ptr<ProxyCredentials> NewProxyCredentials(const std::string& proxyHost) {
    return std::make_unique<SingleSignOn>(proxyHost);
}

} // namespace http
