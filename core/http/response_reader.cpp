#include "core/http/response_reader.h"

#include <cstring>

#include "core/http/http_errors.h"
#include "core/http/limits.h"
#include "core/http/text.h"

namespace http {

ResponseReader::ResponseReader(ByteSource& source)
    : source_(source), buffer_(std::make_unique<char[]>(kReceiveBlockSize)) {}

std::size_t ResponseReader::ReceiveAtEnd() {
    if (ended_) return 0;
    const std::size_t received = source_.Receive(buffer_.get() + end_, kReceiveBlockSize - end_);
    if (received == 0) ended_ = true;
    end_ += received;
    return received;
}

std::size_t ResponseReader::Fill() {
    if (begin_ == end_) {
        begin_ = end_ = 0;
        ReceiveAtEnd();
    }
    return Buffered();
}

std::size_t ResponseReader::FillMore() {
    if (begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == kReceiveBlockSize) return 0; // never reached: callers keep less than a block
    return ReceiveAtEnd();
}

bool ResponseReader::WaitForData(int milliseconds) {
    return Buffered() > 0 || ended_ || source_.WaitForData(milliseconds);
}

std::size_t ResponseReader::ReadLine(std::string& line) {
    std::size_t scanned = 0;
    for (;;) {
        const char* start = buffer_.get() + begin_;
        const std::size_t available = end_ - begin_;
        const void* lf = std::memchr(start + scanned, '\n', available - scanned);
        if (lf) {
            const std::size_t taken = static_cast<const char*>(lf) - start + 1;
            std::size_t length = taken - 1;
            if (length > 0 && start[length - 1] == '\r') --length;
            if (length > kMaxLineLength) throw EIdReadLnMaxLineLengthExceeded();
            line.assign(start, length);
            begin_ += taken;
            return taken;
        }
        scanned = available;
        // Without its LF, a line of this many bytes is longer than allowed even if a CR ends it.
        if (available >= kMaxLineLength + 2) throw EIdReadLnMaxLineLengthExceeded();
        if (FillMore() == 0) throw EIdConnClosedGracefully();
    }
}

const std::string* ResponseHead::Find(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (SameText(key, name)) return &value;
    return nullptr;
}

std::vector<std::string> ResponseHead::FindAll(const std::string& name) const {
    std::vector<std::string> values;
    for (const auto& [key, value] : headers)
        if (SameText(key, name)) values.push_back(value);
    return values;
}

int StatusCodeOf(const std::string& statusLine) {
    const auto blank = statusLine.find(' ');
    if (blank == std::string::npos) return -1;
    const auto numberEnd = std::min(statusLine.find(' ', blank + 1), statusLine.size());
    const std::optional<std::int64_t> code = ParseDigits(
        std::string_view(statusLine).substr(blank + 1, numberEnd - blank - 1), 10, kMaxStatusCodeDigits);
    return code ? static_cast<int>(*code) : -1;
}

void ReadFields(ResponseReader& reader, Fields& fields, std::size_t maxBytes,
                const std::function<void(std::size_t)>& lineTaken) {
    std::string line;
    std::size_t bytes = 0;
    for (;;) {
        const std::size_t taken = reader.ReadLine(line);
        if (lineTaken) lineTaken(taken);
        if (line.empty()) return;
        bytes += taken;
        if (bytes > maxBytes) throw EIdHeaderTooLarge();
        if ((line.front() == ' ' || line.front() == '\t') && !fields.empty()) {
            // An obsolete folded line continues the previous field's value (RFC 9112 section 5.2), but the
            // field may not grow longer than it could be on one line.
            auto& [name, value] = fields.back();
            value.append(1, ' ').append(Trim(line));
            if (name.size() + 2 + value.size() > kMaxLineLength) throw EIdReadLnMaxLineLengthExceeded();
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        if (fields.size() >= kMaxHeaderFields) throw EIdHeaderTooLarge();
        fields.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    }
}

ResponseHead ReadResponseHead(ResponseReader& reader) {
    for (int interim = 0;; ++interim) {
        if (interim > kMaxInterimAnswers) throw EIdTooManyInterimAnswers();
        ResponseHead head;
        reader.ReadLine(head.statusLine);
        head.code = StatusCodeOf(head.statusLine);
        ReadFields(reader, head.headers, kMaxHeadBytes);
        if (head.code != 100) return head;
    }
}

} // namespace http
