/*
 * Checks how proxy settings written as text become one proxy to use or a direct connection. Three
 * sources are covered: Windows lists with their bypass list, the answer of a proxy script, and
 * environment variables with no_proxy. Each test walks a table of strings through one function and
 * compares the result, and the environment is passed in as a lookup function, so the process's
 * real variables play no part. The last test covers which hosts count as loopback.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "core/http/http_errors.h"
#include "core/http/proxy_rules.h"

using namespace http;

namespace {

// Puts no brackets around an IPv6 host, so "::1:3128" in the tables means host ::1 and port 3128.
// A missing proxy becomes "direct", which lets one string comparison cover both outcomes.
std::string Shown(const std::optional<ProxyServer>& proxy) {
    return proxy ? proxy->host + ":" + std::to_string(proxy->port) : "direct";
}

struct ListCase {
    const char* list;
    const char* forHttp;
    const char* forHttps;
};

// Windows' proxy lists as Internet Options and WinHTTP write them.
TEST(ProxyRulesTest, WindowsListGivesEachSchemeItsProxy) {
    // An entry without a scheme serves both schemes, but one that names the scheme wins even over
    // an earlier or later general one: "https=secure.lan:443;every.lan:8080" gives https the first
    // and http the second. With "http=web.lan:80" alone, https goes direct. A missing port means
    // 80, and an entry whose port is out of range, such as 99999, is passed over for the next.
    const ListCase cases[] = {
        {"proxy.lan:3128", "proxy.lan:3128", "proxy.lan:3128"},
        {"proxy.lan", "proxy.lan:80", "proxy.lan:80"},
        {"http://proxy.lan:8080/", "proxy.lan:8080", "proxy.lan:8080"},
        {"http=web.lan:80;https=secure.lan:443", "web.lan:80", "secure.lan:443"},
        {"HTTPS=secure.lan:443 HTTP=web.lan:81", "web.lan:81", "secure.lan:443"},
        {"http=web.lan:80", "web.lan:80", "direct"},
        {"https=secure.lan:443;every.lan:8080", "every.lan:8080", "secure.lan:443"},
        {"ftp=files.lan:21;socks=socks.lan:1080", "direct", "direct"},
        {"first.lan:1;second.lan:2", "first.lan:1", "first.lan:1"},
        {"[::1]:3128", "::1:3128", "::1:3128"},
        {"  ;;  ", "direct", "direct"},
        {"", "direct", "direct"},
        {"bad.lan:99999;good.lan:3128", "good.lan:3128", "good.lan:3128"},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(Shown(ProxyForScheme(c.list, Scheme::Http)), c.forHttp);
        EXPECT_EQ(Shown(ProxyForScheme(c.list, Scheme::Https)), c.forHttps);
    }
}

TEST(ProxyRulesTest, ScriptAnswerTakesItsFirstEntry) {
    // Later entries are no fallback: "DIRECT; PROXY a.lan:1" stays direct. A SOCKS entry also
    // gives direct here, while a socks5 URL in the environment is an error.
    const std::pair<const char*, const char*> cases[] = {
        {"PROXY proxy.lan:3128", "proxy.lan:3128"},
        {"PROXY a.lan:1; PROXY b.lan:2", "a.lan:1"},
        {"DIRECT", "direct"},
        {"DIRECT; PROXY a.lan:1", "direct"},
        {"PROXY a.lan:1; DIRECT", "a.lan:1"},
        {"127.0.0.1:3128", "127.0.0.1:3128"}, // WinHTTP's form of the same answer
        {"SOCKS s.lan:1080", "direct"},
        {"", "direct"},
    };
    for (const auto& [answer, expected] : cases) {
        SCOPED_TRACE(answer);
        EXPECT_EQ(Shown(ProxyFromScriptAnswer(answer)), expected);
    }
}

struct BypassCase {
    const char* list;
    const char* url;
    bool bypassed;
};

TEST(ProxyRulesTest, BypassListNamesHostsByNameWildcardSchemeAndPort) {
    const BypassCase cases[] = {
        {"<local>", "http://intranet/", true},
        {"<local>", "http://localhost:8080/", true},
        {"<local>", "http://downloads.example.com/", false},
        {"<local>", "http://127.0.0.1/", false},
        {"<local>", "http://[::1]/", false},
        {"*.example.com", "http://downloads.example.com/", true},
        {"*.example.com", "http://example.com/", false},
        {"example.com", "http://downloads.example.com/", false},
        {"EXAMPLE.com", "http://example.COM/", true},
        {"10.*", "http://10.1.2.3/", true},
        {"10.*", "http://110.1.2.3/", false},
        {"a.lan;b.lan <local>", "http://b.lan/", true},
        {"https://*.lan", "http://a.lan/", false},
        {"https://*.lan", "https://a.lan/", true},
        {"a.lan:8080", "http://a.lan:8080/", true},
        {"a.lan:8080", "http://a.lan/", false},
        {"*", "http://anything.at.all/", true},
        {"", "http://a.lan/", false},
    };
    for (const BypassCase& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " | " + c.url);
        EXPECT_EQ(BypassListNames(c.list, ParseUrl(c.url)), c.bypassed);
    }
}

struct EnvironmentCase {
    const char* name;
    std::map<std::string, std::string> variables;
    const char* url;
    const char* proxy;
};

TEST(ProxyRulesTest, EnvironmentIsReadAsCurlReadsIt) {
    // The lower-case name is read before the upper-case one, and the scheme's own variable before
    // all_proxy. A missing port means 1080 here, not the 80 of the Windows lists. HTTP_PROXY is
    // left out because CGI servers fill that name from a request's Proxy header.
    const EnvironmentCase cases[] = {
        {"http_proxy for http", {{"http_proxy", "http://p.lan:3128"}}, "http://a.lan/", "p.lan:3128"},
        {"HTTP_PROXY is never read", {{"HTTP_PROXY", "p.lan:3128"}}, "http://a.lan/", "direct"},
        {"http_proxy is not for https", {{"http_proxy", "p.lan:3128"}}, "https://a.lan/", "direct"},
        {"HTTPS_PROXY for https", {{"HTTPS_PROXY", "s.lan:3129"}}, "https://a.lan/", "s.lan:3129"},
        {"https_proxy before HTTPS_PROXY",
         {{"https_proxy", "lower.lan:1"}, {"HTTPS_PROXY", "upper.lan:2"}},
         "https://a.lan/",
         "lower.lan:1"},
        {"ALL_PROXY when the scheme has none", {{"ALL_PROXY", "all.lan:8"}}, "https://a.lan/", "all.lan:8"},
        {"the scheme's before all_proxy",
         {{"all_proxy", "all.lan:8"}, {"http_proxy", "web.lan:9"}},
         "http://a.lan/",
         "web.lan:9"},
        {"no port: 1080", {{"http_proxy", "p.lan"}}, "http://a.lan/", "p.lan:1080"},
        {"user information and path dropped",
         {{"http_proxy", "http://me:pw@p.lan:3128/"}},
         "http://a.lan/",
         "p.lan:3128"},
        {"IPv6 proxy", {{"http_proxy", "http://[::1]:3128"}}, "http://a.lan/", "::1:3128"},
        {"empty is unset", {{"http_proxy", ""}, {"all_proxy", "all.lan:8"}}, "http://a.lan/", "all.lan:8"},
        {"no_proxy names the host",
         {{"http_proxy", "p.lan:3128"}, {"no_proxy", "a.lan"}},
         "http://a.lan/",
         "direct"},
        {"NO_PROXY too", {{"http_proxy", "p.lan:3128"}, {"NO_PROXY", "*"}}, "http://a.lan/", "direct"},
        {"no_proxy of another host",
         {{"http_proxy", "p.lan:3128"}, {"no_proxy", "b.lan"}},
         "http://a.lan/",
         "p.lan:3128"},
    };
    for (const EnvironmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An unset variable gives nullopt but an empty one gives an empty string, so it is
        // ProxyFromEnvironment that must treat the two alike and go on to all_proxy.
        const auto variable = [&](const char* name) -> std::optional<std::string> {
            const auto found = c.variables.find(name);
            return found == c.variables.end() ? std::nullopt : std::optional(found->second);
        };
        EXPECT_EQ(Shown(ProxyFromEnvironment(ParseUrl(c.url), variable)), c.proxy);
    }
}

TEST(ProxyRulesTest, EnvironmentProxyTheClientCannotSpeakToIsRefused) {
    // An unsupported scheme, an empty host and port 0 each throw instead of quietly going direct,
    // which would bypass the proxy the user asked for.
    for (const char* proxy : {"socks5://s.lan:1080", "https://p.lan:443", "http://:3128", "p.lan:0"}) {
        SCOPED_TRACE(proxy);
        const auto variable = [&](const char* name) -> std::optional<std::string> {
            return std::string(name) == "http_proxy" ? std::optional<std::string>(proxy) : std::nullopt;
        };
        EXPECT_THROW(ProxyFromEnvironment(ParseUrl("http://a.lan/"), variable), EIdURIException);
    }
}

struct NoProxyCase {
    const char* list;
    const char* host;
    bool named;
};

TEST(ProxyRulesTest, NoProxyNamesDomainsAddressesAndRanges) {
    const NoProxyCase cases[] = {
        {"example.com", "example.com", true},
        {"example.com", "www.example.com", true},
        {".example.com", "www.example.com", true},
        {".example.com", "example.com", true},
        {"example.com", "notexample.com", false},
        {"ample.com", "www.example.com", false},
        {"example.com", "example.com.br", false},
        {"EXAMPLE.COM", "www.example.com.", true},
        {" a.lan , b.lan ", "b.lan", true},
        {"*", "anything", true},
        {"", "a.lan", false},
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.2", false},
        {"192.168.0.0/16", "192.168.44.3", true},
        {"192.168.0.0/16", "192.169.0.1", false},
        {"::1", "::1", true},
        {"[::1]", "::1", true},
        {"fd00::/8", "fd12:3456::1", true},
        {"fd00::/8", "fe80::1", false},
        {"10.0.0.0/8", "::1", false},
        {"127.0.0.1", "localhost", false},
    };
    for (const NoProxyCase& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " | " + c.host);
        EXPECT_EQ(NoProxyNames(c.list, c.host), c.named);
    }
}

TEST(ProxyRulesTest, LoopbackHostsAreThisComputer) {
    const std::pair<const char*, bool> cases[] = {
        {"localhost", true},
        {"LocalHost", true},
        {"127.0.0.1", true},
        {"127.255.0.9", true},
        {"::1", true},
        {"::2", false},
        {"128.0.0.1", false},
        {"localhost.example", false},
        {"downloads.test", false},
        {"::ffff:10.0.0.1", false},
    };
    for (const auto& [host, loopback] : cases)
        EXPECT_EQ(IsLoopbackHost(host), loopback) << host;
}

} // namespace
