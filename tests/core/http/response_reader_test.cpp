/*
 * Feeds raw HTTP answers through the response reader and checks status code, body, error class and
 * work events. A byte source hands out portions to a ResponseReader; ReadResponseHead takes the
 * head, then ReadBody goes on with the framing that FramingOf finds in it. The head must come
 * first and one reader must serve both steps, because a receive may bring body bytes along with
 * the head. Parse is this path for the table of cases. ArrivalSource takes the place of the memory
 * source where the timing of arrivals or a reset matters.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/http/body_reader.h"
#include "core/http/http_errors.h"
#include "core/http/response_reader.h"

using namespace http;

namespace {

// Counts are running totals, so BodyWork expects each to exceed the one before; a work event
// without new bytes fails the test. announced stays -1 when BodyBegin never runs, which tells a
// missing event from a body announced with 0.
struct CountingObserver final : BodyObserver {
    std::int64_t announced = -1;
    std::int64_t last = 0;
    int begins = 0, ends = 0, blocks = 0;
    void BodyBegin(std::int64_t count) override {
        ++begins;
        announced = count;
    }
    void BodyWork(std::int64_t count) override {
        EXPECT_GT(count, last);
        last = count;
    }
    void BodyEnd() override { ++ends; }
    void BlockTaken() override { ++blocks; }
};

// Records the size of each portion of a body: the growth of the count from one work event to the next.
struct StepRecorder final : BodyObserver {
    std::int64_t last = 0;
    std::vector<std::int64_t> steps;
    void BodyBegin(std::int64_t) override {}
    void BodyWork(std::int64_t count) override {
        steps.push_back(count - last);
        last = count;
    }
    void BodyEnd() override {}
    void BlockTaken() override {}
};

// Also describes a failed read: fields set before the exception keep their values, the others
// their defaults. A code of 0 with an error therefore means that the head itself was refused.
struct Parsed {
    int code = 0;
    std::string body;
    std::string error;
    std::int64_t announced = -1;
    std::int64_t counted = 0;
    bool cutShort = false;
    std::string trailer;
};

Parsed Parse(const std::string& raw, std::size_t portion) {
    MemorySource source(raw, portion);
    ResponseReader reader(source);
    Parsed parsed;
    CountingObserver observer;
    TMemoryStream body;
    try {
        ResponseHead head = ReadResponseHead(reader);
        parsed.code = head.code;
        const BodyResult result = ReadBody(reader, FramingOf(head), head, {&body, true}, observer);
        parsed.cutShort = result.cutShort;
        // Looked up after ReadBody, which adds the trailer fields to the head passed to it.
        if (const std::string* trailer = head.Find("X-Trailer")) parsed.trailer = *trailer;
    } catch (const EIdException& error) {
        parsed.error = error.ClassName();
    }
    // Holds on the error path too: a body that fails midway still ends its events, and an answer
    // refused before its body has neither event.
    EXPECT_EQ(observer.begins, observer.ends);
    // Taken after the try block, so bytes written before a failure are compared as well: of a
    // chunk announced as hex 10, 16 bytes, three arrive and the body is abc.
    parsed.body = body.Data();
    parsed.announced = observer.announced;
    parsed.counted = observer.last;
    return parsed;
}

struct ParseCase {
    const char* name;
    std::string raw;
    int code;
    std::string body;
    const char* error;
    // Content-Length's value, or 0 when the length is not known beforehand, as with chunked and
    // multipart bodies. A Content-Length of 0 gives no body events, hence -1 in those rows.
    std::int64_t announced; // -1: no body events
    std::int64_t counted;
};

const std::string kOk = "HTTP/1.1 200 OK\r\n";
// Takes 16386 bytes with its CR LF. Four of them as trailer count 6 + 3 + 4 * 16386 + 2 = 65555
// with the chunks around them; the fifth is counted before it is refused, giving 9 + 5 * 16386 =
// 81939.
const std::string kLongestHeader = "X: " + std::string(16381, 'h') + "\r\n"; // 16384 bytes before its CR LF

std::string Repeat(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

// Some rows come in pairs around a limit. The status line's start takes 13 bytes, so 16384 - 13
// letters fill the line exactly and one more exceeds it. A folded header is measured joined: 3 +
// 16000 + 1 + 380 is 16384, and 381 is refused. A length may have 18 digits, leading zeros
// included; 18446744073709551619 is 2^64 + 3 and would wrap to 3 in 64-bit arithmetic, which would
// pass for a correct length here.
const ParseCase kCases[] = {
    {"length", kOk + "Content-Length: 3\r\n\r\nabcEXTRA", 200, "abc", "", 3, 3},
    {"LF-only line ends", "HTTP/1.1 200 OK\nContent-Length: 2\n\nab", 200, "ab", "", 2, 2},
    {"header names in any case", kOk + "content-LENGTH:   2  \r\n\r\nab", 200, "ab", "", 2, 2},
    {"chunked wins over length",
     kOk + "Content-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n", 200, "x", "", 0,
     11},
    {"chunked trailer joins the headers",
     kOk + "Transfer-Encoding: chunked\r\n\r\nA\r\n0123456789\r\n0\r\nX-Trailer: yes\r\n\r\n", 200,
     "0123456789", "", 0, 36},
    {"chunk size in upper-case hex with blanks",
     kOk + "Transfer-Encoding: chunked\r\n\r\n 1F \r\n" + std::string(31, 'q') + "\r\n0\r\n\r\n", 200,
     std::string(31, 'q'), "", 0, 44},
    {"chunk size too long", kOk + "Transfer-Encoding: chunked\r\n\r\n1000000000000000\r\n", 200, "",
     "EIdInvalidResponse", 0, 18},
    {"negative chunk size", kOk + "Transfer-Encoding: chunked\r\n\r\n-1\r\n", 200, "", "EIdInvalidResponse",
     0, 4},
    {"chunked body ends early", kOk + "Transfer-Encoding: chunked\r\n\r\n10\r\nabc", 200, "abc",
     "EIdConnClosedGracefully", 0, 7},
    {"chunked ends without last chunk", kOk + "Transfer-Encoding: chunked\r\n\r\n1\r\nx\r\n", 200, "x",
     "EIdConnClosedGracefully", 0, 6},
    {"length cut short", kOk + "Content-Length: 10\r\n\r\nabc", 200, "abc", "", 10, 3},
    // RFC 9112 section 6.3: a length that is not one number leaves the body without an end.
    {"length that is no number", kOk + "Content-Length: 1x\r\n\r\nabc", 200, "", "EIdInvalidContentLength",
     -1, 0},
    {"negative length", kOk + "Content-Length: -5\r\n\r\nabc", 200, "", "EIdInvalidContentLength", -1, 0},
    {"empty length", kOk + "Content-Length: \r\n\r\nabc", 200, "", "EIdInvalidContentLength", -1, 0},
    {"length of 18 digits", kOk + "Content-Length: 000000000000000003\r\n\r\nabc", 200, "abc", "", 3, 3},
    {"length of 19 digits", kOk + "Content-Length: 0000000000000000003\r\n\r\nabc", 200, "",
     "EIdInvalidContentLength", -1, 0},
    {"length of 20 digits", kOk + "Content-Length: 18446744073709551619\r\n\r\nabc", 200, "",
     "EIdInvalidContentLength", -1, 0},
    {"two equal lengths", kOk + "Content-Length: 3\r\nContent-Length: 3\r\n\r\nabc", 200, "abc", "", 3, 3},
    {"two different lengths", kOk + "Content-Length: 3\r\nContent-Length: 2\r\n\r\nabc", 200, "",
     "EIdInvalidContentLength", -1, 0},
    {"a list of equal lengths", kOk + "Content-Length: 3, 3\r\n\r\nabc", 200, "abc", "", 3, 3},
    {"a list of different lengths", kOk + "Content-Length: 3,4\r\n\r\nabc", 200, "",
     "EIdInvalidContentLength", -1, 0},
    {"a list with an empty element", kOk + "Content-Length: 3,\r\n\r\nabc", 200, "",
     "EIdInvalidContentLength", -1, 0},
    {"an invalid length under chunked does not matter",
     kOk + "Content-Length: -1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n", 200, "x", "", 0,
     11},
    {"empty stream", "", 0, "", "EIdConnClosedGracefully", -1, 0},
    {"status line without line end", "HTTP/1.1 200 OK", 0, "", "EIdConnClosedGracefully", -1, 0},
    {"headers end early", kOk + "Content-Length: 3\r\n", 200, "", "EIdConnClosedGracefully", -1, 0},
    {"two 100s then 200",
     "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\nA: b\r\n\r\n" + kOk +
         "Content-Length: 1\r\n\r\nz",
     200, "z", "", 1, 1},
    {"other interim status is the answer", "HTTP/1.1 102 Processing\r\n\r\n", 102, "", "", -1, 0},
    {"folded header", kOk + "Content-Length:\r\n 2\r\n\r\nab", 200, "ab", "", 2, 2},
    {"status line at the limit",
     "HTTP/1.1 200 " + std::string(16384 - 13, 'o') + "\r\nContent-Length: 0\r\n\r\n", 200, "", "", -1, 0},
    {"status line over the limit", "HTTP/1.1 200 " + std::string(16384 - 12, 'o') + "\r\n\r\n", 0, "",
     "EIdReadLnMaxLineLengthExceeded", -1, 0},
    {"line over the limit without its end", std::string(20000, 'h'), 0, "", "EIdReadLnMaxLineLengthExceeded",
     -1, 0},
    {"multipart with quoted boundary and data after it",
     kOk + "Content-Type: multipart/byteranges; boundary=\"a b\"\r\n\r\n--a b\r\nx\r\n--a b--next", 200,
     "--a b\r\nx\r\n--a b--", "", 0, 17},
    {"multipart boundary of 70 characters",
     kOk + "Content-Type: multipart/mixed; boundary=" + std::string(70, 'b') + "\r\n\r\n--" +
         std::string(70, 'b') + "--",
     200, "--" + std::string(70, 'b') + "--", "", 0, 74},
    {"multipart boundary of 71 characters",
     kOk + "Content-Type: multipart/mixed; boundary=" + std::string(71, 'b') + "\r\n\r\n--" +
         std::string(71, 'b') + "--",
     200, "", "EIdBoundaryTooLong", -1, 0},
    {"multipart without closing boundary",
     kOk + "Content-Type: multipart/mixed; boundary=zz\r\n\r\n--zz\r\nabc", 200, "--zz\r\nabc", "", 0, 9},
    // Bounds on what a server may send around a body.
    {"folded header at the line limit",
     kOk + "X: " + std::string(16000, 'a') + "\r\n " + std::string(380, 'b') +
         "\r\nContent-Length: 0\r\n\r\n",
     200, "", "", -1, 0},
    {"folded header past the line limit",
     kOk + "X: " + std::string(16000, 'a') + "\r\n " + std::string(381, 'b') + "\r\n\r\n", 0, "",
     "EIdReadLnMaxLineLengthExceeded", -1, 0},
    {"head of sixteen longest lines", kOk + Repeat(kLongestHeader, 16) + "\r\n", 200, "", "", 0, 0},
    {"head of seventeen longest lines", kOk + Repeat(kLongestHeader, 17) + "\r\n", 0, "", "EIdHeaderTooLarge",
     -1, 0},
    {"a thousand fields", kOk + Repeat("a: b\r\n", 999) + "Content-Length: 0\r\n\r\n", 200, "", "", -1, 0},
    {"a thousand and one fields", kOk + Repeat("a: b\r\n", 1001) + "\r\n", 0, "", "EIdHeaderTooLarge", -1, 0},
    {"four longest trailer lines",
     kOk + "Transfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n" + Repeat(kLongestHeader, 4) + "\r\n", 200, "x",
     "", 0, 65555},
    {"five longest trailer lines",
     kOk + "Transfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n" + Repeat(kLongestHeader, 5) + "\r\n", 200, "x",
     "EIdHeaderTooLarge", 0, 81939},
    {"ten interim answers", Repeat("HTTP/1.1 100 Continue\r\n\r\n", 10) + kOk + "Content-Length: 1\r\n\r\nz",
     200, "z", "", 1, 1},
    {"eleven interim answers",
     Repeat("HTTP/1.1 100 Continue\r\n\r\n", 11) + kOk + "Content-Length: 1\r\n\r\nz", 0, "",
     "EIdTooManyInterimAnswers", -1, 0},
};

class ParserTest : public testing::TestWithParam<ParseCase> {};

// The same answer gives the same result whether it arrives whole, in 7-byte portions or byte by byte.
TEST_P(ParserTest, ResultDoesNotDependOnHowBytesArrive) {
    const ParseCase& c = GetParam();
    // The largest std::size_t puts no bound on a portion, so the answer comes whole; with 1, line
    // ends, chunk sizes and boundaries are split between receives.
    for (const std::size_t portion : {std::size_t{1}, std::size_t{7}, static_cast<std::size_t>(-1)}) {
        SCOPED_TRACE(portion);
        const Parsed parsed = Parse(c.raw, portion);
        EXPECT_EQ(parsed.error, c.error);
        // An error before the first body event ends the comparison here, so code and body are not
        // checked in those rows. Errors within a body go on to check the partial body and its
        // count.
        if (!parsed.error.empty() && c.announced < 0) continue;
        EXPECT_EQ(parsed.code, c.code);
        EXPECT_EQ(parsed.body, c.body);
        EXPECT_EQ(parsed.announced, c.announced);
        EXPECT_EQ(parsed.counted, c.counted);
    }
}

// GoogleTest takes letters, digits and underscores in these names, so LF-only line ends runs as
// LF_only_line_ends. Rows whose names differ just in punctuation would collide and be rejected.
INSTANTIATE_TEST_SUITE_P(HttpParser, ParserTest, testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    // std::isalnum is undefined for a negative char, hence the cast.
    for (const char* p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

// Covers the two results the table does not compare. Three bytes for a length of 10 are reported
// as cut short, not raised as an error.
TEST(HttpParserTest, TrailerAndCutShortAreReported) {
    EXPECT_EQ(Parse(kOk + "Transfer-Encoding: chunked\r\n\r\n0\r\nX-Trailer: yes\r\n\r\n", 3).trailer, "yes");
    EXPECT_TRUE(Parse(kOk + "Content-Length: 10\r\n\r\nabc", 2).cutShort);
    EXPECT_FALSE(Parse(kOk + "Content-Length: 3\r\n\r\nabc", 2).cutShort);
}

// The destination already holds 3 bytes, 100 are announced and 3 arrive. It must end at 6 bytes,
// without space left for the missing 97 and without losing what was there before.
TEST(HttpParserTest, CutShortPresizedBodyIsCutBack) {
    const std::string raw = kOk + "Content-Length: 100\r\n\r\nabc";
    MemorySource source(raw);
    ResponseReader reader(source);
    ResponseHead head = ReadResponseHead(reader);
    CountingObserver observer;
    TMemoryStream body;
    body.Write("pre", 3);
    ReadBody(reader, FramingOf(head), head, {&body, true}, observer);
    EXPECT_EQ(body.Data(), "preabc");
}

// The head takes 43 bytes, so the first block of 32768 leaves 32725 for the body; two whole blocks
// and 1739 bytes follow.
TEST(HttpParserTest, BlocksNeverExceedTheReceiveBlock) {
    const std::string raw = kOk + "Content-Length: 100000\r\n\r\n" + std::string(100000, 'b');
    MemorySource source(raw);
    ResponseReader reader(source);
    ResponseHead head = ReadResponseHead(reader);
    StepRecorder sizes;
    ReadBody(reader, FramingOf(head), head, {}, sizes);
    EXPECT_EQ(sizes.last, 100000);
    for (const std::int64_t step : sizes.steps)
        EXPECT_LE(step, 32768);
    // The first block holds what came with the headers; the rest are whole blocks.
    EXPECT_EQ(sizes.steps.size(), 4u);
}

// Bytes that come in arrivals, as over a connection: a receive waits for the next arrival once the
// current one has been taken, a receive without waiting takes only what has arrived (with early, the
// next arrival is there as soon as the current one has been received). After the last arrival the
// stream ends, or the connection is reset.
class ArrivalSource final : public ByteSource {
public:
    ArrivalSource(std::vector<std::string> arrivals, bool early, bool reset)
        : arrivals_(std::move(arrivals)), early_(early), reset_(reset) {}

    // The call is counted first, so one that meets the end or the reset counts too. The loop skips
    // empty arrivals, since 0 bytes would look like the end of the stream.
    std::size_t Receive(char* buffer, std::size_t size) override {
        ++receives;
        while (next_ < arrivals_.size() && left_.empty())
            left_ = arrivals_[next_++];
        return Take(buffer, size);
    }
    // Three results must stay apart: -1 when nothing has arrived yet, 0 at the end of the stream,
    // and otherwise the bytes taken. Once the arrivals are used up, Take reports the end or the
    // reset here as well.
    std::ptrdiff_t ReceiveNow(char* buffer, std::size_t size) override {
        if (left_.empty() && next_ < arrivals_.size()) {
            if (!early_) return -1; // the next arrival is still to come
            left_ = arrivals_[next_++];
        }
        return static_cast<std::ptrdiff_t>(Take(buffer, size));
    }
    bool WaitForData(int) override { return true; }

    int receives = 0;

private:
    // Hands out bytes of one arrival at most and keeps the rest in left_. The reset is raised when
    // nothing is left, so bytes that arrived before it are delivered first.
    std::size_t Take(char* buffer, std::size_t size) {
        if (left_.empty() && reset_) throw EIdSocketError(kConnectionReset, "reset");
        const std::size_t count = std::min(size, left_.size());
        std::memcpy(buffer, left_.data(), count);
        left_.erase(0, count);
        return count;
    }
#ifdef _WIN32
    // Winsock's code differs from the ECONNRESET that cerrno defines on Windows, so the number is
    // spelled out.
    static constexpr int kConnectionReset = 10054; // WSAECONNRESET
#else
    static constexpr int kConnectionReset = ECONNRESET;
#endif

    std::vector<std::string> arrivals_;
    bool early_;
    bool reset_;
    std::size_t next_ = 0;
    std::string left_;
};

// The connection is read in large pieces, yet the body reaches the destination and the work events in
// the portions that receiving 32768 bytes at a time gives: the bytes that came with the head, then one
// portion per receive of a block, a receive never taking more than has arrived.
TEST(HttpParserTest, LargeReadsCutTheBodyAsBlockReadsWould) {
    const std::string body = [] {
        std::string bytes(100000, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 13);
        return bytes;
    }();
    const std::string raw = kOk + "Content-Length: 100000\r\n\r\n" + body;
    // 43 here: 17 bytes of status line and 26 for the length header and blank line. They share the
    // first block with the body, which leaves 32768 - 43 = 32725.
    const std::int64_t head = static_cast<std::int64_t>(raw.size() - body.size());
    struct Case {
        const char* name;
        std::vector<std::string> arrivals;
        bool early;
        bool reset;
        std::vector<std::int64_t> portions;
        int receives; // waiting receives, where 32 KiB reads would need one per portion
    };
    // Cut within the second block.
    const std::vector<std::string> split = {raw.substr(0, 50000), raw.substr(50000)};
    // With the cut at 50000, the second portion stops at 50000 - 32768 = 17232 unless the next
    // arrival is already there. The remaining 50043 bytes then make 32768 and 17275. The reset row
    // delivers 50000 - 43 = 49957 bytes of body.
    const Case cases[] = {
        {"all at once", {raw}, false, false, {32768 - head, 32768, 32768, 1696 + head}, 1},
        {"head, then the body", {raw.substr(0, head), body}, false, false, {32768, 32768, 32768, 1696}, 2},
        {"second arrival after the first is taken",
         split,
         false,
         false,
         {32768 - head, 17232, 32768, 17232 + head},
         2},
        {"second arrival before the first is taken",
         split,
         true,
         false,
         {32768 - head, 32768, 32768, 1696 + head},
         1},
        {"reset after a block cut short", {raw.substr(0, 50000)}, false, true, {32768 - head, 17232}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArrivalSource source(c.arrivals, c.early, c.reset);
        ResponseReader reader(source);
        ResponseHead head = ReadResponseHead(reader);
        StepRecorder portions;
        TMemoryStream destination;
        const BodyResult result = ReadBody(reader, FramingOf(head), head, {&destination, true}, portions);
        EXPECT_EQ(portions.steps, c.portions);
        // Shows that the source is read in large pieces: the portions alone would look the same
        // with a receive for each block.
        EXPECT_EQ(source.receives, c.receives);
        // Every byte that arrived before a reset is written, and only then does the body end short.
        EXPECT_EQ(result.cutShort, c.reset);
        EXPECT_EQ(destination.Data(), body.substr(0, static_cast<std::size_t>(portions.last)));
    }
}

// -1 stands for no usable number: a letter among the digits, no blank at all, or a second blank
// right after the first, which leaves the number empty.
TEST(HttpParserTest, StatusCodeIsTheNumberAfterTheFirstBlank) {
    EXPECT_EQ(StatusCodeOf("HTTP/1.1 200 OK"), 200);
    EXPECT_EQ(StatusCodeOf("HTTP/1.0 404"), 404);
    EXPECT_EQ(StatusCodeOf("HTTP/1.1 2x0 OK"), -1);
    EXPECT_EQ(StatusCodeOf("HTTP/1.1"), -1);
    EXPECT_EQ(StatusCodeOf("HTTP/1.1  200"), -1);
}

} // namespace
