/*
 * Asks a proxy for a tunnel with CONNECT, then passes the server's bytes through. Open moves from
 * Send to Answer, and Judge either opens the tunnel, throws, or has Ask prepare a new question
 * that waits behind DropBody. What arrives meanwhile collects in ahead_, so server bytes that came
 * with the accepted head are still there for Read. Open has to return None before the tunnel
 * carries data.
 */
#include "core/http/proxy_tunnel.h"

#include <algorithm>
#include <cstring>

#include "core/http/body_reader.h"
#include "core/http/byte_source.h"
#include "core/http/http_errors.h"
#include "core/http/limits.h"
#include "core/http/response_reader.h"

namespace http {

namespace {

// Where an answer's head ends in text (just after its empty line), or npos while it has not ended.
std::size_t HeadEnd(const std::string& text) {
    // Either line ending counts and the earlier empty line wins: in "A\n\nB\r\n\r\n" the head ends
    // at 3, not at 8.
    const std::size_t crlf = text.find("\r\n\r\n");
    const std::size_t lf = text.find("\n\n");
    if (crlf == std::string::npos && lf == std::string::npos) return std::string::npos;
    // npos is tested before the addition, because npos + 4 would wrap round to 3 and win the
    // minimum.
    return std::min(crlf == std::string::npos ? std::string::npos : crlf + 4,
                    lf == std::string::npos ? std::string::npos : lf + 2);
}

} // namespace

ProxyTunnel::ProxyTunnel(std::unique_ptr<Connection> below, std::string authority,
                         std::unique_ptr<ProxyCredentials> credentials)
    : below_(std::move(below)), authority_(std::move(authority)), authentication_(std::move(credentials)) {
    Ask({});
}

void ProxyTunnel::Ask(const std::string& authorization) {
    request_ = "CONNECT " + authority_ + " HTTP/1.1\r\nHost: " + authority_ + "\r\n";
    if (!authorization.empty()) request_ += "Proxy-Authorization: " + authorization + "\r\n";
    request_ += "\r\n";
    sent_ = 0;
}

Readiness ProxyTunnel::Open() {
    char buffer[4096];
    for (;;) {
        // In this switch, continue runs the next state at once, while break goes on to the read at
        // the end of the loop.
        switch (state_) {
        case State::Open:
            return Readiness::None;
        case State::Send:
            while (sent_ < request_.size()) {
                const std::ptrdiff_t sent = below_->Write(request_.data() + sent_, request_.size() - sent_);
                // The connection takes no more for now. sent_ keeps the place: with 40 of 90 bytes
                // gone, the next Open resumes at byte 40.
                if (sent < 0) return Readiness::Writable;
                sent_ += static_cast<std::size_t>(sent);
            }
            state_ = State::Answer;
            continue;
        case State::Answer:
            if (const std::size_t end = HeadEnd(ahead_); end != std::string::npos) {
                Judge(end);
                continue;
            }
            // Without this limit a proxy that never sends the empty line would make ahead_ grow
            // for as long as it sends.
            if (ahead_.size() > kMaxHeadBytes) throw EIdHeaderTooLarge();
            break;
        case State::DropBody: {
            // Of a 300-byte body with 120 bytes already here, 120 go now and 180 stay in toDrop_
            // for later reads. Bytes left over would be taken for the start of the next answer's
            // head.
            const auto dropped = static_cast<std::size_t>(std::min<std::int64_t>(toDrop_, ahead_.size()));
            ahead_.erase(0, dropped);
            toDrop_ -= static_cast<std::int64_t>(dropped);
            if (toDrop_ == 0) {
                state_ = State::Send;
                continue;
            }
            break;
        }
        }
        const std::ptrdiff_t received = below_->Read(buffer, sizeof buffer);
        if (received < 0) return Readiness::Readable;
        if (received == 0) throw EIdConnClosedGracefully();
        ahead_.append(buffer, static_cast<std::size_t>(received));
    }
}

void ProxyTunnel::Judge(std::size_t headEnd) {
    MemorySource source(std::string_view(ahead_).substr(0, headEnd));
    ResponseReader reader(source);
    const ResponseHead head = ReadResponseHead(reader);
    // The source reads from ahead_ itself, so the head must be parsed before these bytes go.
    ahead_.erase(0, headEnd);
    // RFC 9110 section 9.3.6: any 2xx opens the tunnel, whatever length it announces.
    if (head.code >= 200 && head.code < 300) {
        state_ = State::Open;
        return;
    }
    if (head.code != 407) throw EIdHTTPProtocolException(head.code, head.statusLine, {});
    // Negotiate and NTLM go on over the same connection, so the 407's body must end where the next
    // answer starts.
    const BodyFrame frame = FramingOf(head);
    const bool goesOn =
        !AsksToClose(head) && (frame.framing == BodyFraming::Length || frame.framing == BodyFraming::None);
    Ask(authentication_.Next(head, goesOn));
    toDrop_ = frame.framing == BodyFraming::Length ? frame.length : 0;
    state_ = State::DropBody;
}

std::ptrdiff_t ProxyTunnel::Read(char* buffer, std::size_t size) {
    if (ahead_.empty()) return below_->Read(buffer, size);
    const std::size_t count = std::min(size, ahead_.size());
    std::memcpy(buffer, ahead_.data(), count);
    ahead_.erase(0, count);
    return static_cast<std::ptrdiff_t>(count);
}

bool ProxyTunnel::Wait(Readiness what, int milliseconds) {
    // Bytes in ahead_ have already left the connection below, so a wait there could time out
    // although data is ready.
    if (what == Readiness::Readable && !ahead_.empty()) return true;
    return below_->Wait(what, milliseconds);
}

WaitTarget ProxyTunnel::Target(Readiness what) {
    if (what == Readiness::Readable && !ahead_.empty()) return {{}, true, false};
    return below_->Target(what);
}

} // namespace http
