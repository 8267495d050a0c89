#pragma once

#include <memory>
#include <string>

#include "core/http/connection.h"
#include "core/http/socket.h"

namespace http {

// Roots the server's certificate chain may lead to besides the system's own.
struct TlsTrust {
    // A PEM file of root certificates (as curl's --cacert), set only by tools and tests: the installer
    // trusts the system's roots alone. Read by the native build only.
    std::string rootCertFile;
};

// TLS 1.2, or 1.3 where the system offers it, over a connected socket to host. The host name goes to the
// server (SNI); Open then takes the handshake's steps and checks the server's certificate chain against
// the trusted roots, its validity now and the host name, and raises the failure's own EIdTls error
// before any request can go. Windows speaks it with the system's Schannel, other systems with OpenSSL.
// Raises EIdTlsError when TLS cannot be started at all.
std::unique_ptr<Connection> NewTlsConnection(Socket socket, const std::string& host, const TlsTrust& trust);

// Stale for a TLS connection: reading what arrived tells a ticket or key update, which leave the connection
// usable, from data or an end, which do not.
bool TlsConnectionIsStale(Connection& connection);

} // namespace http
