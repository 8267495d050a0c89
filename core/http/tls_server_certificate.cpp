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

[[noreturn]] void RaisePolicyError(DWORD error) {
    switch (error) {
    case static_cast<DWORD>(CERT_E_UNTRUSTEDROOT):
    case static_cast<DWORD>(CERT_E_CHAINING):
    case static_cast<DWORD>(CERT_E_UNTRUSTEDCA):
    case static_cast<DWORD>(CERT_E_UNTRUSTEDTESTROOT):
        throw EIdTlsUntrustedCertificate();
    case static_cast<DWORD>(CERT_E_EXPIRED):
    case static_cast<DWORD>(CERT_E_VALIDITYPERIODNESTING):
        throw EIdTlsCertificateExpired();
    case static_cast<DWORD>(CERT_E_CN_NO_MATCH):
        throw EIdTlsWrongHost();
    default:
        throw EIdTlsCertificateRefused(SystemErrorText(static_cast<int>(error)));
    }
}

// The chain's own faults, beyond what the policy looks at: Wine's SSL policy lets a chain that leads to no
// root at all (a partial chain) pass.
void CheckChainStatus(DWORD status) {
    constexpr DWORD kUntrusted =
        CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_CYCLIC;
    // Revocation is not asked about, so "unknown" or "offline" says nothing.
    constexpr DWORD kNotAsked = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
    if (status & kUntrusted) throw EIdTlsUntrustedCertificate();
    if (status & CERT_TRUST_IS_NOT_TIME_VALID) throw EIdTlsCertificateExpired();
    if (status & ~kNotAsked) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
        throw EIdTlsCertificateRefused(std::string("chain status ") + code);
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
    if (policyStatus.dwError != 0) RaisePolicyError(policyStatus.dwError);
    CheckChainStatus(chain->TrustStatus.dwErrorStatus);
}

} // namespace http
