/*
 * Checks a run log that holds its lines in memory and writes them, on a flush or once too many are
 * held, to a file named after the log's kind and the run's start time. Each test works in a
 * temporary folder and passes the same fixed start time, so the file names are known beforehand.
 * File() stays empty until something has really been written, which the tests use to tell held
 * lines from written ones. Name clashes, removal of old logs, unusable folders and concurrent
 * writers are covered too.
 */
#include "core/log/run_log.h"

#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Appears in file names as "20250614-093005". Sharing it between logs is what provokes the name
// clash tested below.
const LocalTime kStarted{2025, 6, 14, 9, 30, 5};

// Binary mode keeps line ends as they are on disk, so a stray CR would show up in a comparison. A
// file that can't be opened reads as an empty string.
std::string Read(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// The temporary stream is closed at the end of the statement, so the file is complete on return.
// The folder has to exist already; a failure here goes unreported.
void Touch(const fs::path& path) {
    std::ofstream(path, std::ios::binary) << "old\n";
}

// A set makes the comparison independent of the order in which the directory is listed. Subfolders
// are named as well, but not entered.
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(RunLogTest, LinesReachTheFileOnlyWhenFlushedEachOneLineWithItsTime) {
    testsupport::TemporaryFolder temp("run-log");
    const fs::path folder = temp.Path() / "Valdera QX" / "Logs"; // made by the first flush
    RunLog log(folder, kInstallLogKind, kStarted);
    log.Line("pasta C:\\Valdera QX 1.0h, pacote Cliente3.zip");
    // Line breaks and tabs each become one space so that an entry can't spread over several lines.
    // The final "\r" is replaced too, which is why the pattern below ends in a space before the
    // newline.
    log.Line("two\nlines\tin one\r");
    EXPECT_TRUE(log.File().empty()) << "nothing is written before a flush";
    EXPECT_FALSE(fs::exists(folder));

    log.Flush();
    ASSERT_EQ(log.File(), folder / "instalacao-20250614-093005.log");
    const std::string text = Read(log.File());
    // The elapsed milliseconds vary, so only their form is matched: padding, digits, " ms" and two
    // spaces. regex_match has to cover the whole text, so a third line or an extra line end would
    // fail.
    EXPECT_TRUE(std::regex_match(
        text, std::regex(" *[0-9]+ ms  pasta C:\\\\Valdera QX 1\\.0h, pacote Cliente3\\.zip\n"
                         " *[0-9]+ ms  two lines in one \n")))
        << text;

    // Text beyond ASCII has to pass through untouched by the replacement of control characters:
    // "ã" is expected as its two UTF-8 bytes, C3 A3.
    log.Line("Versão");
    log.Flush();
    log.Flush(); // nothing more held: nothing more written
    const std::string after = Read(log.File());
    EXPECT_EQ(after.substr(0, text.size()), text) << "later flushes append";
    EXPECT_TRUE(after.ends_with(" ms  Vers\xC3\xA3o\n")) << after;
}

TEST(RunLogTest, RunsBegunInTheSameSecondGetLogsOfTheirOwn) {
    testsupport::TemporaryFolder temp("run-log");
    RunLog first(temp.Path(), kInstallLogKind, kStarted);
    RunLog second(temp.Path(), kInstallLogKind, kStarted);
    // All three logs are constructed before a file exists, so looking for a free name in the
    // constructor would find no clash. The second install log gets "-2" when it is written; the
    // uninstall log has another prefix and needs no number.
    RunLog uninstall(temp.Path(), kUninstallLogKind, kStarted);
    for (RunLog* log : {&first, &second, &uninstall}) {
        log->Line("x");
        log->Flush();
    }
    EXPECT_EQ(first.File().filename(), "instalacao-20250614-093005.log");
    EXPECT_EQ(second.File().filename(), "instalacao-20250614-093005-2.log");
    EXPECT_EQ(uninstall.File().filename(), "desinstalacao-20250614-093005.log");
}

TEST(RunLogTest, KeepsTheNewestLogsOfItsKindAndNothingElseIsTouched) {
    testsupport::TemporaryFolder temp("run-log");
    const fs::path& folder = temp.Path();
    // Eleven earlier runs over two days (two in one second), out of name order on the disk.
    const std::vector<std::string> earlier = {
        "instalacao-20250613-235959.log", "instalacao-20250614-000000.log",
        "instalacao-20250612-120000.log", "instalacao-20250614-080000-3.log",
        "instalacao-20250614-080000.log", "instalacao-20250614-080000-2.log",
        "instalacao-20241231-235959.log", "instalacao-20250101-000000.log",
        "instalacao-20250614-090000.log", "instalacao-20250614-093000.log",
        "instalacao-20250614-093004.log",
    };
    // These files are created within moments of each other and out of order, so their age has to
    // be taken from the name, not from the time on disk.
    for (const std::string& name : earlier)
        Touch(folder / name);
    // Not logs of this kind, or not of a name a run gives: never removed.
    const std::vector<std::string> others = {
        "desinstalacao-20200101-000000.log", "instalacao-2025061-093000.log",
        "instalacao-20250614-093000.txt",    "instalacao-20250614-093000-1.log",
        "instalacao-20250614-093000-x.log",  "notas.txt",
    };
    // These are near misses: another kind, a date one digit short, another extension, and the
    // suffixes "-1" and "-x". Numbering starts at "-2", so "-1" is not a name a run gives.
    for (const std::string& name : others)
        Touch(folder / name);
    // By its name this would be the oldest entry, so it would be the first removed if folders were
    // not told apart from files.
    fs::create_directory(folder / "instalacao-19990101-000000.log"); // a folder, not a log

    // Eleven earlier logs and this run's own make twelve. Ten are kept, so the two oldest,
    // 20241231-235959 and 20250101-000000, have to go.
    RunLog log(folder, kInstallLogKind, kStarted);
    log.Line("x");
    log.Flush();

    std::set<std::string> expected(others.begin(), others.end());
    expected.insert("instalacao-19990101-000000.log");
    // The run's own and the nine newest before it.
    for (const char* name : {"instalacao-20250614-093005.log", "instalacao-20250614-093004.log",
                             "instalacao-20250614-093000.log", "instalacao-20250614-090000.log",
                             "instalacao-20250614-080000-3.log", "instalacao-20250614-080000-2.log",
                             "instalacao-20250614-080000.log", "instalacao-20250614-000000.log",
                             "instalacao-20250613-235959.log", "instalacao-20250612-120000.log"})
        expected.insert(name);
    EXPECT_EQ(Names(folder), expected);
    // Ties the list above to the constant: whoever changes the limit has to rewrite the expected
    // names too.
    EXPECT_EQ(RunLog::kKeptLogs, 10u);
}

TEST(RunLogTest, ALogThatCannotBeWrittenIsLostQuietly) {
    testsupport::TemporaryFolder temp("run-log");
    Touch(temp.Path() / "file");
    // Neither folder can be made: one would lie below a regular file and the other is an empty
    // path. The second flush shows that a log which has already failed can still be used without
    // throwing.
    for (const fs::path& folder : {temp.Path() / "file" / "Logs", fs::path()}) {
        RunLog log(folder, kInstallLogKind, kStarted);
        log.Line("lost");
        log.Flush();
        log.Line("lost too");
        log.Flush();
        EXPECT_TRUE(log.File().empty()) << folder;
    }
    EXPECT_EQ(Names(temp.Path()), std::set<std::string>{"file"});
}

TEST(RunLogTest, ALogTooLongToHoldIsWrittenBeforeTheNextFlush) {
    testsupport::TemporaryFolder temp("run-log");
    RunLog log(temp.Path(), kInstallLogKind, kStarted);
    const std::string entry(1000, 'e');
    std::size_t lines = 0;
    // An entry takes more than its 1000 characters once the time is added, so twice the threshold
    // is ample. The bound ends the loop if the log never writes by itself, and the assertion below
    // then fails instead of the test hanging.
    while (log.File().empty() && lines < 2 * RunLog::kFlushThreshold / entry.size()) {
        log.Line(entry);
        ++lines;
    }
    ASSERT_FALSE(log.File().empty()) << "held past the threshold, the lines are written";
    const std::string text = Read(log.File());
    // The line that set off the write must be in the file with the earlier ones, so the counts
    // have to agree exactly.
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), lines);
    EXPECT_GE(text.size(), RunLog::kFlushThreshold);
}

