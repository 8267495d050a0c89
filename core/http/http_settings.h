#pragma once

#include <cstdint>
#include <string>

// What the client puts in each request's header.
struct TIdHTTPRequest {
    std::string CacheControl; // "Cache-control", sent when not empty
    std::string UserAgent;    // "User-Agent", sent when not empty
    std::string Accept;       // "Accept", sent when not empty
};

// The client's settings as the installer uses them: the values its window sets when it is created, the
// values stored with the window and the component defaults for the rest. Time limits are in
// milliseconds; 0 waits without limit.
struct HttpSettings {
    int ConnectTimeout = 30000;
    int ReadTimeout = 30000;
    bool HandleRedirects = true;
    int RedirectMax = 15; // the redirect that reaches this count in a row ends the request
    bool AllowCookies = true;
    std::int64_t MaxBodySize = 0; // longest body written into a stream; 0: any length
    TIdHTTPRequest Request{
        "no-cache",
        "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:12.0) Gecko/20100101 Firefox/12.0",
        "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
    };
};

// The settings of the installer's HTTP client (shared with the command-line fetch tool): the values
// above, with MaxBodySize the largest package the build allows (VALDERA_MAX_PACKAGE_SIZE).
HttpSettings ProgramHttpSettings();
