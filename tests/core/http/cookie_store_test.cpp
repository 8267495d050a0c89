#include <gtest/gtest.h>

#include "core/http/cookie_store.h"

using namespace http;

namespace {

using Clock = CookieStore::Clock;

const Clock::time_point kNow = Clock::time_point(std::chrono::seconds(1'800'000'000)); // 2027-01-15

struct CookieCase {
    const char* name;
    const char* setCookie; // received from www.valdera.example for /dir/page
    const char* host;      // later request
    const char* path;
    const char* expected; // Cookie header value
};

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

TEST(CookieStoreTest, MatchingByDomainPathAndExpiry) {
    for (const CookieCase& c : kCases) {
        SCOPED_TRACE(c.name);
        CookieStore store;
        store.Add(c.setCookie, "www.valdera.example", "/dir/page", kNow);
        EXPECT_EQ(store.CookieHeader(c.host, c.path, kNow), c.expected);
    }
}

TEST(CookieStoreTest, ReplacesByNameDomainPathAndOrdersLongerPathsFirst) {
    CookieStore store;
    store.Add("a=1; Path=/", "h", "/", kNow);
    store.Add("b=2; Path=/dir", "h", "/", kNow);
    store.Add("c=3; Path=/", "h", "/", kNow);
    store.Add("a=4; Path=/", "h", "/", kNow);
    EXPECT_EQ(store.CookieHeader("h", "/dir/file?q", kNow), "b=2; a=4; c=3");
    store.Add("b=; Path=/dir; Max-Age=-1", "h", "/", kNow);
    EXPECT_EQ(store.CookieHeader("h", "/dir/file", kNow), "a=4; c=3");
}

TEST(CookieStoreTest, MaxAgeRunsOut) {
    CookieStore store;
    store.Add("a=1; Max-Age=60; Path=/", "h", "/", kNow);
    EXPECT_EQ(store.CookieHeader("h", "/", kNow + std::chrono::seconds(59)), "a=1");
    EXPECT_EQ(store.CookieHeader("h", "/", kNow + std::chrono::seconds(60)), "");
}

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
    EXPECT_TRUE(ParseCookieDate("Fri, 01 Jan 9999 00:00:00 GMT", parsed)); // clamped, not overflowing
}

} // namespace
