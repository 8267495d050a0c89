#include "core/http/response_reader.h"

#include <cstring>
#include <utility>

#include "core/http/http_errors.h"
#include "core/http/limits.h"
#include "core/http/text.h"

namespace http {

ResponseReader::ResponseReader(ByteSource& source)
    : source_(source), ownBuffer_(std::make_unique_for_overwrite<char[]>(kReceiveBufferSize)),
      buffer_(ownBuffer_.get()) {}

ResponseReader::ResponseReader(ByteSource& source, std::span<char, kReceiveBufferSize> buffer)
    : source_(source), buffer_(buffer.data()) {}

// Waits for bytes behind end_; the callers leave at least a block of room there.
std::size_t ResponseReader::Receive() {
    if (deferredError_) std::rethrow_exception(std::exchange(deferredError_, nullptr));
    if (ended_) return 0;
    const std::size_t received = source_.Receive(buffer_ + end_, kReceiveBufferSize - end_);
    if (received == 0) ended_ = true;
    end_ += received;
    return received;
}

void ResponseReader::Compact() noexcept {
    if (begin_ == 0) return;
    std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
    end_ -= begin_;
    blockEnd_ -= begin_;
    begin_ = 0;
}

// A block starts at the first unread byte. When the buffer holds less than a block behind it, what the
// connection already has is taken too, without waiting, as one receive of a block would have taken it;
// a failure there waits until the bytes before it have been taken.
std::size_t ResponseReader::StartBlock() {
    if (Unread() > 0 && Unread() < kReceiveBlockSize && !ended_ && !deferredError_) {
        Compact();
        try {
            const std::ptrdiff_t received = source_.ReceiveNow(buffer_ + end_, kReceiveBufferSize - end_);
            if (received == 0) ended_ = true;
            if (received > 0) end_ += static_cast<std::size_t>(received);
        } catch (...) {
            deferredError_ = std::current_exception();
        }
    }
    blockEnd_ = begin_ + kReceiveBlockSize;
    return Buffered();
}

std::string ResponseReader::TakeUnread() {
    std::string unread(buffer_ + begin_, end_ - begin_);
    begin_ = end_ = blockEnd_ = 0;
    return unread;
}

std::size_t ResponseReader::Fill() {
    if (Buffered() > 0) return Buffered();
    if (Unread() > 0) return StartBlock(); // the rest of a large receive
    begin_ = end_ = 0;
    blockEnd_ = kReceiveBlockSize;
    Receive();
    return Buffered();
}

std::size_t ResponseReader::FillMore() {
    const std::size_t before = Buffered();
    if (StartBlock() > before) return Buffered() - before;
    if (before == kReceiveBlockSize) return 0; // never reached: callers keep less than a block
    Compact();
    Receive();
    return Buffered() - before;
}

bool ResponseReader::WaitForData(int milliseconds) {
    return Unread() > 0 || ended_ || deferredError_ || source_.WaitForData(milliseconds);
}

std::size_t ResponseReader::ReadLine(std::string& line) {
    std::size_t scanned = 0;
    for (;;) {
        const char* start = buffer_ + begin_;
        const std::size_t available = Buffered();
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

bool AsksToClose(const ResponseHead& head) {
    for (const char* name : {"Connection", "Proxy-Connection"})
        if (const std::string* value = head.Find(name); value && SameText(*value, "close")) return true;
    return false;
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
