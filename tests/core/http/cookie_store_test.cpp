/*
 * Checks which cookies a CookieStore keeps, which it sends back and how much it may hold. Tests
 * feed it Set-Cookie values through Add, with the answering host, the request path and the time,
 * then judge the store by the text CookieHeader returns for a later request. The time is an
 * argument of both calls, so expiry is tested without waiting. Tests of the bounds split that text
 * back into names, whose order shows which cookies were dropped and which came first.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/http/cookie_store.h"
#include "tests/core/http/heap_meter.h"

using namespace http;
using namespace httptest;

namespace {

using Clock = CookieStore::Clock;

// A fixed time keeps the dates in the cases on their proper sides, 2015 past and 2100 future,
// whenever the test runs.
const Clock::time_point kNow = Clock::time_point(std::chrono::seconds(1'800'000'000)); // 2027-01-15

// One cookie received and one later request; an empty expected value means that no cookie is sent.
struct CookieCase {
    const char* name;
    const char* setCookie; // received from www.valdera.example for /dir/page
    const char* host;      // later request
    const char* path;
    const char* expected; // Cookie header value
};

// The request path /dir/page gives the default path /dir, which covers /dir/x but not /other. Path
// /di begins the text /dir, yet the match would end in the middle of a folder name. In the last
// case the text is split at its first equals sign and the spaces around name and value go, leaving
// sid and x=y:z.
const CookieCase kCases[] = {
    {"default path is the request's folder", "a=1", "www.valdera.example", "/dir/x", "a=1"},
    {"default path excludes other folders", "a=1", "www.valdera.example", "/other", ""},
    {"path prefix must end at a slash", "a=1; Path=/di", "www.valdera.example", "/dir", ""},
    {"root path matches all", "a=1; Path=/", "www.valdera.example", "/any/thing", "a=1"},
    {"host-only cookie stays on its host", "a=1; Path=/", "valdera.example", "/", ""},
    {"domain cookie goes to subdomains", "a=1; Path=/; Domain=.valdera.example", "cdn.valdera.example", "/",
     "a=1"},
    {"domain of another site is refused", "a=1; Path=/; Domain=other.example", "other.example", "/", ""},
    {"host names compare without case", "a=1; Path=/", "WWW.Valdera.Example", "/", "a=1"},
    {"expired date deletes", "a=1; Path=/; Expires=Thu, 01 Jan 2015 00:00:00 GMT", "www.valdera.example", "/",
     ""},
    {"future date keeps", "a=1; Path=/; Expires=Fri, 01 Jan 2100 00:00:00 GMT", "www.valdera.example", "/",
     "a=1"},
    {"max-age wins over expires", "a=1; Path=/; Max-Age=0; Expires=Fri, 01 Jan 2100 00:00:00 GMT",
     "www.valdera.example", "/", ""},
    {"secure cookies are not sent over plain HTTP", "a=1; Path=/; Secure", "www.valdera.example", "/", ""},
    {"no equals sign is ignored", "novalue; Path=/", "www.valdera.example", "/", ""},
    {"value keeps its characters", " sid = x=y:z ; path=/", "www.valdera.example", "/", "sid=x=y:z"},
};

// A new store for each case, so a cookie kept by one cannot satisfy the next.
TEST(CookieStoreTest, MatchingByDomainPathAndExpiry) {
    for (const CookieCase& c : kCases) {
        SCOPED_TRACE(c.name);
        CookieStore store;
        store.Add(c.setCookie, "www.valdera.example", "/dir/page", kNow);
        EXPECT_EQ(store.CookieHeader(c.host, c.path, kNow), c.expected);
    }
}

// Cookies with equal paths go out in the order they were first added. Replacing a keeps its place,
// so a=4 still comes before c=3, while b leads because /dir is longer than /.
TEST(CookieStoreTest, ReplacesByNameDomainPathAndOrdersLongerPathsFirst) {
    CookieStore store;
    store.Add("a=1; Path=/", "h", "/", kNow);
    store.Add("b=2; Path=/dir", "h", "/", kNow);
    store.Add("c=3; Path=/", "h", "/", kNow);
    store.Add("a=4; Path=/", "h", "/", kNow);
    EXPECT_EQ(store.CookieHeader("h", "/dir/file?q", kNow), "b=2; a=4; c=3");
    // A deletion must name the same path as the stored cookie; a negative Max-Age counts as
    // already expired.
    store.Add("b=; Path=/dir; Max-Age=-1", "h", "/", kNow);
    EXPECT_EQ(store.CookieHeader("h", "/dir/file", kNow), "a=4; c=3");
}

// The lifetime excludes its last moment: a cookie of 60 seconds is sent at 59 and gone at exactly
// 60.
TEST(CookieStoreTest, MaxAgeRunsOut) {
    CookieStore store;
    store.Add("a=1; Max-Age=60; Path=/", "h", "/", kNow);
    EXPECT_EQ(store.CookieHeader("h", "/", kNow + std::chrono::seconds(59)), "a=1");
    EXPECT_EQ(store.CookieHeader("h", "/", kNow + std::chrono::seconds(60)), "");
}

// Three spellings of one moment must give the same count of seconds: the usual form, the one with
// hyphens and a two-digit year, where 21 means 2021, and the one with the year last and a day
// padded by a space.
TEST(CookieStoreTest, DateFormats) {
    const char* accepted[] = {"Wed, 09 Jun 2021 10:18:14 GMT", "Wednesday, 09-Jun-21 10:18:14 GMT",
                              "Wed Jun  9 10:18:14 2021"};
    for (const char* text : accepted) {
        Clock::time_point parsed;
        ASSERT_TRUE(ParseCookieDate(text, parsed)) << text;
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(parsed.time_since_epoch()).count(),
                  1623233894)
            << text;
    }
    Clock::time_point parsed;
    EXPECT_FALSE(ParseCookieDate("Wed, 32 Jun 2021 10:18:14 GMT", parsed));
    EXPECT_FALSE(ParseCookieDate("tomorrow", parsed));
    // A 64-bit count of nanoseconds from 1970 ends in 2262, so a clock of that kind cannot hold
    // the year 9999.
    EXPECT_TRUE(ParseCookieDate("Fri, 01 Jan 9999 00:00:00 GMT", parsed)); // clamped, not overflowing
}

// The names in a Cookie header value, in order.
std::vector<std::string> Names(const std::string& header) {
    std::vector<std::string> names;
    for (std::size_t pos = 0; pos < header.size();) {
        // The last pair has no separator after it, so find gives npos and the size stands in. For
        // "a=4; c=3" the ends are 3 and 8; the next position, 10, is past the text and stops the
        // loop.
        const auto end = std::min(header.find("; ", pos), header.size());
        names.push_back(header.substr(pos, header.find('=', pos) - pos));
        pos = end + 2;
    }
    return names;
}

// "<prefix><i><suffix>", built by appending (GCC 12 warns wrongly about "text" + std::to_string(i)).
std::string Numbered(const char* prefix, int i, const char* suffix = "") {
    std::string text = prefix;
    text.append(std::to_string(i)).append(suffix);
    return text;
}

std::string Named(int i) {
    return Numbered("c", i);
}

// A domain holds 50 cookies. At the later time the expired one makes room for the new one, so c1
// stays although it is the oldest still valid.
TEST(CookieStoreTest, FullDomainPushesOutAnExpiredCookieOrElseTheOldest) {
    CookieStore store;
    store.Add("short=1; Max-Age=10; Path=/", "h", "/", kNow);
    // Starts at 1: these 49 and the short one make exactly 50.
    for (int i = 1; i < 50; ++i)
        store.Add(Named(i) + "=v; Path=/", "h", "/", kNow);
    const auto later = kNow + std::chrono::seconds(20);
    store.Add("new=1; Path=/", "h", "/", later);
    std::vector<std::string> names = Names(store.CookieHeader("h", "/", later));
    // Stops the test on a wrong count, since front and back on an empty list would be undefined.
    ASSERT_EQ(names.size(), 50u);
    EXPECT_EQ(names.front(), "c1");
    EXPECT_EQ(names.back(), "new");

    store.Add("newer=1; Path=/", "h", "/", later); // nothing expired: the oldest, c1, goes
    names = Names(store.CookieHeader("h", "/", later));
    ASSERT_EQ(names.size(), 50u);
    EXPECT_EQ(names.front(), "c2");
    EXPECT_EQ(names.back(), "newer");

    store.Add("c2=again; Path=/", "h", "/", later); // replacing makes no room and takes none
    EXPECT_EQ(Names(store.CookieHeader("h", "/", later)).size(), 50u);
}

// 60 domains of 50 cookies reach the store's total of 3000. The late cookie comes from a domain
// that has none yet, so its refusal is due to the total and not to the domain's own limit.
TEST(CookieStoreTest, FullStoreRefusesNewCookiesButTakesReplacements) {
    CookieStore store;
    for (int domain = 0; domain < 60; ++domain)
        for (int i = 0; i < 50; ++i)
            store.Add(Named(i) + "=v; Path=/", Numbered("d", domain, ".example"), "/", kNow);
    store.Add("late=1; Path=/", "d60.example", "/", kNow);
    EXPECT_EQ(store.CookieHeader("d60.example", "/", kNow), "");
    store.Add("c0=new; Path=/", "d0.example", "/", kNow);
    // Just the first pair is compared; c0 is still in front because a replacement keeps its place.
    EXPECT_EQ(store.CookieHeader("d0.example", "/", kNow).substr(0, 7), "c0=new;");
    store.Add("c0=; Path=/; Max-Age=0", "d1.example", "/", kNow); // a deletion makes room
    store.Add("late=1; Path=/", "d60.example", "/", kNow);
    EXPECT_EQ(store.CookieHeader("d60.example", "/", kNow), "late=1");
}

// The bound covers the sum of the four parts: 1 + 4189 + 1 + 4001 is 8192 and is kept, and one
// byte more in either the value or the path is refused.
TEST(CookieStoreTest, CookieSizeBound) {
    struct SizeCase {
        const char* name;
        std::size_t valueLength;
        std::size_t pathLength;
        bool kept;
    };
    // Stored bytes: name "n", value, domain "h" and path.
    const SizeCase cases[] = {
        {"name and value of the RFC's 4096 bytes", 4095, 1, true},
        {"8192 bytes in all", 4189, 4001, true},
        {"one byte more in the value", 4190, 4001, false},
        {"one byte more in the path", 4189, 4002, false},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The slash counts towards the length. The same path is used for the request, so an empty
        // header means a refused cookie, not a path that failed to match.
        const std::string path = std::string(1, '/').append(c.pathLength - 1, 'p');
        CookieStore store;
        store.Add("n=" + std::string(c.valueLength, 'v') + "; Path=" + path, "h", "/", kNow);
        EXPECT_EQ(store.CookieHeader("h", path, kNow).empty(), !c.kept);
    }
}

// The deep pair takes 105 bytes and each c pair 1005 with its separator, so eight of them reach
// 8145. A ninth would pass 8182 and is left out, but the small one adds 9 and ends at 8154: a pair
// that does not fit is skipped without ending the search.
TEST(CookieStoreTest, CookieHeaderStaysWithinItsBoundInPriorityOrder) {
    CookieStore store;
    store.Add("deep=" + std::string(100, 'd') + "; Path=/dir", "h", "/", kNow);
    for (int i = 0; i < 20; ++i)
        store.Add(Named(i) + "=" + std::string(1000, 'v') + "; Path=/", "h", "/", kNow);
    store.Add("small=1; Path=/", "h", "/", kNow);
    const std::string header = store.CookieHeader("h", "/dir/x", kNow);
    EXPECT_LE(header.size(), 8182u);
    const std::vector<std::string> names = Names(header);
    // The longer path first, then as many of the older ones as fit, and the small one still fits.
    const std::vector<std::string> expected = {"deep", "c0", "c1", "c2", "c3",
                                               "c4",   "c5", "c6", "c7", "small"};
    EXPECT_EQ(names, expected);
}

// A server answering with cookie after cookie: the store keeps to its bounds, and each cookie is found by
// its key instead of by a search through every cookie held.
TEST(CookieStoreTest, EndlessCookiesKeepTheStoreSmall) {
    CookieStore store;
    const std::size_t before = HeapInUse();
    // The names all differ, so nothing is replaced: each cookie after the 50th pushes out the
    // oldest.
    for (int i = 0; i < 20000; ++i)
        store.Add(Named(i) + "=v; Path=/", "one.example", "/", kNow);
    // The total runs out before any of these 100 domains reaches 50: with 2950 places left, they
    // get 29 or 30 cookies each, and later ones are refused.
    for (int i = 0; i < 20000; ++i)
        store.Add(Named(i) + "=" + std::string(50, 'v') + "; Path=/", Numbered("d", i % 100, ".example"), "/",
                  kNow);
    // The limit is 2 MiB, measured as growth since before the first cookie.
    EXPECT_LT(HeapInUse() - before, 2u << 20) << "bytes held by the store";
    EXPECT_EQ(Names(store.CookieHeader("one.example", "/", kNow)).size(), 50u);
    std::size_t held = 0;
    for (int domain = 0; domain < 100; ++domain)
        held += Names(store.CookieHeader(Numbered("d", domain, ".example"), "/", kNow)).size();
    // The first domain keeps its 50 cookies, which leaves the others 2950 of the 3000 places.
    EXPECT_EQ(held, 3000u - 50u);
}

} // namespace
