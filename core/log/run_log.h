// The log of one run of the installer or of the uninstaller, for the player and for the publisher's support:
// "instalacao-AAAAMMDD-HHMMSS.log" (or "desinstalacao-...") in the log folder, by the local time the run
// began; UTF-8, one line per event, each beginning with the milliseconds since the run began.
//
// Lines are kept in memory and written when Flush is called, at the end of each phase and at exit, so that
// an event costs the window no disk write. The run's file is made by the first Flush, which also removes
// the oldest logs of its kind beyond the newest kKeptLogs. Nothing about the log fails the run: a log that
// cannot be written is lost, and the run goes on.
#pragma once

#include "base/log_sink.h"
#include "base/sync.h"
#include "core/log/log_file.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

inline constexpr char kInstallLogKind[] = "instalacao";
inline constexpr char kUninstallLogKind[] = "desinstalacao";

// A date and time on the computer's clock, as its owner reads it.
struct LocalTime {
    int year = 0;
    int month = 0; // 1 to 12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};
LocalTime LocalTimeNow();

// Where this user's logs go: "%LOCALAPPDATA%\Valdera QX\Logs" on Windows; empty where the system does not
// say (and natively, where no program keeps a log).
std::filesystem::path DefaultLogFolder();

class RunLog final : public LogSink {
public:
    // Logs kept of each kind, the run's own included: enough to go back over a few attempts of a player
    // who tried again and again, few enough that the folder stays small (a log is some kilobytes, a few
    // hundred with every extracted file named).
    static constexpr std::size_t kKeptLogs = 10;
    // Lines held in memory past this many bytes are written at once, whatever the phase: a run that logs
    // much (thousands of extracted files) keeps its memory small, and one write of this size is quick.
    static constexpr std::size_t kFlushThreshold = 256 * 1024;

    // `folder`: where the file goes (made when missing; empty: nowhere, the lines are dropped at Flush).
    // `kind`: the file name's first part, kInstallLogKind or kUninstallLogKind. The clock of the lines
    // starts now.
    RunLog(std::filesystem::path folder, std::string kind, const LocalTime& started = LocalTimeNow());
    // Writes what is still held.
    ~RunLog() override;
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    // Any thread. Characters below U+0020 become blanks, so that an event is always one line.
    void Line(std::string_view text) noexcept override;
    // Writes the lines held; the first call makes the file.
    void Flush() noexcept;

    // The run's file: its path once made, empty before and when it could not be made.
    std::filesystem::path File() const;
    // Whether any line was given.
    bool HasLines() const;
    // Milliseconds since the run began.
    std::int64_t Elapsed() const;

private:
    void WriteHeld(); // with lock_ held
    bool MakeFile();  // with lock_ held

    const std::filesystem::path folder_;
    const std::string kind_;
    const LocalTime started_;
    const std::chrono::steady_clock::time_point start_;
    mutable Mutex lock_;
    std::string held_;
    bool anyLine_ = false;
    runlog::LogFile file_;
    std::filesystem::path path_;
    bool fileFailed_ = false;
};

// The name of a log of `kind` begun at `started`, with `serial` > 1 for a second log begun within the
// same second ("instalacao-20250614-093000-2.log").
std::string LogFileName(std::string_view kind, const LocalTime& started, int serial = 1);

// Removes the logs of `kind` in `folder` beyond the newest `kept`, oldest first by the time in their names.
// Files of other names are left alone.
void RemoveOldLogs(const std::filesystem::path& folder, std::string_view kind, std::size_t kept);
