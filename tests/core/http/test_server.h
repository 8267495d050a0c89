#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/http/socket.h"
#include "tests/core/http/listen_socket.h"

namespace httptest {

// A file the server has, answered as a web server answers for one: with its length and validators, and
// only the part that a request's "Range: bytes=N-" or "Range: bytes=N-M" asks for, when it honours ranges.
struct Resource {
    std::string body;
    std::string entityTag{};    // sent as "ETag" when not empty, as written ("\"v1\"", "W/\"v1\"")
    std::string lastModified{}; // sent as "Last-Modified" when not empty
    bool ranges = true;         // honours a Range; if not, every answer is the whole body
    bool ifRange = true;        // honours If-Range: a validator that differs gets the whole body
    std::string date{};         // sent as "Date" when not empty
    // Bytes a second at most in each answer's body, as a long lossy link caps each connection; 0: as fast
    // as the connection takes them.
    std::int64_t rate = 0;
    // Answers "bytes=N-M" with the rest of the body from N, as a server that ignores the end asked for.
    bool ignoresRangeEnd = false;
};

// One step a scripted connection plays.
struct ServerStep {
    enum class Kind { Request, Receive, Tls, Send, Pause, Close, HangUp, Reset, Renegotiate, Serve };
    Kind what;
    std::string bytes; // Send: the bytes; Tls: the certificate's name (test_certificates.py)
    int milliseconds = 0;
    std::int64_t times = 1;                     // Send: how often bytes are sent in a row
    std::shared_ptr<const Resource> resource{}; // Serve: what is served
    std::int64_t until = -1;                    // Serve: the body stops before this byte of it; -1: whole
    std::int64_t most = -1;                     // Serve: at most this many bytes of the body; -1: all
    bool tls12 = false;                         // Tls: TLS 1.2 at most (1.3 has no renegotiation)
};

inline ServerStep AwaitRequest() {
    return {ServerStep::Kind::Request, {}, 0};
}
// Whatever the client sends first, taken and dropped (a TLS client's first message, say).
inline ServerStep AwaitBytes() {
    return {ServerStep::Kind::Receive, {}, 0};
}
// The server's side of a TLS handshake with the certificate of that name from TestCertificates();
// the steps after it go over TLS. Native builds only: the Windows test programs have no TLS server.
inline ServerStep StartTls(std::string certificate = "localhost") {
    return {ServerStep::Kind::Tls, std::move(certificate), 0};
}
// As StartTls, offering TLS 1.2 at most.
inline ServerStep StartTls12(std::string certificate = "localhost") {
    ServerStep step{ServerStep::Kind::Tls, std::move(certificate), 0};
    step.tls12 = true;
    return step;
}
// Over TLS 1.2, the server asks for a new handshake (a HelloRequest) and plays on once the client has
// made it; a client that refuses gets a fatal alert and the connection ends.
inline ServerStep Renegotiate() {
    return {ServerStep::Kind::Renegotiate, {}, 0};
}
inline ServerStep Send(std::string bytes) {
    return {ServerStep::Kind::Send, std::move(bytes), 0};
}
// bytes sent times over, without the server holding more than one copy: an answer of any length.
inline ServerStep SendRepeated(std::string bytes, std::int64_t times) {
    return {ServerStep::Kind::Send, std::move(bytes), 0, times};
}
inline ServerStep Pause(int milliseconds) {
    return {ServerStep::Kind::Pause, {}, milliseconds};
}
inline ServerStep CloseConnection() {
    return {ServerStep::Kind::Close, {}, 0};
}
// The end of the TCP connection alone, orderly: over TLS without its goodbye (close_notify).
inline ServerStep HangUp() {
    return {ServerStep::Kind::HangUp, {}, 0};
}
inline ServerStep ResetConnection() {
    return {ServerStep::Kind::Reset, {}, 0};
}
// Answers the request read last with resource: "206 Partial Content" with the rest from the offset a
// "Range: bytes=N-" asks for, when ranges are honoured and an If-Range matches its ETag or its
// Last-Modified; "416 Range Not Satisfiable" for an offset at or past its end; else "200 OK" with the
// whole body. The body sent stops before the resource's byte `until` (-1: it is sent whole), for the
// steps after it to cut the connection or stall.
inline ServerStep Serve(std::shared_ptr<const Resource> resource, std::int64_t until = -1) {
    return {ServerStep::Kind::Serve, {}, 0, 1, std::move(resource), until};
}
// As Serve, the body stopping after `most` of its bytes, wherever it starts: a part cut midway.
inline ServerStep ServeCut(std::shared_ptr<const Resource> resource, std::int64_t most) {
    return {ServerStep::Kind::Serve, {}, 0, 1, std::move(resource), -1, most};
}

using ConnectionScript = std::vector<ServerStep>;

// The folder of this test program's throwaway certificates (test_certificates.py), made at its first use.
const std::string& TestCertificates();
// The throwaway root, which a client given it as its root file trusts.
std::string TestRoot();

// A server on 127.0.0.1 at a port the system picks, on its own thread: the n-th accepted connection
// plays the n-th script byte for byte, on a thread of its own (a client may hold several at once), then
// stays open until the client closes it or the server stops. Connections beyond the scripts are closed at
// once. Records the exact bytes of every request, in the order they arrive.
class ScriptedServer {
public:
    explicit ScriptedServer(std::vector<ConnectionScript> scripts);
    // Scripts that name the server's own address: made from its base URL over TLS
    // ("https://localhost:PORT"), before the first connection is taken.
    explicit ScriptedServer(
        const std::function<std::vector<ConnectionScript>(const std::string&)>& scriptsFor);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::uint16_t Port() const { return listener_.Port(); }
    std::string Url(const std::string& target = "/") const;
    // The URL over TLS, by the name the test certificates carry.
    std::string SecureUrl(const std::string& target = "/") const;
    std::vector<std::string> Requests() const;
    int Connections() const { return connections_; }

private:
    class Channel;

    void Run();
    void Play(Channel& channel, const ConnectionScript& script);
    bool SendBody(Channel& channel, const std::string& head, const Resource& resource, std::int64_t from,
                  std::int64_t to);
    bool ReadRequest(Channel& channel, std::string& pending, std::string& request);
    bool SendAll(Channel& channel, const std::string& bytes);
    void Sleep(int milliseconds);

    ListenSocket listener_; // before scripts_, which may be made from its port
    std::vector<ConnectionScript> scripts_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<std::thread> players_; // one per connection played; used by the accepting thread only
    std::thread thread_;
};

// A complete answer: status line, headers (each "Name: value"), an empty line, the body.
std::string Answer(const std::string& status, const std::vector<std::string>& headers,
                   const std::string& body = {});
// An answer whose body is framed by Content-Length.
std::string AnswerWithLength(const std::string& status, const std::string& body,
                             std::vector<std::string> headers = {});

} // namespace httptest
