/*
 * Plays an HTTP server with real sockets inside the test program, following scripts the test wrote
 * beforehand. One thread accepts connections and gives each, in order of arrival, the next script
 * and a thread of its own; that thread carries out the steps one by one over a Channel, which
 * hides whether bytes go plain or through TLS. The head of a served resource is worked out from
 * the last request read, so ranges and validators get real answers. Requests are collected under a
 * mutex for the test to look at. The threads wait in short slices and look at the stop flag
 * between them, because the destructor joins them all.
 */
#include "tests/core/http/test_server.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "core/http/http_errors.h"
#include "core/http/text.h"
#include "tests/support/temporary_folder.h"

#ifndef _WIN32
#include <openssl/err.h>
#include <openssl/ssl.h>
#endif

namespace httptest {

namespace {

// In milliseconds. A longer step would make the destructor wait longer for threads that sit in a
// socket wait.
constexpr int kPollStep = 20; // how often a waiting server thread looks at the stop flag

// The value of the request's first header of that name, if it has one.
std::optional<std::string> RequestHeader(const std::string& request, const std::string& name) {
    // The first line break ends the request line, so the search begins with the line after it. The
    // last line has no break behind it: end is then npos, substr takes the rest and the loop ends.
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

// The first and last byte (-1: to the end) that "Range: bytes=N-" or "bytes=N-M" asks for, if that is what
// the request asks.
std::optional<std::pair<std::int64_t, std::int64_t>> RequestedRange(const std::string& request) {
    // Anything but these two forms gives nullopt, which ServedHead answers with the whole body.
    // "bytes=4-6" gives {4, 6}, "bytes=4-" gives {4, -1}, and "bytes=6-4" is dropped because its
    // end lies before its start.
    const std::optional<std::string> range = RequestHeader(request, "Range");
    if (!range || range->rfind("bytes=", 0) != 0) return std::nullopt;
    const std::string_view spec = std::string_view(*range).substr(6);
    const std::size_t dash = spec.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::optional<std::int64_t> first = http::ParseDigits(spec.substr(0, dash), 10, 18);
    if (!first) return std::nullopt;
    if (dash + 1 == spec.size()) return std::pair{*first, std::int64_t{-1}};
    const std::optional<std::int64_t> last = http::ParseDigits(spec.substr(dash + 1), 10, 18);
    if (!last || *last < *first) return std::nullopt;
    return std::pair{*first, *last};
}

// The head of the answer to request for resource, and which of its bytes the body holds: [from, to).
std::string ServedHead(const Resource& resource, const std::string& request, std::int64_t& from,
                       std::int64_t& to) {
    const auto size = static_cast<std::int64_t>(resource.body.size());
    std::vector<std::string> headers;
    if (!resource.entityTag.empty()) headers.push_back("ETag: " + resource.entityTag);
    if (!resource.lastModified.empty()) headers.push_back("Last-Modified: " + resource.lastModified);
    if (!resource.date.empty()) headers.push_back("Date: " + resource.date);
    if (resource.ranges) headers.push_back("Accept-Ranges: bytes");
    from = 0;
    to = size;
    // With ifRange off the resource ignores the If-Range header and honours the range even when
    // the validator no longer matches.
    const auto asked = RequestedRange(request);
    const std::optional<std::string> validator = RequestHeader(request, "If-Range");
    // RFC 9110 section 13.1.5: a strong tag or the date itself must match, else the whole body goes.
    const bool current = !validator || !resource.ifRange ||
                         (*validator == resource.entityTag && resource.entityTag.rfind("W/", 0) != 0) ||
                         (!resource.lastModified.empty() && *validator == resource.lastModified);
    if (!resource.ranges || !asked || !current) {
        headers.push_back("Content-Length: " + std::to_string(size));
        return Answer("HTTP/1.1 200 OK", headers);
    }
    const auto [first, last] = *asked;
    // A start at or past the end leaves from and to both at size, so SendBody has an empty body to
    // send, in keeping with the length of 0.
    if (first >= size) {
        from = size;
        headers.push_back("Content-Range: bytes */" + std::to_string(size));
        headers.push_back("Content-Length: 0");
        return Answer("HTTP/1.1 416 Range Not Satisfiable", headers);
    }
    from = first;
    // The header's last byte is inclusive while to is exclusive, hence the one added here and
    // taken off below. For 10 bytes and "bytes=4-6", to is 7, the range reads 4-6/10 and the
    // length is 3. "bytes=4-99" is cut to 4-9/10, and so is "bytes=4-6" when ignoresRangeEnd is
    // set.
    if (last >= 0 && !resource.ignoresRangeEnd) to = std::min(last + 1, size);
    headers.push_back("Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(to - 1) + "/" +
                      std::to_string(size));
    headers.push_back("Content-Length: " + std::to_string(to - from));
    return Answer("HTTP/1.1 206 Partial Content", headers);
}

} // namespace

const std::string& TestCertificates() {
#ifdef _WIN32
    throw std::logic_error("the Windows test programs have no TLS server");
#else
    // Both statics are set up on the first call, and threads that call meanwhile wait for that, so
    // the script runs once however many servers start TLS. If it fails, path stays unset and the
    // exception goes to the caller; the next call tries again.
    static const testsupport::TemporaryFolder folder("valdera-test-certificates");
    static const std::string path = [] {
        const std::string command =
            "python3 " VALDERA_TEST_CERTIFICATES_SCRIPT " " + folder.Path().string() + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot make the test certificates");
        return folder.Path().string();
    }();
    return path;
#endif
}

std::string TestRoot() {
    return TestCertificates() + "/root.pem";
}

// One accepted connection, plain or, once StartTls has run, TLS over it.
class ScriptedServer::Channel {
public:
    explicit Channel(http::Socket socket) : socket_(std::move(socket)) {}
    // The body runs before socket_ is destroyed, so TLS is taken down while its descriptor is
    // still open. Both calls accept null, which is what a connection that stayed plain passes.
    ~Channel() {
#ifndef _WIN32
        SSL_free(ssl_);
        SSL_CTX_free(context_);
#endif
    }
    // A copy would free the same TLS objects a second time.
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // False when the client went away or the handshake failed (the client refusing the certificate).
    bool StartTls(const std::string& certificate, bool tls12, const std::atomic<bool>& stop) {
#ifdef _WIN32
        (void)certificate;
        (void)tls12;
        (void)stop;
        throw std::logic_error("the Windows test programs have no TLS server");
#else
        // A client that goes away while the server writes must not end the test program.
        static const auto ignored = std::signal(SIGPIPE, SIG_IGN);
        (void)ignored;
        const std::string base = TestCertificates() + "/" + certificate;
        // Kept in the member at once, so that the destructor frees it when loading the certificate
        // throws.
        context_ = SSL_CTX_new(TLS_server_method());
        if (!context_ || SSL_CTX_use_certificate_chain_file(context_, (base + ".pem").c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(context_, (base + ".key").c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("cannot load the test certificate " + base);
        // TLS 1.3 has no renegotiation, so a script with a Renegotiate step needs this cap if the
        // client offers 1.3.
        if (tls12) SSL_CTX_set_max_proto_version(context_, TLS1_2_VERSION);
        ssl_ = SSL_new(context_);
        SSL_set_fd(ssl_, socket_.Handle());
        SSL_set_accept_state(ssl_);
        while (!stop) {
            // SSL_get_error also looks at the thread's error queue; an old entry left there could
            // make a handshake that merely waits look like a failed one.
            ERR_clear_error();
            const int result = SSL_do_handshake(ssl_);
            if (result == 1) return true;
            if (!AwaitSocket(SSL_get_error(ssl_, result))) return false;
        }
        return false;
#endif
    }

    // False when the client refused the new handshake or went away.
    bool Renegotiate(const std::atomic<bool>& stop) {
#ifdef _WIN32
        (void)stop;
        throw std::logic_error("the Windows test programs have no TLS server");
#else
        // On the server's side this only sends the request for a new handshake; a plain connection
        // has nothing to renegotiate and gives false.
        if (!ssl_ || SSL_renegotiate(ssl_) != 1 || SSL_do_handshake(ssl_) != 1) return false;
        // The client's part of the handshake comes with what the server reads next.
        while (!stop && SSL_renegotiate_pending(ssl_)) {
            char byte;
            std::size_t peeked = 0;
            ERR_clear_error();
            // Reading drives the handshake on, and peeking leaves a byte of application data in
            // place for the next Receive. Such data also ends the wait with true, so true alone
            // does not prove that a new handshake took place.
            const int result = SSL_peek_ex(ssl_, &byte, 1, &peeked);
            if (result == 1) break; // data from the client: no handshake is coming
            if (!AwaitSocket(SSL_get_error(ssl_, result))) return false;
        }
        return !stop;
#endif
    }

    // Bytes received (> 0), 0 at the end, -1 when nothing is there yet.
    std::ptrdiff_t Receive(char* buffer, std::size_t size) {
#ifndef _WIN32
        // ssl_ is set from the Tls step on, so steps that come before it in the script exchange
        // plain bytes on the same socket.
        if (ssl_) {
            std::size_t read = 0;
            const int result = SSL_read_ex(ssl_, buffer, size, &read);
            if (result == 1) return static_cast<std::ptrdiff_t>(read);
            return Unfinished(SSL_get_error(ssl_, result));
        }
#endif
        return socket_.Receive(buffer, size);
    }

    // Bytes taken (>= 0), -1 when none can be taken now.
    std::ptrdiff_t Send(const char* data, std::size_t size) {
#ifndef _WIN32
        if (ssl_) {
            std::size_t written = 0;
            const int result = SSL_write_ex(ssl_, data, size, &written);
            if (result == 1) return static_cast<std::ptrdiff_t>(written);
            return Unfinished(SSL_get_error(ssl_, result));
        }
#endif
        return socket_.Send(data, size);
    }

    bool WaitReadable(int milliseconds) {
#ifndef _WIN32
        // Bytes OpenSSL has already decrypted no longer show on the socket. When a record of 10000
        // bytes is read into a buffer of 4096, 5904 stay behind, and waiting on the socket alone
        // could miss them.
        if (ssl_ && SSL_pending(ssl_) > 0) return true;
#endif
        return socket_.WaitReadable(milliseconds);
    }
    bool WaitWritable(int milliseconds) {
        return socket_.WaitWritable(milliseconds);
    }

    // An orderly end: over TLS its goodbye first.
    void ShutdownSend() {
#ifndef _WIN32
        // The goodbye has to go first, since nothing can be sent after the socket's sending side
        // is shut. The client's own goodbye is not waited for.
        if (ssl_) SSL_shutdown(ssl_);
#endif
        socket_.ShutdownSend();
    }
    // The TCP end alone, without TLS's goodbye.
    void HangUp() {
        // On a plain connection this is the same as ShutdownSend; over TLS the client sees the
        // stream break off without the closing alert.
        socket_.ShutdownSend();
    }
    void Close() {
        socket_.Close();
    }
    void CloseWithReset() {
        socket_.CloseWithReset();
    }

private:
#ifndef _WIN32
    // Waits a poll step for what a handshake asked of the socket; false when it failed instead.
    bool AwaitSocket(int error) {
        // Whether the wait ran out does not matter: true only means "try again", and the caller
        // looks at the stop flag before it does.
        if (error == SSL_ERROR_WANT_READ)
            socket_.WaitReadable(kPollStep);
        else if (error == SSL_ERROR_WANT_WRITE)
            socket_.WaitWritable(kPollStep);
        else
            return false;
        return true;
    }

    // -1 when TLS waits for the socket; otherwise the end (0) or a failure (the client went away).
    std::ptrdiff_t Unfinished(int error) {
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return -1;
        // Only the client's TLS goodbye counts as an end. A connection that breaks off without it
        // throws below, and Run's handler then ends the script quietly.
        if (error == SSL_ERROR_ZERO_RETURN) return 0;
        throw EIdSocketError(0, "TLS failure in the test server");
    }

    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
#endif
    http::Socket socket_;
};

// Members are built in the order the class declares them, not in the order written here. thread_
// has to come after all that Run uses, because Run starts at once.
ScriptedServer::ScriptedServer(std::vector<ConnectionScript> scripts)
    : listener_(16), scripts_(std::move(scripts)), thread_([this] { Run(); }) {}

// The listener must exist before the scripts are made: its port is known only then, and scriptsFor
// gets the server's own secure address to put into them, in a redirect for example.
ScriptedServer::ScriptedServer(
    const std::function<std::vector<ConnectionScript>(const std::string&)>& scriptsFor)
    : listener_(16), scripts_(scriptsFor("https://localhost:" + std::to_string(listener_.Port()))),
      thread_([this] { Run(); }) {}

ScriptedServer::~ScriptedServer() {
    // The flag comes first, or the joins would wait on threads that go on. The accepting thread is
    // joined before the players because it alone adds to players_, which must not grow while it is
    // walked.
    stop_ = true;
    thread_.join();
    for (std::thread& player : players_)
        player.join();
}

std::string ScriptedServer::Url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(Port()) + target;
}

// The same port as Url: whether TLS is spoken there is decided by a Tls step in the script, not by
// the address.
std::string ScriptedServer::SecureUrl(const std::string& target) const {
    return "https://localhost:" + std::to_string(Port()) + target;
}

std::vector<std::string> ScriptedServer::Requests() const {
    // Players may still be adding requests while the test asks, so it gets a copy made under the
    // lock.
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void ScriptedServer::Run() {
    std::size_t next = 0;
    while (!stop_) {
        http::Socket socket = listener_.Accept(kPollStep);
        if (!socket.IsOpen()) continue;
        // Counts connections beyond the last script too, although those are closed unanswered.
        ++connections_;
        if (next >= scripts_.size()) continue; // closed when it leaves scope
        // The script is picked here, on the accepting thread, so scripts go out in order of
        // arrival. The reference stays good because scripts_ is not changed while the server runs,
        // and the destructor joins the players before the members go.
        players_.emplace_back([this, &script = scripts_[next++], socket = std::move(socket)]() mutable {
            Channel channel(std::move(socket));
            try {
                Play(channel, script);
            } catch (const EIdSocketError&) {
                // The client went away.
            }
        });
    }
}

void ScriptedServer::Play(Channel& channel, const ConnectionScript& script) {
    // Outlives the single step: bytes that came in behind one request are kept here for the next
    // Request step.
    std::string pending;
    std::string request; // the last one read
    for (const ServerStep& step : script) {
        switch (step.what) {
        case ServerStep::Kind::Request:
            if (!ReadRequest(channel, pending, request)) return;
            break;
        // Takes whatever one read brings, up to 4096 bytes, and drops it; nothing of it reaches
        // Requests().
        case ServerStep::Kind::Receive: {
            char scratch[4096];
            while (!stop_ && !channel.WaitReadable(kPollStep)) {
            }
            if (channel.Receive(scratch, sizeof scratch) == 0) return;
            break;
        }
        case ServerStep::Kind::Tls:
            if (!channel.StartTls(step.bytes, step.tls12, stop_)) return;
            break;
        case ServerStep::Kind::Renegotiate:
            if (!channel.Renegotiate(stop_)) return;
            break;
        case ServerStep::Kind::Serve: {
            std::int64_t from = 0;
            std::int64_t to = 0;
            // The head is made before until and most cut the body, so it promises more than is
            // sent, as when a transfer breaks off. For 100 bytes and "bytes=40-" it announces 60;
            // until, a position in the resource, at 70 leaves 30 of them, and most, a count, at 10
            // leaves 10. An until before from sends none. With no request read yet, the whole
            // resource is announced.
            const std::string head = ServedHead(*step.resource, request, from, to);
            if (step.until >= 0) to = std::clamp(step.until, from, to);
            if (step.most >= 0) to = std::min(to, from + step.most);
            if (!SendBody(channel, head, *step.resource, from, to)) return;
            break;
        }
        case ServerStep::Kind::Send:
            for (std::int64_t i = 0; i < step.times; ++i)
                if (!SendAll(channel, step.bytes)) return;
            break;
        case ServerStep::Kind::Pause:
            Sleep(step.milliseconds);
            break;
        case ServerStep::Kind::Close:
            channel.ShutdownSend();
            Sleep(50); // let the client see the end before the socket goes
            channel.Close();
            return;
        case ServerStep::Kind::HangUp:
            channel.HangUp();
            Sleep(50); // let the client see the end before the socket goes
            channel.Close();
            return;
        case ServerStep::Kind::Reset:
            channel.CloseWithReset();
            return;
        }
    }
    // Hold the connection until the client closes it.
    char scratch[4096];
    // What still arrives is read and dropped, because only reading shows that the client has
    // closed. A further request on this connection gets no answer.
    while (!stop_) {
        if (!channel.WaitReadable(kPollStep)) continue;
        if (channel.Receive(scratch, sizeof scratch) == 0) return;
    }
}

bool ScriptedServer::ReadRequest(Channel& channel, std::string& pending, std::string& request) {
    char buffer[4096];
    for (;;) {
        // Looks at what is left over before reading more, so two requests that came in one read
        // serve two Request steps.
        if (const auto end = pending.find("\r\n\r\n"); end != std::string::npos) {
            request = pending.substr(0, end + 4);
            // Recorded before the script can answer, so a test that has received the answer finds
            // its request in Requests().
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
            pending.erase(0, end + 4);
            return true;
        }
        if (stop_) return false;
        if (!channel.WaitReadable(kPollStep)) continue;
        const std::ptrdiff_t received = channel.Receive(buffer, sizeof buffer);
        // The client closed before the blank line: the partial request is not recorded and the
        // script ends.
        if (received == 0) return false;
        if (received > 0) pending.append(buffer, static_cast<std::size_t>(received));
    }
}

bool ScriptedServer::SendBody(Channel& channel, const std::string& head, const Resource& resource,
                              std::int64_t from, std::int64_t to) {
    const std::string_view body =
        std::string_view(resource.body)
            .substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    if (resource.rate <= 0) return SendAll(channel, head + std::string(body));
    if (!SendAll(channel, head)) return false;
    // Pieces of a twentieth of a second's worth, each sent when the rate allows it.
    const auto piece = static_cast<std::size_t>(std::max<std::int64_t>(resource.rate / 20, 1));
    // Each piece is due at a time counted from here, not from the piece before, so delays do not
    // add up. At a rate of 1000, 120 bytes go as 50, 50 and 20, due after 0, 50 and 100 ms. At a
    // rate of 10, a twentieth would be 0, so single bytes go every 100 ms.
    const auto began = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < body.size(); at += piece) {
        const auto due =
            began + std::chrono::microseconds(static_cast<std::int64_t>(at) * 1000000 / resource.rate);
        // Rounded up so that no piece leaves early; one already late gives a negative time, raised
        // to 0.
        Sleep(static_cast<int>(std::max<std::int64_t>(
            std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now()).count(),
            0)));
        if (!SendAll(channel, std::string(body.substr(at, piece)))) return false;
    }
    return true;
}

bool ScriptedServer::SendAll(Channel& channel, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        if (stop_) return false;
        // When nothing was taken, sent stays as it was and the next turn passes the same pointer
        // and size, which OpenSSL requires of a repeated write.
        const std::ptrdiff_t now = channel.Send(bytes.data() + sent, bytes.size() - sent);
        if (now > 0)
            sent += static_cast<std::size_t>(now);
        else
            channel.WaitWritable(kPollStep);
    }
    return true;
}

// Sleeps in slices of at most 5 ms, so a long Pause does not hold up the destructor. Zero returns
// at once.
void ScriptedServer::Sleep(int milliseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!stop_ && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(milliseconds, 5)));
}

// Adds the line breaks and the blank line but no Content-Length, so a script can leave the length
// out or state another than the body's.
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
