/*
 * Checks URL splitting, redirect resolution and the exact text of a GET request, without a server.
 * ParseUrl turns text into an HttpUrl; ResolveLocation combines such a URL with a redirect's
 * location and gives text again, which has to go back through ParseUrl before BuildGetRequest can
 * use it. The tests follow that path: parsing and its refusals first, then resolution, then the
 * two joined, and last the request bytes. Failures are expected as exceptions whose type tells an
 * unsupported scheme from a malformed URL or header.
 */
#include <gtest/gtest.h>

#include "core/http/http_errors.h"
#include "core/http/request.h"
#include "core/http/url.h"

using namespace http;

namespace {

// One URL and the parts expected from it. The host is held without user info, port or IPv6
// brackets, and the target is the path with its query, ready for the request line.
struct SplitCase {
    const char* url;
    Scheme scheme;
    const char* host;
    std::uint16_t port;
    const char* target;
};

TEST(HttpUrlTest, SplitsHostPortAndTarget) {
    const SplitCase cases[] = {
        {"http://example.com/", Scheme::Http, "example.com", 80, "/"},
        {"http://example.com", Scheme::Http, "example.com", 80, "/"},
        {"HTTP://Example.com:8080/a/b.zip?x=1&y", Scheme::Http, "Example.com", 8080, "/a/b.zip?x=1&y"},
        {"http://h/a%20b c#frag", Scheme::Http, "h", 80, "/a%20b c"}, // sent as written, no encoding added
        {"http://user:pw@h:81?q", Scheme::Http, "h", 81, "/?q"},
        {"https://example.com/Cliente.zip", Scheme::Https, "example.com", 443, "/Cliente.zip"},
        {"HTTPS://h:80", Scheme::Https, "h", 80, "/"},
        {"http://[::1]:8080/Cliente.zip", Scheme::Http, "::1", 8080, "/Cliente.zip"},
        {"https://[2001:db8::1]", Scheme::Https, "2001:db8::1", 443, "/"},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.url);
        const HttpUrl url = ParseUrl(c.url);
        EXPECT_EQ(url.scheme, c.scheme);
        EXPECT_EQ(url.host, c.host);
        EXPECT_EQ(url.port, c.port);
        EXPECT_EQ(url.target, c.target);
    }
}

// Two kinds of refusal are kept apart: a URL with a scheme other than http or https raises
// EIdUnknownProtocol, while a missing scheme, an empty host or a bad port raises EIdURIException.
TEST(HttpUrlTest, RefusesWhatItCannotFetch) {
    EXPECT_THROW(ParseUrl("ftp://example.com/"), EIdUnknownProtocol);
    EXPECT_THROW(ParseUrl("httpx://example.com/"), EIdUnknownProtocol);
    EXPECT_THROW(ParseUrl("example.com/"), EIdURIException);
    EXPECT_THROW(ParseUrl("http:///path"), EIdURIException);
    // A written port has to be a plain number from 1 to 65535, so 0, 65536 and "8x" are refused
    // and not wrapped, cut short or replaced by the default.
    EXPECT_THROW(ParseUrl("http://h:0/"), EIdURIException);
    EXPECT_THROW(ParseUrl("http://h:65536/"), EIdURIException);
    EXPECT_THROW(ParseUrl("http://h:8x/"), EIdURIException);
    // IPv6: a zone identifier names one of this machine's interfaces, which no server knows.
    for (const char* url : {"http://[fe80::1%25eth0]:80/", "http://[fe80::1%eth0]/", "http://[::1/",
                            "http://[::1]x/", "http://[]/", "http://[example.com]/", "http://[::1]:0/"}) {
        // The bracketed hosts fail for different reasons (zone, no closing bracket, text after the
        // bracket, empty, a name instead of an address, port 0), so the trace is needed to tell
        // which one got through.
        SCOPED_TRACE(url);
        EXPECT_THROW(ParseUrl(url), EIdURIException);
    }
}

