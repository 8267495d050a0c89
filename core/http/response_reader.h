#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/http/byte_source.h"
#include "core/http/limits.h"

namespace http {

// The buffered reading side of one connection: lines for the head and chunk framing, raw blocks for
// bodies. Bytes received past the current response stay buffered for the next one.
//
// The connection is read in pieces of up to kReceiveBufferSize bytes, but the parser sees them one
// receive block at a time: a block holds at most kReceiveBlockSize bytes and ends where receiving at most
// that much at a time would have ended it, so bodies are cut into the same portions either way.
class ResponseReader {
public:
    explicit ResponseReader(ByteSource& source);
    // The same, reading into `buffer` (kReceiveBufferSize bytes, the caller's) instead of one of its own:
    // for a caller that reads many short answers one after the other, such as the fuzz target, where
    // allocating and freeing a buffer of that size for each costs far more than reading the answer.
    ResponseReader(ByteSource& source, std::span<char, kReceiveBufferSize> buffer);

    // Reads a line ending in LF; a CR before the LF is dropped. Returns the bytes taken, ending
    // included. Raises EIdReadLnMaxLineLengthExceeded for a longer line and EIdConnClosedGracefully when
    // the stream ends first.
    std::size_t ReadLine(std::string& line);

    // Bytes of the current block not yet taken.
    std::size_t Buffered() const noexcept { return std::min(end_, blockEnd_) - begin_; }
    const char* Data() const noexcept { return buffer_ + begin_; }
    // count: at most Buffered().
    void Consume(std::size_t count) noexcept { begin_ += count; }
    // Bytes received and not yet taken, the current block's and those behind it.
    std::size_t Unread() const noexcept { return end_ - begin_; }

    // When the current block is used up, starts the next one; returns what it holds (0: the stream has
    // ended).
    std::size_t Fill();
    // Receives more after what the current block holds; returns the number of new bytes (0: the stream
    // has ended).
    std::size_t FillMore();

    bool Ended() const noexcept { return ended_; }
    // The stream has ended without the end its protocol announces (ByteSource::Truncated).
    bool Truncated() const { return ended_ && source_.Truncated(); }
    // Takes every byte received and not yet taken, for a caller that reads on from the connection itself.
    std::string TakeUnread();
    // True when bytes are buffered or arrive within milliseconds.
    bool WaitForData(int milliseconds);

private:
    std::size_t StartBlock();
    void Compact() noexcept;
    std::size_t Receive();

    ByteSource& source_;
    std::unique_ptr<char[]> ownBuffer_; // empty when the caller gave the buffer
    char* buffer_;                      // kReceiveBufferSize bytes
    // Indexes into buffer_: unread bytes are [begin_, end_), the current block ends at blockEnd_ (which
    // may lie past end_ while its bytes are still to come).
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::size_t blockEnd_ = 0;
    bool ended_ = false;
    // A failure met while looking ahead for the rest of a block, raised once the bytes before it are taken.
    std::exception_ptr deferredError_;
};

// Header fields as received: name and value, blanks around both removed.
using Fields = std::vector<std::pair<std::string, std::string>>;

// A status line with its headers, as received.
struct ResponseHead {
    std::string statusLine;
    int code = -1; // -1 when the status line carries no number after its first blank
    Fields headers;

    // The first header of that name (case-insensitive), or nullptr.
    const std::string* Find(const std::string& name) const;
    std::vector<std::string> FindAll(const std::string& name) const;
};

// Reads "name: value" lines up to the empty line and adds them to fields (RFC 9112 section 5): an
// obsolete folded line (one starting with a blank) continues the previous value, a line without a
// colon is skipped. lineTaken, when given, is told the bytes of each line, the empty one included.
// Raises EIdHeaderTooLarge past maxBytes of lines or kMaxHeaderFields fields in all, and
// EIdReadLnMaxLineLengthExceeded for a line, or a folded field, longer than kMaxLineLength.
void ReadFields(ResponseReader& reader, Fields& fields, std::size_t maxBytes,
                const std::function<void(std::size_t)>& lineTaken = nullptr);

// Reads the status line and headers (at most kMaxHeadBytes); a 100 answer is skipped and the next one
// read in its place, up to kMaxInterimAnswers of them (then EIdTooManyInterimAnswers).
ResponseHead ReadResponseHead(ResponseReader& reader);

// RFC 9112 section 9.6: the answer's "Connection" (or a proxy's "Proxy-Connection") says "close".
bool AsksToClose(const ResponseHead& head);

// The status code: the number after the status line's first blank, -1 when there is none.
int StatusCodeOf(const std::string& statusLine);

} // namespace http
