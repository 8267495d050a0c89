// valdera-fetch [--check URL] [--events] [--cacert FILE] [-v] URL FILE
// Runs the installer's HTTP client with the installer's settings: optionally the server check (a text
// GET, then Disconnect), then the download of URL into FILE (created or emptied), asking for the rest
// after a dropped or stalled connection, and a large package over several connections, as the installer
// does (each wait reported on standard error). URLs may be http or https; --cacert names a PEM file of
// roots trusted besides the system's (native builds only; on Windows the root goes into the system's
// store). -v writes on standard error the lines the installer's run log gets from the client (http_log.h):
// each request and answer and, over several connections, each connection's parts and answers. Exit code 0
// on success; 1 with "<exception class>: <message>" on standard error on failure; 2 for
// bad usage.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/log_sink.h"
#include "base/text.h"
#include "core/file/file_stream.h"
#include "core/http/http_client.h"
#include "core/http/http_errors.h"
#include "core/http/http_log.h"
#include "core/http/resuming_download.h"

namespace {

int Usage() {
    std::fputs("usage: valdera-fetch [--check URL] [--events] [--cacert FILE] [-v] URL FILE\n", stderr);
    return 2;
}

// The run log's lines, each on a line of standard error as it comes.
class StandardErrorLog final : public LogSink {
public:
    void Line(std::string_view text) noexcept override {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    }
};

void PrintEvents(TIdHTTP& http) {
    auto mode = [](TWorkMode m) { return m == wmRead ? "read" : "write"; };
    http.OnWorkBegin = [mode](TIdHTTP&, TWorkMode m, std::int64_t max) {
        std::printf("begin %s %lld\n", mode(m), static_cast<long long>(max));
    };
    http.OnWork = [mode](TIdHTTP&, TWorkMode m, std::int64_t count) {
        std::printf("work %s %lld\n", mode(m), static_cast<long long>(count));
    };
    http.OnWorkEnd = [mode](TIdHTTP&, TWorkMode m) { std::printf("end %s\n", mode(m)); };
}

int Fail(const char* className, const char* message) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", className, message);
    return 1;
}

// Arguments: URLs as bytes (plain ASCII on the wire), the file as a path in the system's own encoding.
int Run(const std::vector<std::string>& args, const std::filesystem::path& file) {
    std::string checkUrl, url, rootCertFile;
    bool events = false, verbose = false;
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        if (args[i] == "--check" && i + 1 < args.size())
            checkUrl = args[++i];
        else if (args[i] == "--events")
            events = true;
        else if (args[i] == "--cacert" && i + 1 < args.size())
            rootCertFile = args[++i];
        else if (args[i] == "-v")
            verbose = true;
        else
            break;
    }
    if (i + 2 != args.size()) return Usage();
    url = args[i];

    try {
        TIdHTTP http(ProgramHttpSettings());
        http.RootCertFile = rootCertFile;
        if (events) PrintEvents(http);
        StandardErrorLog standardError;
        HttpLog log(standardError);
        if (verbose) http.Observer = &log;
        if (!checkUrl.empty()) {
            log.SetPrefix("check: ");
            http.Get(checkUrl);
            http.Disconnect();
        }
        log.SetPrefix("download: ");
        TFileStream stream(file, FileOpenMode::CreateOrEmpty);
        ResumeSettings resume;
        bool told = false; // of the wait under way
        resume.onWaiting = [&told](int seconds) {
            if (!std::exchange(told, true))
                std::fprintf(stderr, "connection lost, trying again in %d s\n", seconds);
        };
        resume.onReconnecting = [&told] { told = false; };
        DownloadResuming(http, url, stream, resume);
    } catch (const EIdException& error) {
        return Fail(error.ClassName(), error.what());
    } catch (const EStreamError& error) {
        return Fail(error.ClassName(), error.what());
    } catch (const std::exception& error) {
        return Fail("Exception", error.what());
    }
    std::fflush(stdout);
    return 0;
}

} // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return Usage();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(ToAscii(argv[i]));
    return Run(args, std::filesystem::path(argv[argc - 1]));
}
#else
int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    return Run(std::vector<std::string>(argv + 1, argv + argc), std::filesystem::path(argv[argc - 1]));
}
#endif