TEST(HttpUrlTest, LocationIsResolvedAgainstTheCurrentUrl) {
    // With an https base, a location starting with "//" has to inherit https. A location with its
    // own scheme is returned as given, even when that changes https to http; ResolveLocation does
    // not refuse the change.
    const HttpUrl secure = ParseUrl("https://host/dir/file.zip");
    EXPECT_EQ(ResolveLocation(secure, "//other/x"), "https://other/x");
    EXPECT_EQ(ResolveLocation(secure, "next.zip"), "https://host/dir/next.zip");
    EXPECT_EQ(ResolveLocation(secure, "http://host/x"), "http://host/x");

    const HttpUrl current = ParseUrl("http://host:8080/dir/file.zip?v=1");
    // The less a location states, the more is taken from the current URL. "/root.zip" keeps host
    // and port 8080, "next.zip" also keeps "/dir/", and "?v=2" keeps the whole path and replaces
    // only the query. "//other:81/x" brings its own port, so 8080 must not carry over. Blanks
    // around the value are trimmed before it is resolved.
    const std::pair<const char*, const char*> cases[] = {
        {"http://other/x", "http://other/x"},          {"https://other/x", "https://other/x"},
        {"//other:81/x", "http://other:81/x"},         {"/root.zip", "http://host:8080/root.zip"},
        {"next.zip", "http://host:8080/dir/next.zip"}, {"?v=2", "http://host:8080/dir/file.zip?v=2"},
        {"  /spaced  ", "http://host:8080/spaced"},
    };
    for (const auto& [location, expected] : cases)
        EXPECT_EQ(ResolveLocation(current, location), expected);
}

// RFC 3986 section 5.4, whose base is already an http URL.
TEST(HttpUrlTest, LocationFollowsTheRfcExamples) {
    // A relative path replaces what follows the last slash of the base path, so "g" is joined to
    // "/b/c/" and "d;p?q" is dropped. Each ".." then takes one segment away: "../../g" gives "/g",
    // and a further ".." at the root has no effect. Dots inside a query or fragment are plain
    // text, and the fragment stays in the result.
    const HttpUrl base = ParseUrl("http://a/b/c/d;p?q");
    const std::pair<const char*, const char*> cases[] = {
        // 5.4.1 Normal examples
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        // 5.4.2 Abnormal examples
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"}, // the strict reading
    };
    // The location is quoted in the message because one of the rows is an empty string, which
    // would otherwise not be visible.
    for (const auto& [location, expected] : cases)
        EXPECT_EQ(ResolveLocation(base, location), expected) << "\"" << location << "\"";
}

TEST(HttpUrlTest, ResolvedLocationIsWhatTheClientRequests) {
    const HttpUrl current = ParseUrl("http://host:8080/dir/Cliente.zip");
    // In "/a/./b/../../c.zip?x=/../y#frag" the "." vanishes and the two ".." remove "b" and then
    // "a", leaving "/c.zip". The dots in the query stay. ResolveLocation keeps the fragment, and
    // it is ParseUrl that drops it, so the target is right only after both steps.
    const std::pair<const char*, const char*> cases[] = {
        {"../files/x.zip", "/files/x.zip"},
        {"/a/./b/../../c.zip?x=/../y#frag", "/c.zip?x=/../y"},
        {"//other/../x.zip", "/x.zip"},
        {"x.zip#only-here", "/dir/x.zip"},
    };
    for (const auto& [location, target] : cases)
        EXPECT_EQ(ParseUrl(ResolveLocation(current, location)).target, target) << location;
    // A ".." can't climb out of the path into the host: the authority stays "other:81".
    EXPECT_EQ(ParseUrl(ResolveLocation(current, "//other:81/../x.zip")).Authority(), "other:81");
}

