// valdera-unzip [--progress] ARCHIVE FOLDER: extracts an archive with the installer's reader.
// --progress prints one line per progress report: "POSITION FILENAME".
#include "base/text.h"
#include "install/zip/zip_file.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Returns the process's exit code: 0 when extracted, 1 for an archive error, 2 for wrong
// arguments.
int Run(const std::vector<std::filesystem::path>& args) {
    std::size_t first = 0;
    bool progress = false;
    if (!args.empty() && args[0] == "--progress") {
        progress = true;
        first = 1;
    }
    // Cannot wrap below zero, as `first` is 1 only when there is an argument. "--progress a.zip
    // out" gives 3 - 1 = 2.
    if (args.size() - first != 2) {
        std::fputs("usage: valdera-unzip [--progress] ARCHIVE FOLDER\n", stderr);
        return 2;
    }
    TZipProgressEvent report;
    if (progress) {
        report = [](const TZipFile&, const std::filesystem::path& fileName, TZipHeader,
                    std::int64_t position) {
            std::printf("%lld %s\n", static_cast<long long>(position), Utf8(fileName).c_str());
        };
    }
    try {
        TZipFile::ExtractZipFile(args[first], args[first + 1], report);
    } catch (const EZipError& e) {
        // Progress lines still buffered go out before the error, which keeps their order when both
        // streams share a terminal.
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

} // namespace

#ifdef _WIN32
// Wide arguments keep path characters that the process's ANSI code page cannot hold.
int wmain(int argc, wchar_t** argv) {
    return Run(std::vector<std::filesystem::path>(argv + 1, argv + argc));
}
#else
int main(int argc, char** argv) {
    return Run(std::vector<std::filesystem::path>(argv + 1, argv + argc));
}
#endif
