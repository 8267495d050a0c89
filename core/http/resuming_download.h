// One download that survives the network: when the connection drops, stalls or ends short of the
// announced length, the client connects again and asks for the rest, so that a drop at 95% of a large
// package costs 5% of it again, not all of it.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/file/stream.h"

class TIdHTTP;

// How a resuming download waits between its attempts, and whom it tells.
struct ResumeSettings {
    ResumeSettings();

    // The wait before each further attempt, in order, while the attempts bring no new byte; one more
    // failure after the last of them ends the download. The program's are kRetryWaits.
    std::vector<std::chrono::milliseconds> waits;
    // Told, before a wait and each time the whole seconds left of it change, how many remain (rounded up).
    std::function<void(int secondsLeft)> onWaiting;
    // Told when a wait has ended and the next attempt begins.
    std::function<void()> onReconnecting;
    // The most connections a large package is fetched over at once (the build's VALDERA_MAX_CONNECTIONS);
    // 1: one connection for every package.
    int connections;
    // Told, when set, of each connection's ranges and answers in a download over several.
    std::function<void(const std::string& line)> log;
};

// GET of url into destination (empty, at position 0), through http, in as many attempts as the network
// needs, kMaxDownloadAttempts at most.
//
// The first attempt is the plain request, with the fixed headers and events byte for byte; it takes a
// 200 alone (a 206 or another success is not the package asked for and ends the download). After a
// failure worth another attempt, and a wait, the next one asks for the rest, "Range: bytes=N-" with N
// the bytes the destination holds, and "If-Range" with the strong ETag of the answer those bytes came
// from, else its Last-Modified when that is strong (at least kStrongDateMargin s before the answer's
// Date), else none. A 206 continues the destination only when its Content-Range starts at N and ends
// within the package's length, of that very length (given it; "*" only with If-Range and a length not
// known), and its body is announced as exactly that range, with the same ETag when it names one: nothing
// is ever written past the package's length. A 200 starts it over, emptied. A 206 of another tag, a 416 or
// another success starts over at once with one plain request; any other 206 is a failed attempt, followed
// by a plain request that starts over.
//
// Worth another attempt: a connection refused, reset, closed or not made in time, a name not found, no
// byte within the read time limit or too few within the progress rule's window, a body ending short of
// its announced length (or of the complete length), a 206 refused as above, and the statuses that mean
// "try again" (408, 429, 500, 502, 503, 504). Anything else ends the download at once, as a plain Get
// would: another status, an answer that is not HTTP, a body too large for the limit or the disk, the
// destination's own errors, an event handler's exception.
//
// Attempts are bounded by progress: each failure takes the next of settings.waits, until the attempts
// since the waits last started over have brought kNewBytesForFreshWaits bytes beyond the furthest point the
// destination had reached, which starts them over. While it waits, the window is served through the
// client's anti-freeze every kRetryServeStep ms; an exception from there ends the download at once. When
// the waits or the attempts run out, the last failure is raised.
//
// A large package goes over several connections: when an answer to a plain request is a 200 with a length
// of at least kSeveralConnectionsFrom bytes, "Accept-Ranges: bytes" and a strong validator (the If-Range
// above), the destination takes writes at offsets and settings.connections is above 1, the rest of it is
// fetched in parts, over further connections when the first is slow (core/http/parallel_download.h), the
// waits, the attempts and the bytes that start the waits over counting for the whole download. When every
// connection left has been refused its range, the next attempt is a plain request that starts over, and the
// download keeps to one connection from then on.
//
// The client's work events (its OnWorkBegin, OnWork and OnWorkEnd, stood in for during the download and
// given back at its end) tell whole-package counts: from the second attempt on, only the package's
// body is reported (no redirect or error bodies), with OnWorkBegin giving the package's whole length
// and OnWork the bytes the destination holds (over several connections, the bytes held in all, which never
// go down); after a start over they count from 0 again.
void DownloadResuming(TIdHTTP& http, const std::string& url, TStream& destination,
                      const ResumeSettings& settings = ResumeSettings());