TEST(HttpUrlTest, RequestBytesForEachPortWithAndWithoutCookies) {
    // The requests are compared whole, so header order, spelling and line ends are all fixed here.
    // A change to the program's Accept or User-Agent setting has to be made in the text below as
    // well.
    const TIdHTTPRequest request = ProgramHttpSettings().Request;
    const std::string tail =
        "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
        "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64; rv:12.0) Gecko/20100101 Firefox/12.0\r\n";
    // Empty cookie text must leave out the Cookie line altogether. The closing "\r\n" after the
    // tail is the blank line that ends the request head.
    EXPECT_EQ(BuildGetRequest(ParseUrl("http://valdera.example/"), request, ""),
              "GET / HTTP/1.1\r\nCache-control: no-cache\r\nHost: valdera.example\r\n" + tail + "\r\n");
    EXPECT_EQ(BuildGetRequest(ParseUrl("http://valdera.example:8080/Cliente.zip"), request, "a=1; b=2"),
              "GET /Cliente.zip HTTP/1.1\r\nCache-control: no-cache\r\nHost: valdera.example:8080\r\n" +
                  tail + "Cookie: a=1; b=2\r\n\r\n");
}

// "Host" names the port only when it is not the scheme's own.
TEST(HttpUrlTest, HostCarriesThePortOnlyWhenItIsNotTheSchemesDefault) {
    // What counts as default depends on the scheme: port 80 is left out for http but written for
    // https, and 443 the other way round. IPv6 hosts get back the brackets that ParseUrl removed,
    // with their letters' case unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"https://valdera.example/", "valdera.example"},
        {"https://valdera.example:443/", "valdera.example"},
        {"https://valdera.example:80/", "valdera.example:80"},
        {"http://valdera.example:443/", "valdera.example:443"},
        {"https://localhost:18454/", "localhost:18454"},
        {"http://[::1]:8080/", "[::1]:8080"},
        {"http://[2001:DB8::7]/", "[2001:DB8::7]"},
        {"https://[::ffff:127.0.0.1]:443/", "[::ffff:127.0.0.1]"},
    };
    for (const auto& [url, host] : cases) {
        const std::string request = BuildGetRequest(ParseUrl(url), ProgramHttpSettings().Request, "");
        // The line ends on both sides are part of the search, so "valdera.example" can't be
        // satisfied by a line that goes on with ":80".
        EXPECT_NE(request.find("\r\nHost: " + std::string(host) + "\r\n"), std::string::npos) << url;
        EXPECT_EQ(ParseUrl(url).ToString(), std::string(url).substr(0, 8) == "https://"
                                                ? "https://" + std::string(host) + "/"
                                                : "http://" + std::string(host) + "/");
    }
}

TEST(HttpUrlTest, AddedHeadersFollowTheFixedOnesInTheirOrder) {
    const TIdHTTPRequest request = ProgramHttpSettings().Request;
    const std::string request1 = BuildGetRequest(ParseUrl("https://h/Cliente.zip"), request, "sid=1",
                                                 {{"Range", "bytes=1000-"}, {"If-Range", "\"v1\""}});
    const std::string tail = "Cookie: sid=1\r\nRange: bytes=1000-\r\nIf-Range: \"v1\"\r\n\r\n";
    // This has to stop the test, since the unsigned subtraction in the next check would wrap
    // around if the request were shorter than the tail.
    ASSERT_GE(request1.size(), tail.size());
    EXPECT_EQ(request1.substr(request1.size() - tail.size()), tail);
    const std::string head = "GET /Cliente.zip HTTP/1.1\r\nCache-control: no-cache\r\nHost: h\r\n";
    EXPECT_EQ(request1.substr(0, head.size()), head);

    // A header that would not stay one line is the caller's error, and nothing is built.
    const RequestHeaders refused[] = {
        {{"Range", "bytes=0-\r\nX-Injected: 1"}},
        {{"Bad Name", "1"}},
        {{"", "1"}},
        {{"Range", "a\nb"}},
        {{"X", std::string(1, '\0')}},
    };
    // Each row breaks one rule: a CR LF or a lone LF in the value, a space in the name, an empty
    // name, and a zero byte in the value. The zero byte is built with a length because a plain
    // literal would end at it.
    for (const RequestHeaders& extra : refused)
        EXPECT_THROW(BuildGetRequest(ParseUrl("http://h/"), request, "", extra), EIdInvalidRequestHeader)
            << extra[0].name;
}

} // namespace
