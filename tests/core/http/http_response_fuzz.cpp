// libFuzzer target: answers from memory through the response parser, body framing and its bounds, cookie
// store and redirect resolution. Any failure other than the client's own errors is a finding. Seeds:
// http_response_fuzz_corpus/; dictionary: http_response_fuzz.dict (scripts/fuzz uses both).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/http/body_reader.h"
#include "core/http/cookie_store.h"
#include "core/http/http_errors.h"
#include "core/http/limits.h"
#include "core/http/response_reader.h"
#include "core/http/url.h"

using namespace http;

namespace {

// Keeps the size a body would give a file, without storing it, on a volume with kFreeSpace bytes free.
class SizeOnlyStream final : public TStream {
public:
    void Write(const char*, std::size_t count) override {
        position_ += static_cast<std::int64_t>(count);
        size_ = std::max(size_, position_);
    }
    std::int64_t Position() const override { return position_; }
    std::int64_t Size() const override { return size_; }
    void SetSize(std::int64_t size) override {
        size_ = size;
        position_ = std::min(position_, size);
    }
    std::optional<std::int64_t> FreeSpace() const override { return kFreeSpace - size_; }
    static constexpr std::int64_t kFreeSpace = 1 << 30;

private:
    std::int64_t position_ = 0;
    std::int64_t size_ = 0;
};

// Small enough that bodies in the seeds reach it.
constexpr std::int64_t kLargestPackage = 4096;

// Cookies of one input given to the store: enough to reach its parsing, replacing and ordering. Every
// further cookie only repeats the same parsing, which allocates for every attribute and under ASan costs
// far more than the response around it: inputs with a hundred cookies spent most of the target's time
// there. How the store bounds and evicts many cookies is its unit test's (cookie_store_test).
constexpr std::size_t kMaxCookiesPerInput = 8;

struct NoEvents final : BodyObserver {
    void BodyBegin(std::int64_t) override {}
    void BodyWork(std::int64_t) override {}
    void BodyEnd() override {}
    void BlockTaken() override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks how the bytes arrive: in portions of 1 to 256 bytes, or whole.
    const std::size_t portion = data[0] == 0 ? static_cast<std::size_t>(-1) : data[0];
    MemorySource source(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), portion);
    // One receive buffer for every input: allocating one of this size for each input took most of the
    // target's time (under ASan each is a mapping of its own, made and unmapped again).
    static char buffer[kReceiveBufferSize];
    ResponseReader reader(source, buffer);
    CookieStore cookies;
    std::size_t cookiesGiven = 0;
    static const HttpUrl current = ParseUrl("http://valdera.example:8080/dir/Cliente.zip");
    NoEvents events;
    try {
        // Several answers on one connection, as with a kept connection and redirects.
        for (int answer = 0; answer < 4 && (reader.Unread() > 0 || !reader.Ended()); ++answer) {
            ResponseHead head = ReadResponseHead(reader);
            for (const std::string& cookie : head.FindAll("Set-Cookie")) {
                if (cookiesGiven++ < kMaxCookiesPerInput) cookies.Add(cookie, current.host, current.target);
            }
            cookies.CookieHeader(current.host, current.target);
            if (const std::string* location = head.Find("Location")) {
                try {
                    ParseUrl(ResolveLocation(current, *location));
                } catch (const EIdException&) {
                }
            }
            SizeOnlyStream destination;
            ReadBody(reader, FramingOf(head), head, {&destination, true, kLargestPackage}, events);
        }
    } catch (const EIdException&) {
    }
    return 0;
}
