#pragma once

#include <string>

#define SECURITY_WIN32
#include <windows.h>

#include <security.h>

namespace http {

// Checks the certificate the server showed in the handshake of context with the system's chain engine:
// the chain must lead to a root in the system's store, every certificate must be valid now, and the
// server's must name host (CERT_CHAIN_POLICY_SSL). Raises the failure's own EIdTls error.
void CheckServerCertificate(CtxtHandle& context, const std::wstring& host);

} // namespace http
