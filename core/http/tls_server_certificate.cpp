#include "core/http/tls_server_certificate.h"

#include <wincrypt.h>

#include <schannel.h>

#include <cstdio>
#include <memory>
#include <string>

#include "base/system_error.h"
#include "core/http/http_errors.h"

namespace http {

namespace {

struct ChainFree {
    void operator()(const CERT_CHAIN_CONTEXT* chain) const noexcept { CertFreeCertificateChain(chain); }
};

// A FILETIME as the log shows dates: "AAAA-MM-DD HH:MM:SS UTC".
std::string UtcText(const FILETIME& time) {
    SYSTEMTIME parts{};
    if (!FileTimeToSystemTime(&time, &parts)) return {};
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u UTC", parts.wYear, parts.wMonth,
                  parts.wDay, parts.wHour, parts.wMinute, parts.wSecond);
    return text;
}

// The error of a chain whose certificate is not valid now, with the dates of the first such certificate
// (the server's own, most often), so that the run's log can set them beside the computer's clock.
EIdTlsCertificateExpired ExpiredError(const CERT_CHAIN_CONTEXT& chain) {
    if (chain.cChain > 0) {
        const CERT_SIMPLE_CHAIN& simple = *chain.rgpChain[0];
        for (DWORD i = 0; i < simple.cElement; ++i) {
            const CERT_CHAIN_ELEMENT& element = *simple.rgpElement[i];
            if (element.TrustStatus.dwErrorStatus & CERT_TRUST_IS_NOT_TIME_VALID) {
                const CERT_INFO& info = *element.pCertContext->pCertInfo;
                return EIdTlsCertificateExpired(UtcText(info.NotBefore), UtcText(info.NotAfter));
            }
        }
    }
    return EIdTlsCertificateExpired();
}

template <typename Error> [[noreturn]] void Raise(Error error, DWORD code, const char* name) {
    error.SetSystemReason(static_cast<long>(code), name);
    throw error;
}

[[noreturn]] void RaisePolicyError(DWORD error, const CERT_CHAIN_CONTEXT& chain) {
    switch (error) {
    case static_cast<DWORD>(CERT_E_UNTRUSTEDROOT):
        Raise(EIdTlsUntrustedCertificate(), error, "CERT_E_UNTRUSTEDROOT");
    case static_cast<DWORD>(CERT_E_CHAINING):
        Raise(EIdTlsUntrustedCertificate(), error, "CERT_E_CHAINING");
    case static_cast<DWORD>(CERT_E_UNTRUSTEDCA):
        Raise(EIdTlsUntrustedCertificate(), error, "CERT_E_UNTRUSTEDCA");
    case static_cast<DWORD>(CERT_E_UNTRUSTEDTESTROOT):
        Raise(EIdTlsUntrustedCertificate(), error, "CERT_E_UNTRUSTEDTESTROOT");
    case static_cast<DWORD>(CERT_E_EXPIRED):
        Raise(ExpiredError(chain), error, "CERT_E_EXPIRED");
    case static_cast<DWORD>(CERT_E_VALIDITYPERIODNESTING):
        Raise(ExpiredError(chain), error, "CERT_E_VALIDITYPERIODNESTING");
    case static_cast<DWORD>(CERT_E_CN_NO_MATCH):
        Raise(EIdTlsWrongHost(), error, "CERT_E_CN_NO_MATCH");
    default:
        Raise(EIdTlsCertificateRefused(SystemErrorText(static_cast<int>(error))), error, "");
    }
}

// The chain's own faults, beyond what the policy looks at: Wine's SSL policy lets a chain that leads to no
// root at all (a partial chain) pass.
void CheckChainStatus(const CERT_CHAIN_CONTEXT& chain) {
    const DWORD status = chain.TrustStatus.dwErrorStatus;
    // Revocation is not asked about, so "unknown" or "offline" says nothing.
    constexpr DWORD kNotAsked = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
    if (status & CERT_TRUST_IS_UNTRUSTED_ROOT)
        Raise(EIdTlsUntrustedCertificate(), status, "CERT_TRUST_IS_UNTRUSTED_ROOT");
    if (status & CERT_TRUST_IS_PARTIAL_CHAIN)
        Raise(EIdTlsUntrustedCertificate(), status, "CERT_TRUST_IS_PARTIAL_CHAIN");
    if (status & CERT_TRUST_IS_CYCLIC) Raise(EIdTlsUntrustedCertificate(), status, "CERT_TRUST_IS_CYCLIC");
    if (status & CERT_TRUST_IS_NOT_TIME_VALID)
        Raise(ExpiredError(chain), status, "CERT_TRUST_IS_NOT_TIME_VALID");
    if (status & ~kNotAsked) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
        Raise(EIdTlsCertificateRefused(std::string("chain status ") + code), status, "");
    }
}

} // namespace

void CheckServerCertificate(const CERT_CONTEXT& certificate, const std::wstring& host) {
    // Built for a server's use, with the certificates the server sent besides its own; no revocation
    // lists are fetched.
    char serverAuthentication[] = szOID_PKIX_KP_SERVER_AUTH;
    char* usages[] = {serverAuthentication};
    CERT_CHAIN_PARA chainPara{};
    chainPara.cbSize = sizeof chainPara;
    chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
    chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    const CERT_CHAIN_CONTEXT* built = nullptr;
    if (!CertGetCertificateChain(nullptr, &certificate, nullptr, certificate.hCertStore, &chainPara, 0,
                                 nullptr, &built))
        throw EIdTlsCertificateRefused("no chain: " + SystemErrorText(static_cast<int>(GetLastError())));
    const std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree> chain(built);

    SSL_EXTRA_CERT_CHAIN_POLICY_PARA serverPara{};
    serverPara.cbSize = sizeof serverPara;
    serverPara.dwAuthType = AUTHTYPE_SERVER;
    serverPara.pwszServerName = const_cast<wchar_t*>(host.c_str());
    CERT_CHAIN_POLICY_PARA policyPara{};
    policyPara.cbSize = sizeof policyPara;
    policyPara.pvExtraPolicyPara = &serverPara;
    CERT_CHAIN_POLICY_STATUS policyStatus{};
    policyStatus.cbSize = sizeof policyStatus;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policyPara, &policyStatus))
        throw EIdTlsCertificateRefused("the check failed: " +
                                       SystemErrorText(static_cast<int>(GetLastError())));
    if (policyStatus.dwError != 0) RaisePolicyError(policyStatus.dwError, *chain);
    CheckChainStatus(*chain);
}

} // namespace http