TEST(RunLogTest, LinesFromSeveralThreadsStayWhole) {
    testsupport::TemporaryFolder temp("run-log");
    RunLog log(temp.Path(), kInstallLogKind, kStarted);
    constexpr int kThreads = 4;
    constexpr int kLines = 2000;
    {
        // The inner scope matters: destroying the vector joins the threads, so all lines have been
        // handed over before the flush. Each lambda copies t, since the loop goes on changing it
        // while the threads run.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&log, t] {
                for (int i = 0; i < kLines; ++i)
                    log.Line("thread " + std::to_string(t) + " line " + std::to_string(i));
            });
    }
    log.Flush();
    std::ifstream file(log.File());
    int count = 0;
    const std::regex line(" *[0-9]+ ms  thread [0-9] line [0-9]+");
    for (std::string text; std::getline(file, text); ++count)
        ASSERT_TRUE(std::regex_match(text, line)) << text;
    // 4 threads with 2000 lines each give 8000. The pattern above catches lines mixed into each
    // other, and this count catches lost ones.
    EXPECT_EQ(count, kThreads * kLines);
}

#ifndef _WIN32
// On Windows the same rule holds for junctions; Wine shows a Unix link as one (tests/app keep to the
// program's own runs there).
TEST(RunLogTest, NothingIsWrittenThroughALinkInPlaceOfTheFolder) {
    testsupport::TemporaryFolder temp("run-log");
    fs::create_directory(temp.Path() / "elsewhere");
    Touch(temp.Path() / "elsewhere" / "instalacao-20000101-000000.log");
    // The log's folder name exists but leads elsewhere. The log has to give up as with an unusable
    // folder, leaving the link's target with just the file it had.
    fs::create_directory_symlink(temp.Path() / "elsewhere", temp.Path() / "Logs");
    RunLog log(temp.Path() / "Logs", kInstallLogKind, kStarted);
    log.Line("x");
    log.Flush();
    EXPECT_TRUE(log.File().empty());
    EXPECT_EQ(Names(temp.Path() / "elsewhere"), std::set<std::string>{"instalacao-20000101-000000.log"});
}
#endif

} // namespace
