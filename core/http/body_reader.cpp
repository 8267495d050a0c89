#include "core/http/body_reader.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "core/http/http_errors.h"
#include "core/http/limits.h"
#include "core/http/socket.h"
#include "core/http/text.h"

namespace http {

namespace {

// RFC 9110 section 8.6: every "Content-Length" value, and every element of a list in one, must be the
// same number.
std::int64_t ContentLengthOf(const std::vector<std::string>& values) {
    std::optional<std::int64_t> length;
    for (const std::string& value : values) {
        for (std::size_t start = 0;;) {
            const std::size_t comma = std::min(value.find(',', start), value.size());
            const std::optional<std::int64_t> element =
                ParseDigits(Trim(value.substr(start, comma - start)), 10, kMaxLengthDigits);
            if (!element || (length && *length != *element)) throw EIdInvalidContentLength();
            length = element;
            if (comma == value.size()) break;
            start = comma + 1;
        }
    }
    return *length;
}

// RFC 9112 section 7.1: chunk extensions after ';' are ignored.
std::int64_t ParseChunkSize(const std::string& line) {
    const std::optional<std::int64_t> size =
        ParseDigits(Trim(line.substr(0, line.find(';'))), 16, kMaxChunkSizeDigits);
    if (!size) throw EIdInvalidResponse("Invalid chunk size.");
    return *size;
}

std::string BoundaryOf(const std::string& contentType) {
    const std::string lower = Lower(contentType);
    if (lower.rfind("multipart/", 0) != 0) return {};
    auto pos = lower.find("boundary=");
    if (pos == std::string::npos) return {};
    std::string boundary = contentType.substr(pos + 9);
    if (!boundary.empty() && boundary.front() == '"') {
        boundary.erase(0, 1);
        boundary.resize(std::min(boundary.find('"'), boundary.size()));
    } else {
        boundary = Trim(boundary.substr(0, boundary.find(';')));
    }
    // A longer one could also outgrow what the receive buffer keeps while looking for it.
    if (boundary.size() > kMaxBoundaryLength) throw EIdBoundaryTooLong();
    return boundary;
}

// Receiving for a body that carries its own end (a length, a closing delimiter): a reset or abort before
// it only ends the body early, as a close does, which the caller sees.
std::size_t FillTolerant(ResponseReader& reader, std::size_t (ResponseReader::*fill)()) {
    try {
        return (reader.*fill)();
    } catch (const EIdSocketError& error) {
        if (!IsConnectionLost(error.LastError())) throw;
        return 0;
    }
}

// Receiving inside chunk framing, where any early end of the connection is a failure.
template <typename Read> auto Strict(Read read) {
    try {
        return read();
    } catch (const EIdSocketError& error) {
        if (IsConnectionLost(error.LastError())) throw EIdConnClosedGracefully();
        throw;
    }
}

// A body of announced length must keep the stream within the largest size allowed (a body that goes on
// from bytes already there, the rest of a package, counts with them) and fit the room left on the
// stream's volume, before the stream is sized for it.
void CheckRoom(const TStream& destination, std::int64_t length, std::int64_t maxLength) {
    if (maxLength > 0 && length > maxLength - destination.Position()) throw EIdBodyTooLarge(maxLength);
    const std::int64_t growth = destination.Position() + length - destination.Size();
    if (const std::optional<std::int64_t> free = destination.FreeSpace(); free && growth > *free)
        throw EIdNotEnoughDiskSpace(growth, *free);
}

class BodyCopy {
public:
    // maxLength: the largest size of the destination, which holds start bytes before the body.
    BodyCopy(ResponseReader& reader, TStream* destination, std::int64_t start, std::int64_t maxLength,
             BodyObserver& observer)
        : reader_(reader), destination_(destination), start_(start), maxLength_(maxLength),
          observer_(observer) {}

