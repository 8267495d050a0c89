#pragma once

#include <string>

#include <windows.h>

#include <wincrypt.h>

namespace http {

// Checks the certificate the server showed in a handshake with the system's chain engine:
// the chain must lead to a root in the system's store, every certificate must be valid now, and the
// server's must name host (CERT_CHAIN_POLICY_SSL). Raises the failure's own EIdTls error.
void CheckServerCertificate(const CERT_CONTEXT& certificate, const std::wstring& host);

} // namespace http
