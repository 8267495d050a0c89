#pragma once

#include <memory>
#include <string>

#include "core/http/connection.h"

namespace http {

// Roots the server's certificate chain may lead to besides the system's own.
struct TlsTrust {
    // A PEM file of root certificates (as curl's --cacert), set only by tools and tests: the installer
    // trusts the system's roots alone. Read by the native build only.
    std::string rootCertFile;
};

// What every TLS connection of one client shares, made once and kept for the client's life: Schannel's
// credentials on Windows, OpenSSL's context with its trusted roots natively.
class TlsCredentials;

// Raises EIdTlsError when TLS cannot be started at all (or, on Windows, when a root file is given).
std::shared_ptr<TlsCredentials> NewTlsCredentials(const TlsTrust& trust);

// TLS 1.2, or 1.3 where the system offers it, to host over the open connection below (TCP, or a tunnel
// through a proxy). The host name goes to the server (SNI); Open then takes the handshake's steps and
// checks the server's certificate chain (on another thread, while the caller serves its window) against
// the trusted roots, its validity now and the host name, and raises the failure's own EIdTls error before
// any request can go. Windows speaks it with the system's Schannel (tls_schannel.cpp), other systems with
// OpenSSL (tls_openssl.cpp), both under one layer of what they share (tls_layer.h).
std::unique_ptr<Connection> NewTlsConnection(std::unique_ptr<Connection> below, const std::string& host,
                                             std::shared_ptr<TlsCredentials> credentials);

} // namespace http
