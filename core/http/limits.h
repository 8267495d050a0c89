// Every bound the HTTP client keeps, in one place, each with the reason for its value.
#pragma once

#include <cstddef>
#include <cstdint>

namespace http {

// Bodies move from the receive buffer to their destination in blocks of at most this size, cut where
// receiving one block at a time would have cut them.
constexpr std::size_t kReceiveBlockSize = 32768;
// The receive buffer: the socket is read in pieces of up to this size, since every receive costs a
// system call (a round trip to the Wine server under Wine) and a fast link brings far more than a block
// between two of them. Reads of 512 KiB receive a package as fast as reads of 1 MiB, and the buffer
// stays well within the memory a connection may hold while it reads a hostile answer.
constexpr std::size_t kReceiveBufferSize = 16 * kReceiveBlockSize;
// TLS records arrive in a buffer of this size, read from the socket in pieces as large as the room left
// and decrypted where they lie; a record is at most 16 KiB and a few bytes (RFC 8446 section 5.2), so
// the buffer holds many, and a whole handshake message.
constexpr std::size_t kTlsReceiveBufferSize = kReceiveBufferSize;
// Longest status or header line (CR LF not counted), also for a header folded over several lines.
constexpr std::size_t kMaxLineLength = 16384;
// A response head beyond sixteen header lines of the longest length (line ends included) is refused;
// common servers send well under 8 KiB.
constexpr std::size_t kMaxHeadBytes = 16 * (kMaxLineLength + 2);
// Header fields of one response, trailers included: a normal server sends a few dozen, and each field
// costs memory beyond its bytes.
constexpr std::size_t kMaxHeaderFields = 1000;
// Trailer lines after a chunked body: they carry a checksum or a status at most.
constexpr std::size_t kMaxTrailerBytes = 4 * (kMaxLineLength + 2);
// Interim answers ("100 Continue") skipped before the real one: a server sends one at most.
constexpr int kMaxInterimAnswers = 10;
// RFC 2046 section 5.1.1: a multipart boundary is 1 to 70 characters.
constexpr std::size_t kMaxBoundaryLength = 70;
// Bytes of an error body kept for the exception (the rest is read and dropped): error pages of common
// servers are a few hundred bytes.
constexpr std::size_t kMaxErrorBodyKept = 65536;

// Questions a proxy's 407 is answered with on one connection: NTLM takes two (its negotiation, then its
// authentication), Kerberos one; a proxy that still refuses after three will not take these credentials.
constexpr int kMaxProxyCredentialRounds = 3;

// Digits of the numbers in a response and a URL: each count keeps the number within its type.
constexpr std::size_t kMaxLengthDigits = 18;    // "Content-Length": below 10^18, a signed 64-bit count
constexpr std::size_t kMaxChunkSizeDigits = 15; // hexadecimal chunk size: below 2^60
constexpr std::size_t kMaxStatusCodeDigits = 9; // fits an int (only three are ever meaningful)
constexpr std::size_t kMaxPortDigits = 5;       // ports end at 65535

// Time, in milliseconds.
// Steps of the connection wait, between which the window is served (at most the anti-freeze's
// IdleTimeOut).
constexpr int kConnectStep = 125;
// The longest the search for a URL's proxy may take (a configuration script fetched and run, or first found
// by auto-detection through DHCP and DNS, each of which can wait seconds on a network without WPAD): past
// it the player has waited long enough, and the fixed settings, or none, are used.
constexpr int kProxySearchLimit = 15000;
// A redirect's body is read only when it is already there or starts within this time.
constexpr int kRedirectBodyWait = 5000;
// Each exchange must bring at least kMinimumProgress bytes in every kProgressWindow spent waiting for
// the server, so that a byte every 29 s (each wait within the 30 s read limit) cannot hold it for ever:
// 1 KiB a minute is far below the slowest working link.
constexpr int kProgressWindow = 60000;
constexpr std::int64_t kMinimumProgress = 1024;
// A download that failed waits this long before each further attempt, as long as the attempts bring no
// byte beyond the furthest the file has reached; the sixth such failure in a row ends it. Doubling from
// a second lets a brief drop cost little, and stopping at 8 s keeps the player from waiting half a
// minute or more in front of a window that says it is waiting: about 23 s of waiting in all, enough for
// a restarted router or a server coming back, short enough to tell the player soon when it is not.
constexpr int kRetryWaits[] = {1000, 2000, 4000, 8000, 8000};
// Only this many bytes beyond the furthest the file had reached, over one attempt or several, start the
// waits over: a server (or whoever sits between) sending a byte or two per connection would otherwise
// keep the installer trying for days. 64 KiB is a few blocks of the slowest working link's first second.
constexpr std::int64_t kNewBytesForFreshWaits = 65536;
// Attempts of one download in all, starting over included: past them the player is told, however the
// attempts went. A package of a few hundred MB over a link that drops every few MB needs far fewer, and
// thirty waits of up to 8 s each stay within minutes.
constexpr int kMaxDownloadAttempts = 30;
// RFC 9110 section 8.8.2.2: a Last-Modified time is a strong validator only when it lies at least this
// many seconds before the Date of the answer that carried it; a file changed twice within one second
// could keep the same date.
constexpr std::int64_t kStrongDateMargin = 1;
// A package of at least this many bytes, from a server that offers ranges and a strong validator, is fetched
// over several connections: a smaller one comes within seconds even over one capped connection, about the
// time further connections take to open and answer.
constexpr std::int64_t kSeveralConnectionsFrom = std::int64_t{8} << 20;
// Further connections are opened only once the first has read for this long, and only when it brought less
// than kFastConnection bytes a second meanwhile: a connection that fast is not held back by a long link (one
// of 150 ms and 0.1 % loss carries about 300 KB/s, of 20 ms and 0.01 % about 10 MB/s), and further ones
// would only add the reading back of what arrives ahead of the package's hash. A quarter of a second shows
// the rate of a connection past its first round trips without delaying the others noticeably.
constexpr int kPartsProbe = 250; // milliseconds
constexpr std::int64_t kFastConnection = std::int64_t{32} << 20;
// A part left to a connection is split for another only when both halves reach this: at a capped
// connection's few hundred KB/s the rest ends within seconds, about what a new connection and its first
// answer take over a long link.
constexpr std::int64_t kMinimumPart = std::int64_t{1} << 20;
// Connections a download in parts makes in all, per connection it may hold at once, less one: a connection
// whose part was split for another stops at the split (HTTP/1.1 cannot cut an answer short) and may take new
// work on a new connection. With the server check's own, the installer then makes at most twice as many
// connections as it holds at once. A connection is still made past them when none is left to bring the rest.
constexpr int kConnectionsPerLane = 2;
// Each connection of a download in parts receives into a buffer of its own of this size: the connections
// share the link, so each gets a share of the bytes between two of its receives, and four of them hold 1 MiB.
constexpr std::size_t kPartReceiveBufferSize = 8 * kReceiveBlockSize;
// The longest one wait over the connections of a download in parts (at most the anti-freeze's IdleTimeOut,
// after which the window is served), and the longest while one of them waits for what no socket shows: a
// certificate checked or a name looked up on another thread, or its next connection attempt falling due.
constexpr int kPartsWaitSlice = 250;
constexpr int kBackgroundSlice = 10;
// While a download waits to try again, the window is served this often: a click answers at once.
constexpr int kRetryServeStep = 10;

// Cookies: RFC 6265 section 6.1 asks a client to keep at least 4096 bytes per cookie, 50 cookies per
// domain and 3000 in all; the store keeps that many and refuses or evicts beyond.
// A cookie's name, value, domain and path together: twice the RFC's 4096 bytes for name, value and
// attributes, since a Domain or Path taken from the request counts here but not in the RFC's measure.
constexpr std::size_t kMaxCookieBytes = 8192;
// Per domain an expired or the oldest cookie makes room for a new one; a full store refuses new ones.
constexpr std::size_t kMaxCookiesPerDomain = 50;
constexpr std::size_t kMaxCookies = 3000;
// The "Cookie" request line ("Cookie: " and the value) stays within 8190 bytes, the longest request
// header line common servers accept; a cookie that would go past it is left out.
constexpr std::size_t kMaxCookieHeader = 8190 - 8;
// Cookie lifetimes and dates are clamped to stay within the clock's range (nanoseconds since 1970 end
// in 2262): a hundred years is "for ever" for an installer.
constexpr long long kLongestCookieLifetime = 100LL * 365 * 86400; // seconds
constexpr int kLatestCookieYear = 2200;

} // namespace http