    // Takes count buffered bytes (at most one block) as one portion of the body.
    void Take(std::size_t count) {
        if (destination_ && maxLength_ > 0 &&
            written_ + static_cast<std::int64_t>(count) > maxLength_ - start_)
            throw EIdBodyTooLarge(maxLength_);
        counted_ += static_cast<std::int64_t>(count);
        written_ += static_cast<std::int64_t>(count);
        observer_.BodyWork(counted_);
        observer_.BlockTaken();
        if (destination_) destination_->Write(reader_.Data(), count);
        reader_.Consume(count);
    }
    // Framing bytes (chunk-size lines, line ends, trailers) count but are not written.
    void Framing(std::size_t count) {
        counted_ += static_cast<std::int64_t>(count);
        observer_.BodyWork(counted_);
    }
    std::int64_t Written() const noexcept { return written_; }

private:
    ResponseReader& reader_;
    TStream* destination_;
    std::int64_t start_;
    std::int64_t maxLength_;
    BodyObserver& observer_;
    std::int64_t counted_ = 0;
    std::int64_t written_ = 0;
};

void ReadLength(ResponseReader& reader, std::int64_t length, BodyCopy& copy, BodyResult& result) {
    while (copy.Written() < length) {
        const std::size_t available = FillTolerant(reader, &ResponseReader::Fill);
        if (available == 0) {
            result.cutShort = true;
            return;
        }
        copy.Take(static_cast<std::size_t>(std::min<std::int64_t>(available, length - copy.Written())));
    }
}

void ReadChunked(ResponseReader& reader, ResponseHead& head, BodyCopy& copy) {
    std::string line;
    for (;;) {
        copy.Framing(Strict([&] { return reader.ReadLine(line); }));
        std::int64_t remaining = ParseChunkSize(line);
        if (remaining == 0) break;
        while (remaining > 0) {
            const std::size_t available = Strict([&] { return reader.Fill(); });
            if (available == 0) throw EIdConnClosedGracefully();
            const auto portion = static_cast<std::size_t>(std::min<std::int64_t>(available, remaining));
            copy.Take(portion);
            remaining -= static_cast<std::int64_t>(portion);
        }
        copy.Framing(Strict([&] { return reader.ReadLine(line); })); // the CR LF after the data
    }
    // Trailer fields join the response's headers.
    Strict([&] {
        ReadFields(reader, head.headers, kMaxTrailerBytes, [&](std::size_t taken) { copy.Framing(taken); });
        return 0;
    });
}

// RFC 9112 section 6.3 rule 8: only the connection's orderly end ends such a body. A reset or an abort
// passes through as the socket's error, and an end over TLS without the server's close_notify is no
// end at all: either may cut the body anywhere.
void ReadUntilClose(ResponseReader& reader, BodyCopy& copy) {
    while (const std::size_t available = reader.Fill())
        copy.Take(available);
    if (reader.Truncated()) throw EIdBodyTruncated(copy.Written());
}

// Up to and including the closing delimiter "--boundary--" (and the line end after it, when there).
void ReadMultipart(ResponseReader& reader, const std::string& boundary, BodyCopy& copy) {
    const std::string closing = "--" + boundary + "--";
    for (;;) {
        const std::string_view buffered(reader.Data(), reader.Buffered());
        if (const auto found = buffered.find(closing); found != std::string_view::npos) {
            std::size_t end = found + closing.size();
            if (buffered.substr(end, 2) == "\r\n") end += 2;
            if (end > 0) copy.Take(end);
            return;
        }
        // Everything but a possible start of the delimiter can go now.
        const std::size_t keep = std::min(buffered.size(), closing.size() - 1);
        if (buffered.size() > keep) copy.Take(buffered.size() - keep);
        if (FillTolerant(reader, &ResponseReader::FillMore) == 0) {
            if (reader.Buffered() > 0) copy.Take(reader.Buffered());
            return;
        }
    }
}

} // namespace

BodyFrame FramingOf(const ResponseHead& head) {
    BodyFrame frame;
    if ((head.code >= 100 && head.code < 200) || head.code == 204 || head.code == 304) return frame;
    if (const std::string* coding = head.Find("Transfer-Encoding");
        coding && Lower(*coding).find("chunked") != std::string::npos) {
        frame.framing = BodyFraming::Chunked;
        return frame;
    }
    if (const std::vector<std::string> lengths = head.FindAll("Content-Length"); !lengths.empty()) {
        frame.length = ContentLengthOf(lengths);
        frame.framing = frame.length > 0 ? BodyFraming::Length : BodyFraming::None;
        return frame;
    }
    if (const std::string* type = head.Find("Content-Type")) {
        frame.boundary = BoundaryOf(*type);
        if (!frame.boundary.empty()) {
            frame.framing = BodyFraming::Multipart;
            return frame;
        }
    }
    frame.framing = BodyFraming::UntilClose;
    return frame;
}

BodyResult ReadBody(ResponseReader& reader, const BodyFrame& frame, ResponseHead& head, const BodySink& sink,
                    BodyObserver& observer) {
    BodyResult result;
    if (frame.framing == BodyFraming::None) return result;

    TStream* const destination = sink.stream;
    const bool sized = sink.presize && destination && frame.framing == BodyFraming::Length;
    const std::int64_t start = destination ? destination->Position() : 0;
    BodyCopy copy(reader, destination, start, sink.maxLength, observer);
    bool presized = false;
    observer.BodyBegin(frame.framing == BodyFraming::Length ? frame.length : 0);
    try {
        if (destination && frame.framing == BodyFraming::Length)
            CheckRoom(*destination, frame.length, sink.maxLength);
        if (sized) {
            destination->SetSize(start + frame.length);
            presized = true;
        }
        switch (frame.framing) {
        case BodyFraming::Length:
            ReadLength(reader, frame.length, copy, result);
            break;
        case BodyFraming::Chunked:
            ReadChunked(reader, head, copy);
            break;
        case BodyFraming::Multipart:
            ReadMultipart(reader, frame.boundary, copy);
            break;
        case BodyFraming::UntilClose:
            ReadUntilClose(reader, copy);
            break;
        case BodyFraming::None:
            break;
        }
        if (presized && result.cutShort) destination->SetSize(start + copy.Written());
    } catch (...) {
        // The destination keeps what was written, without a pre-sized tail of zeros.
        if (presized) {
            try {
                destination->SetSize(start + copy.Written());
            } catch (...) {
            }
        }
        observer.BodyEnd();
        throw;
    }
    result.received = copy.Written();
    observer.BodyEnd();
    return result;
}

} // namespace http
