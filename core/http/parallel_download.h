// A large package over several connections at once: a long lossy link caps what each TCP connection
// carries (about MSS / (RTT * sqrt(loss))), whatever the line, and several connections each carry that much.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/file/stream.h"
#include "core/http/anti_freeze.h"
#include "core/http/connection.h"
#include "core/http/request.h"
#include "core/http/url.h"

namespace http {

// What the download needs of the client for each further connection.
class ConnectionMaker {
public:
    virtual ~ConnectionMaker() = default;
    // A new connection to url, not yet open: the client's own stack (TCP, a proxy's tunnel, TLS with the
    // client's credentials).
    virtual std::unique_ptr<Connection> NewConnection(const HttpUrl& url) = 0;
    // The GET of url with extra headers after the fixed ones, as the client writes it (its settings and
    // cookies).
    virtual std::string RequestFor(const HttpUrl& url, const RequestHeaders& extra) = 0;
};

// What the first answer told of the package, which every part must match.
struct PackageFacts {
    HttpUrl url;              // where the package was found, after any redirects
    std::int64_t length = 0;  // its Content-Length
    std::string entityTag;    // its strong ETag, if it has one
    std::string lastModified; // its Last-Modified, if strong and no strong ETag
    std::string IfRange() const { return entityTag.empty() ? lastModified : entityTag; }
};

// The first connection, its answer's head read: its body goes on from `position` (bytes of the package
// already received before it), the first bytes in `unread`.
struct FirstConnection {
    std::unique_ptr<Connection> connection;
    std::string unread;
    std::int64_t position = 0;
};

// How the parts are fetched and retried, and whom the download tells.
struct ParallelSettings {
    int connections = 4;    // at most at once
    int connectTimeout = 0; // milliseconds; as the client's
    int readTimeout = 0;
    std::chrono::milliseconds progressWindow{};
    std::int64_t minimumProgress = 0;
    // The waits of a resuming download (ResumeSettings), per download: a failure that brings no new
    // bytes takes the next one, a failure after new bytes starts them over.
    std::vector<std::chrono::milliseconds> waits;
    int attempts = 0; // further connections after failures, at most (the download's attempts left)
    std::function<void(int secondsLeft)> onWaiting; // told only while no connection brings bytes
    std::function<void()> onReconnecting;
    // Told of the package's bytes held, in sum: begin with its length, then after each block.
    std::function<void(std::int64_t length)> onBegin;
    std::function<void(std::int64_t held)> onWork;
    std::function<void()> onEnd;
    const TIdAntiFreeze* antiFreeze = nullptr; // not owned, may be null
    // Told, when set, of each connection's requests and answers (the run log).
    std::function<void(const std::string& line)> log;
};

// How a download over several connections ended short of the whole package.
enum class ParallelOutcome {
    Complete,
    // No connection is left that can bring the rest: the server refused a range on the last one. The
    // bytes written stay; the caller asks again the plain way, which starts over.
    RangesRefused,
};

// Fetches the package into destination (sized to its length, TakesWritesAt()) over the first connection
// and, when it brings less than kFastConnection bytes a second over its first kPartsProbe ms, up to
// settings.connections - 1 more, each asking for a closed range with If-Range. Raises the last
// failure when the waits run out, and at once what is not the network's (the disk's, an event handler's).
ParallelOutcome DownloadInParallel(ConnectionMaker& maker, TStream& destination, const PackageFacts& facts,
                                   FirstConnection first, const ParallelSettings& settings);

} // namespace http
