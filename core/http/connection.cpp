#include "core/http/connection.h"

namespace http {

bool PlainConnection::Wait(Readiness what, int milliseconds) {
    switch (what) {
    case Readiness::Readable:
        return socket_.WaitReadable(milliseconds);
    case Readiness::Writable:
        return socket_.WaitWritable(milliseconds);
    case Readiness::None:
    case Readiness::Background:
        break;
    }
    return true;
}

} // namespace http
