#pragma once

#include <cstdint>
#include <string>

#include "core/file/stream.h"
#include "core/http/response_reader.h"

namespace http {

// How a response delimits its body (RFC 9112 section 6.3, as far as a GET needs it).
enum class BodyFraming { None, Length, Chunked, Multipart, UntilClose };

struct BodyFrame {
    BodyFraming framing = BodyFraming::None;
    std::int64_t length = 0; // for Length
    std::string boundary;    // for Multipart
};

// None for 1xx, 204 and 304 and a "Content-Length" of 0; chunked before a length (whose value then
// does not matter). Raises EIdInvalidContentLength for a length that is not one number of at most
// kMaxLengthDigits digits, and EIdBoundaryTooLong for a multipart boundary over kMaxBoundaryLength.
BodyFrame FramingOf(const ResponseHead& head);

// Told about a body as it is read.
class BodyObserver {
public:
    virtual ~BodyObserver() = default;
    virtual void BodyBegin(std::int64_t announced) = 0;
    // Running count of body bytes taken (chunk framing included) since BodyBegin.
    virtual void BodyWork(std::int64_t count) = 0;
    virtual void BodyEnd() = 0;
    // A block has been taken from the receive buffer and is about to be written.
    virtual void BlockTaken() = 0;
};

struct BodyResult {
    std::int64_t received = 0; // body bytes written (framing not counted)
    bool cutShort = false;     // a body of announced length ended before its last byte
};

// Where a body goes.
struct BodySink {
    TStream* stream = nullptr;  // nullptr: the body is read and dropped
    bool presize = false;       // a body of announced length gives the stream its final size first
    std::int64_t maxLength = 0; // a body that takes the stream past this size is refused; 0: any size
};

// Reads one body into sink. With presize, a body of announced length is given its final size
// (position + length) before the first byte and cut back if it ends early. Before that, and before any
// byte is written, a stream refuses an announced length that would take it past sink.maxLength
// (EIdBodyTooLarge) or over the free space of its volume (EIdNotEnoughDiskSpace); a body of unannounced
// length is refused with EIdBodyTooLarge before the write that would take the stream past sink.maxLength.
// Observer events: BodyBegin, BodyWork per portion, BodyEnd also when reading fails; none for None.
// Raises EIdConnClosedGracefully when a chunked body is cut, EIdInvalidResponse for bad chunk framing,
// EIdBodyTruncated when a body without length ends without the end its protocol announces, and what the
// byte source raises (a reset included, which ends only a body of announced length, as cut short).
BodyResult ReadBody(ResponseReader& reader, const BodyFrame& frame, ResponseHead& head, const BodySink& sink,
                    BodyObserver& observer);

} // namespace http
