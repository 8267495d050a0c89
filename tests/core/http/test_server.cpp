#include "tests/core/http/test_server.h"

#include <algorithm>
#include <chrono>

#include "core/http/http_errors.h"

namespace httptest {

namespace {

constexpr int kPollStep = 20; // how often a waiting server thread looks at the stop flag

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
    for (const ServerStep& step : script) {
        switch (step.what) {
        case ServerStep::Kind::Request:
            if (!ReadRequest(socket, pending)) return;
            break;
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

bool ScriptedServer::ReadRequest(http::Socket& socket, std::string& pending) {
    char buffer[4096];
    for (;;) {
        if (const auto end = pending.find("\r\n\r\n"); end != std::string::npos) {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(pending.substr(0, end + 4));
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
