/*
 * Supplies the plain connection's waiting, passed straight to its socket, and the test whether an
 * idle TLS connection can still be used.
 */
#include "core/http/connection.h"

#include "core/http/http_errors.h"
#include "core/http/tls_connection.h"

namespace http {

bool PlainConnection::Wait(Readiness what, int milliseconds) {
    switch (what) {
    case Readiness::Readable:
        return socket_.WaitReadable(milliseconds);
    case Readiness::Writable:
        return socket_.WaitWritable(milliseconds);
    // Neither names a socket event, so the wait ends at once whatever the time limit.
    case Readiness::None:
    case Readiness::Background:
        break;
    }
    return true;
}

bool TlsConnectionIsStale(Connection& connection) {
    if (!connection.Wait(Readiness::Readable, 0)) return false;
    char scratch[256];
    try {
        // Readable but -1 means only protocol bytes came, so the connection stays usable; 0 (the
        // end) or data makes it stale.
        return connection.Read(scratch, sizeof scratch) != -1;
    } catch (const EIdException&) {
        return true;
    }
}

} // namespace http
