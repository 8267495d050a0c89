#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/http/socket.h"

// One step a scripted connection plays.
struct TServerStep {
    enum class Kind { Request, Send, Pause, Close, Reset };
    Kind What;
    std::string Bytes;
    int Milliseconds = 0;
};

inline TServerStep AwaitRequest() {
    return {TServerStep::Kind::Request, {}, 0};
}
inline TServerStep Send(std::string bytes) {
    return {TServerStep::Kind::Send, std::move(bytes), 0};
}
inline TServerStep Pause(int milliseconds) {
    return {TServerStep::Kind::Pause, {}, milliseconds};
}
inline TServerStep CloseConnection() {
    return {TServerStep::Kind::Close, {}, 0};
}
inline TServerStep ResetConnection() {
    return {TServerStep::Kind::Reset, {}, 0};
}

using TConnectionScript = std::vector<TServerStep>;

// A server on 127.0.0.1 at a port the system picks, on its own thread: the n-th accepted connection
// plays the n-th script byte for byte, then stays open until the client closes it or the server stops.
// Connections beyond the scripts are closed at once. Records the exact bytes of every request.
class TScriptedServer {
public:
    explicit TScriptedServer(std::vector<TConnectionScript> scripts);
    ~TScriptedServer();
    TScriptedServer(const TScriptedServer&) = delete;
    TScriptedServer& operator=(const TScriptedServer&) = delete;

    std::uint16_t Port() const { return listener_.Port(); }
    std::string Url(const std::string& target = "/") const;
    std::vector<std::string> Requests() const;
    int Connections() const { return connections_; }

private:
    void Run();
    void Play(TSocket& socket, const TConnectionScript& script);
    bool ReadRequest(TSocket& socket, std::string& pending);
    bool SendAll(TSocket& socket, const std::string& bytes);
    void Sleep(int milliseconds);

    std::vector<TConnectionScript> scripts_;
    TListenSocket listener_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// A complete answer: status line, headers (each "Name: value"), an empty line, the body.
std::string Answer(const std::string& status, const std::vector<std::string>& headers,
                   const std::string& body = {});
// An answer whose body is framed by Content-Length.
std::string AnswerWithLength(const std::string& status, const std::string& body,
                             std::vector<std::string> headers = {});
