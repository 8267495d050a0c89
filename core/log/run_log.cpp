/*
 * Collects timestamped lines in memory and appends them to one file per run, pruning older files
 * of the same kind. Line fills held_; WriteHeld empties it, called by Flush (which the destructor
 * also uses) or by Line once enough is held. The first write goes through MakeFile, which takes a
 * free name from LogFileName and then calls RemoveOldLogs. ParseLogName reads those names back, so
 * the two name functions must change together. One mutex guards the buffer, the path and the
 * failure flag.
 */
#include "core/log/run_log.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// A second log begun in the same second as another gets a serial; past this many, the run goes unlogged
// rather than trying names without end.
constexpr int kMaxSerial = 100;

// "AAAAMMDD-HHMMSS" of a log's name, and its serial (1 without one); false for any other name.
bool ParseLogName(std::string_view name, std::string_view kind, std::string& stamp, int& serial) {
    constexpr std::string_view kExtension = ".log";
    constexpr std::size_t kStampLength = 15; // AAAAMMDD-HHMMSS
    // The length test comes first because it keeps the indexing in bounds: for "instalacao" the
    // shortest name is 10 + 1 + 15 + 4 = 30 characters. A "desinstalacao-..." name fails the
    // prefix test, so the two kinds never mix.
    if (name.size() < kind.size() + 1 + kStampLength + kExtension.size() || !name.starts_with(kind) ||
        name[kind.size()] != '-' || !name.ends_with(kExtension))
        return false;
    name.remove_prefix(kind.size() + 1);
    name.remove_suffix(kExtension.size());
    for (std::size_t i = 0; i < kStampLength; ++i) {
        const bool digit = name[i] >= '0' && name[i] <= '9';
        if (i == 8 ? name[i] != '-' : !digit) return false;
    }
    stamp.assign(name.substr(0, kStampLength));
    name.remove_prefix(kStampLength);
    serial = 1;
    if (name.empty()) return true;
    // What is left must be a dash and one to three digits, so the serial stays below 1000 and
    // cannot overflow.
    if (name.size() < 2 || name.size() > 4 || name[0] != '-') return false;
    serial = 0;
    for (const char c : name.substr(1)) {
        if (c < '0' || c > '9') return false;
        serial = serial * 10 + (c - '0');
    }
    // LogFileName writes no serial for the first log, so "-0" and "-1" are refused.
    return serial > 1;
}

} // namespace

LocalTime LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
#ifdef _WIN32
    localtime_s(&parts, &now);
#else
    localtime_r(&now, &parts);
#endif
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}

std::string LogFileName(std::string_view kind, const LocalTime& started, int serial) {
    char stamp[40];
    // Zero-padded fields of fixed width let RemoveOldLogs compare stamps as text and still get
    // time order.
    std::snprintf(stamp, sizeof stamp, "-%04d%02d%02d-%02d%02d%02d", started.year, started.month, started.day,
                  started.hour, started.minute, started.second);
    std::string name(kind);
    name += stamp;
    if (serial > 1) {
        name += '-';
        name += std::to_string(serial);
    }
    name += ".log";
    return name;
}

void RemoveOldLogs(const std::filesystem::path& folder, std::string_view kind, std::size_t kept) {
    struct Found {
        std::string stamp;
        int serial;
        std::filesystem::path path;
    };
    std::vector<Found> logs;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::u8string name = it->path().filename().u8string();
        Found found{{}, 1, it->path()};
        if (ParseLogName(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()), kind,
                         found.stamp, found.serial) &&
            it->is_regular_file(error))
            logs.push_back(std::move(found));
    }
    if (logs.size() <= kept) return;
    // The name's time is the computer's clock when the run began: the newest runs have the latest names.
    std::sort(logs.begin(), logs.end(), [](const Found& a, const Found& b) {
        // Serials compare as numbers: as text, "10" would sort before "2".
        return std::tie(a.stamp, a.serial) > std::tie(b.stamp, b.serial);
    });
    // With 12 logs found and 10 kept, indexes 10 and 11 go. A failed removal does not stop the
    // loop.
    for (std::size_t i = kept; i < logs.size(); ++i)
        std::filesystem::remove(logs[i].path, error);
}

RunLog::RunLog(std::filesystem::path folder, std::string kind, const LocalTime& started)
    : folder_(std::move(folder)), kind_(std::move(kind)), started_(started),
      start_(std::chrono::steady_clock::now()) {}

RunLog::~RunLog() {
    Flush();
}

std::int64_t RunLog::Elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_)
        .count();
}

void RunLog::Line(std::string_view text) noexcept {
    try {
        char time[32];
        std::snprintf(time, sizeof time, "%7lld ms  ", static_cast<long long>(Elapsed()));
        std::lock_guard lock(lock_);
        held_ += time;
        // Without the cast, a signed char would make UTF-8 bytes from 0x80 up negative, and
        // accented letters would turn into blanks.
        for (const char c : text)
            held_ += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
        held_ += '\n';
        anyLine_ = true;
        if (held_.size() >= kFlushThreshold) WriteHeld();
    } catch (...) {
        // Out of memory: the line is lost, the run goes on.
    }
}

void RunLog::Flush() noexcept {
    try {
        std::lock_guard lock(lock_);
        WriteHeld();
    } catch (...) {
    }
}

bool RunLog::HasLines() const {
    std::lock_guard lock(lock_);
    return anyLine_;
}

std::filesystem::path RunLog::File() const {
    std::lock_guard lock(lock_);
    return path_;
}

void RunLog::WriteHeld() {
    if (held_.empty()) return;
    if (path_.empty() && !MakeFile()) {
        // Dropping the lines keeps the buffer from growing through a run that has no file.
        held_.clear();
        return;
    }
    // A line that could not be written is not tried again: the disk that refused it will refuse it again.
    file_.Append(held_);
    held_.clear();
}

bool RunLog::MakeFile() {
    // The failure is remembered, so later flushes do not try the folder again.
    if (fileFailed_ || folder_.empty() || !runlog::PrepareFolder(folder_)) {
        fileFailed_ = true;
        return false;
    }
    for (int serial = 1; serial <= kMaxSerial; ++serial) {
        const std::filesystem::path path = folder_ / LogFileName(kind_, started_, serial);
        const runlog::Created created = file_.Create(path);
        if (created == runlog::Created::Exists) continue;
        if (created == runlog::Created::Failed) break;
        // The path is set before the pruning: should that throw, the next flush appends to this
        // file instead of making a second one. The new file already exists here, so it counts
        // among the logs kept.
        path_ = path;
        RemoveOldLogs(folder_, kind_, kKeptLogs);
        return true;
    }
    fileFailed_ = true;
    return false;
}
