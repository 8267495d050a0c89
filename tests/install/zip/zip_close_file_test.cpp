// The extraction when the system reports a failure on closing a written file. This program links its own
// zip::CloseFileHandle in place of the reader's, which fails the close of every file named
// "fails-on-close.txt" (after really closing it), as a network share may when data it took cannot be
// stored after all.
#include "install/zip/zip_close_pool.h"
#include "install/zip/zip_file.h"
#include "install/zip/zip_fs.h"
#include "tests/install/zip/zip_writer.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace ziptest;

namespace {

constexpr const char* kFailingName = "fails-on-close.txt";

fs::path PathOf(zip::SystemHandle file) {
#ifdef _WIN32
    wchar_t path[MAX_PATH * 4]{};
    const DWORD length = ::GetFinalPathNameByHandleW(reinterpret_cast<HANDLE>(file), path, MAX_PATH * 4, 0);
    return length > 0 && length < MAX_PATH * 4 ? fs::path(path) : fs::path();
#else
    std::error_code error;
    return fs::read_symlink("/proc/self/fd/" + std::to_string(file), error);
#endif
}

int SystemIoError() {
#ifdef _WIN32
    return ERROR_UNEXP_NET_ERR;
#else
    return EIO;
#endif
}

Entry File(std::string name, std::string data) {
    Entry e;
    e.name = std::move(name);
    e.data = std::move(data);
    return e;
}

} // namespace

int zip::CloseFileHandle(SystemHandle file) {
    const bool fail = PathOf(file).filename() == kFailingName;
    const int error = CloseSystemFile(file);
    return fail ? SystemIoError() : error;
}

namespace {

struct Report {
    std::string name;
    std::int64_t position;
};

// The failing entry ends the extraction with the error of a failed write; the earlier entry is reported
// whole, the failing one never as finished, and nothing after it is reported. Entries written beside
// the close (at most the files the pool holds open) may stay, as a partly written file does; none
// further on is created.
TEST(ZipClose, AFailureOnClosingFailsThatEntryAndStopsTheExtraction) {
    const testsupport::TemporaryFolder folder("valdera-zip-close");
    const fs::path target = folder.Path() / "install";
    constexpr std::size_t kLater = 4 * zip::ClosePool::kMaxOpenFiles;
    std::vector<Entry> entries = {File("first.txt", "first"),
                                  File(std::string("sub/") + kFailingName, "data")};
    for (std::size_t i = 0; i < kLater; ++i)
        entries.push_back(File("later/" + std::to_string(i) + ".txt", "later"));
    const std::string zip = Build(entries);

    std::vector<Report> reports;
    std::string error;
    try {
        TZipFile::ExtractZipData({reinterpret_cast<const std::uint8_t*>(zip.data()), zip.size()}, target,
                                 [&](const TZipFile&, const fs::path& name, TZipHeader, std::int64_t p) {
                                     reports.push_back({name.filename().string(), p});
                                 });
    } catch (const EZipError& e) {
        error = e.what();
        EXPECT_NE(e.systemError(), 0);
    }

    EXPECT_EQ(error, "Stream write error");
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports[0].name, "first.txt");
    EXPECT_EQ(reports.back().name, reports.size() == 2 ? "first.txt" : kFailingName);
    for (std::size_t i = 2; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].name, kFailingName);
        EXPECT_EQ(reports[i].position, 0); // the block taken in, never the finished file
    }
    EXPECT_TRUE(fs::is_regular_file(target / "first.txt"));
    EXPECT_TRUE(fs::is_regular_file(target / "sub" / kFailingName));
    std::size_t created = 0;
    for (std::size_t i = 0; i < kLater; ++i)
        if (fs::exists(target / "later" / (std::to_string(i) + ".txt"))) ++created;
    EXPECT_LE(created, zip::ClosePool::kMaxOpenFiles + 1);
    EXPECT_FALSE(fs::exists(target / "later" / (std::to_string(kLater - 1) + ".txt")));
}

// The same archive without the failing name extracts whole: the pool closes every file.
TEST(ZipClose, EveryFileIsClosedAndReportedInOrder) {
    const testsupport::TemporaryFolder folder("valdera-zip-close-ok");
    const fs::path target = folder.Path() / "install";
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < 3 * zip::ClosePool::kMaxOpenFiles; ++i)
        entries.push_back(File("f/" + std::to_string(i) + ".txt", std::to_string(i)));
    entries.push_back(File("f/0.txt", "again")); // the same file once more, while it may still be closing
    const std::string zip = Build(entries);
    std::vector<std::string> finished;
    TZipFile::ExtractZipData({reinterpret_cast<const std::uint8_t*>(zip.data()), zip.size()}, target,
                             [&](const TZipFile&, const fs::path& name, TZipHeader h, std::int64_t p) {
                                 if (p == h.UncompressedSize) finished.push_back(name.filename().string());
                             });
    // One finished report per entry (none is empty, so the report before its block never counts), in
    // entry order.
    std::vector<std::string> expected;
    for (const Entry& e : entries)
        expected.push_back(fs::path(e.name).filename().string());
    EXPECT_EQ(finished, expected);
    EXPECT_EQ(std::filesystem::file_size(target / "f" / "0.txt"), 5u);
}

} // namespace
