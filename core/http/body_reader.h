#pragma once

#include <cstdint>
#include <string>

#include "core/http/response_reader.h"
#include "core/http/stream.h"

// How a response delimits its body (RFC 9112 section 6.3, as far as a GET needs it).
enum class TBodyFraming { None, Length, Chunked, Multipart, UntilClose };

struct TBodyFrame {
    TBodyFraming Framing = TBodyFraming::None;
    std::int64_t Length = 0; // for Length
    std::string Boundary;    // for Multipart
};

// None for 1xx, 204 and 304 and a "Content-Length" of 0; chunked before a length; a length that is no
// number counts as absent.
TBodyFrame FramingOf(const TResponseHead& head);

// Told about a body as it is read.
class TBodyObserver {
public:
    virtual ~TBodyObserver() = default;
    virtual void BodyBegin(std::int64_t announced) = 0;
    // Running count of body bytes taken (chunk framing included) since BodyBegin.
    virtual void BodyWork(std::int64_t count) = 0;
    virtual void BodyEnd() = 0;
    // A block has been taken from the receive buffer and is about to be written.
    virtual void BlockTaken() = 0;
};

struct TBodyResult {
    std::int64_t Received = 0; // body bytes written (framing not counted)
    bool CutShort = false;     // a body of announced length ended before its last byte
};

// Reads one body into destination (nullptr: read and drop). With presize, a body of announced length is
// given its final size (position + length) before the first byte and cut back if it ends early.
// Observer events: BodyBegin, BodyWork per portion, BodyEnd also when reading fails; none for None.
// Raises EIdConnClosedGracefully when a chunked body is cut, EIdInvalidResponse for bad chunk framing,
// and what the byte source raises.
TBodyResult ReadBody(TResponseReader& reader, const TBodyFrame& frame, TResponseHead& head,
                     TStream* destination, bool presize, TBodyObserver& observer);
