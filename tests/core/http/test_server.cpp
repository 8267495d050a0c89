#include "tests/core/http/test_server.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>

#include "core/http/http_errors.h"
#include "core/http/text.h"

namespace httptest {

namespace {

constexpr int kPollStep = 20; // how often a waiting server thread looks at the stop flag

// The value of the request's first header of that name, if it has one.
std::optional<std::string> RequestHeader(const std::string& request, const std::string& name) {
    for (std::size_t start = request.find("\r\n"); start != std::string::npos;) {
        start += 2;
        const std::size_t end = request.find("\r\n", start);
        const std::string line = request.substr(start, end - start);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos && http::SameText(line.substr(0, colon), name))
            return http::Trim(line.substr(colon + 1));
        start = end;
    }
    return std::nullopt;
}

// The offset that "Range: bytes=N-" asks for, if that is what the request asks.
std::optional<std::int64_t> RequestedOffset(const std::string& request) {
    const std::optional<std::string> range = RequestHeader(request, "Range");
    if (!range || range->rfind("bytes=", 0) != 0 || range->back() != '-') return std::nullopt;
    return http::ParseDigits(std::string_view(*range).substr(6, range->size() - 7), 10, 18);
}

// The head of the answer to request for resource, and from which of its bytes the body starts.
std::string ServedHead(const Resource& resource, const std::string& request, std::int64_t& from) {
    const auto size = static_cast<std::int64_t>(resource.body.size());
    std::vector<std::string> headers;
    if (!resource.entityTag.empty()) headers.push_back("ETag: " + resource.entityTag);
    if (!resource.lastModified.empty()) headers.push_back("Last-Modified: " + resource.lastModified);
    if (resource.ranges) headers.push_back("Accept-Ranges: bytes");
    from = 0;
    const std::optional<std::int64_t> offset = RequestedOffset(request);
    const std::optional<std::string> validator = RequestHeader(request, "If-Range");
    // RFC 9110 section 13.1.5: a strong tag or the date itself must match, else the whole body goes.
    const bool current = !validator || !resource.ifRange ||
                         (*validator == resource.entityTag && resource.entityTag.rfind("W/", 0) != 0) ||
                         (!resource.lastModified.empty() && *validator == resource.lastModified);
    if (!resource.ranges || !offset || !current) {
        headers.push_back("Content-Length: " + std::to_string(size));
        return Answer("HTTP/1.1 200 OK", headers);
    }
    if (*offset >= size) {
        from = size;
        headers.push_back("Content-Range: bytes */" + std::to_string(size));
        headers.push_back("Content-Length: 0");
        return Answer("HTTP/1.1 416 Range Not Satisfiable", headers);
    }
    from = *offset;
    headers.push_back("Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(size - 1) + "/" +
                      std::to_string(size));
    headers.push_back("Content-Length: " + std::to_string(size - from));
    return Answer("HTTP/1.1 206 Partial Content", headers);
}

} // namespace

ScriptedServer::ScriptedServer(std::vector<ConnectionScript> scripts)
    : scripts_(std::move(scripts)), listener_(16), thread_([this] { Run(); }) {}

ScriptedServer::~ScriptedServer() {
    stop_ = true;
    thread_.join();
}

std::string ScriptedServer::Url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(Port()) + target;
}

std::vector<std::string> ScriptedServer::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void ScriptedServer::Run() {
    std::size_t next = 0;
    while (!stop_) {
        http::Socket socket = listener_.Accept(kPollStep);
        if (!socket.IsOpen()) continue;
        ++connections_;
        if (next >= scripts_.size()) continue; // closed when it leaves scope
        try {
            Play(socket, scripts_[next++]);
        } catch (const EIdSocketError&) {
            // The client went away; the next connection plays the next script.
        }
    }
}

void ScriptedServer::Play(http::Socket& socket, const ConnectionScript& script) {
    std::string pending;
    std::string request; // the last one read
    for (const ServerStep& step : script) {
        switch (step.what) {
        case ServerStep::Kind::Request:
            if (!ReadRequest(socket, pending, request)) return;
            break;
        case ServerStep::Kind::Serve: {
            std::int64_t from = 0;
            const std::string head = ServedHead(*step.resource, request, from);
            const auto size = static_cast<std::int64_t>(step.resource->body.size());
            const std::int64_t to = step.until < 0 ? size : std::clamp(step.until, from, size);
            if (!SendAll(socket, head + step.resource->body.substr(static_cast<std::size_t>(from),
                                                                   static_cast<std::size_t>(to - from))))
                return;
            break;
        }
        case ServerStep::Kind::Send:
            for (std::int64_t i = 0; i < step.times; ++i)
                if (!SendAll(socket, step.bytes)) return;
            break;
        case ServerStep::Kind::Pause:
            Sleep(step.milliseconds);
            break;
        case ServerStep::Kind::Close:
            socket.ShutdownSend();
            Sleep(50); // let the client see the end before the socket goes
            socket.Close();
            return;
        case ServerStep::Kind::Reset:
            socket.CloseWithReset();
            return;
        }
    }
    // Hold the connection until the client closes it.
    char scratch[4096];
    while (!stop_) {
        if (!socket.WaitReadable(kPollStep)) continue;
        if (socket.Receive(scratch, sizeof scratch) == 0) return;
    }
}

bool ScriptedServer::ReadRequest(http::Socket& socket, std::string& pending, std::string& request) {
    char buffer[4096];
    for (;;) {
        if (const auto end = pending.find("\r\n\r\n"); end != std::string::npos) {
            request = pending.substr(0, end + 4);
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
            pending.erase(0, end + 4);
            return true;
        }
        if (stop_) return false;
        if (!socket.WaitReadable(kPollStep)) continue;
        const std::ptrdiff_t received = socket.Receive(buffer, sizeof buffer);
        if (received == 0) return false;
        if (received > 0) pending.append(buffer, static_cast<std::size_t>(received));
    }
}

bool ScriptedServer::SendAll(http::Socket& socket, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        if (stop_) return false;
        const std::ptrdiff_t now = socket.Send(bytes.data() + sent, bytes.size() - sent);
        if (now > 0)
            sent += static_cast<std::size_t>(now);
        else
            socket.WaitWritable(kPollStep);
    }
    return true;
}

void ScriptedServer::Sleep(int milliseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!stop_ && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(milliseconds, 5)));
}

std::string Answer(const std::string& status, const std::vector<std::string>& headers,
                   const std::string& body) {
    std::string text = status + "\r\n";
    for (const std::string& header : headers)
        text += header + "\r\n";
    return text + "\r\n" + body;
}

std::string AnswerWithLength(const std::string& status, const std::string& body,
                             std::vector<std::string> headers) {
    headers.push_back("Content-Length: " + std::to_string(body.size()));
    return Answer(status, headers, body);
}

} // namespace httptest
