#include "core/http/tcp_connection.h"

namespace http {

Readiness TcpConnection::Open() {
    if (!started_) {
        started_ = true;
        // The name is looked up without a time limit and without serving the window.
        connecting_ = !socket_.StartConnect(LookUpHost(host_).front(), port_);
    } else if (connecting_ && socket_.WaitConnected(0)) {
        connecting_ = false;
    }
    return connecting_ ? Readiness::Writable : Readiness::None;
}

bool TcpConnection::Wait(Readiness what, int milliseconds) {
    if (connecting_) return socket_.WaitConnected(milliseconds);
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

WaitTarget TcpConnection::Target(Readiness what) {
    if (!started_ || what == Readiness::None || what == Readiness::Background) return {{}, true, false};
    return {{socket_.Handle(), connecting_ || what == Readiness::Writable}, false, false};
}

} // namespace http
