#pragma once

#include "install/zip/zip_error.h"
#include "install/zip/zip_fs.h"
#include "install/zip/zip_header.h"
#include "install/zip/zip_source.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

namespace zip {
class CreationLog;
class FileSystem;
class FileWriter;
class ReportQueue;
} // namespace zip
class TZipFile;

// A progress report: the reader, the destination path of the file being written, the entry's local
// header, and the entry's bytes produced so far.
using TZipProgressEvent = std::function<void(const TZipFile& Sender, const std::filesystem::path& FileName,
                                             TZipHeader Header, std::int64_t Position)>;

class TZipFile {
public:
    // Extracts every entry of the archive into the folder `path`, creating folders and replacing
    // files. Reports to `progress` (when set) once per block of up to 64 KiB taken in, with the bytes
    // produced before it is decoded, and once after each file's data. Throws EZipError; files written
    // before the failure stay. Reports come on the calling thread; the file work runs on a helper thread
    // and is complete when this returns or throws. A report comes once the file it names holds the
    // bytes it counts, so none comes for an entry whose file the system refused, or after it.
    static void ExtractZipFile(const std::filesystem::path& zipFileName, const std::filesystem::path& path,
                               const TZipProgressEvent& progress = {});

    // The same from an archive the caller has open: its bytes are read from `archive` alone, so that they
    // are the ones the caller checked.
    // `keepServed`, when set, runs on the calling thread often enough that a caller owning a window keeps
    // it served: after each local header read and each block taken in, whether or not a report is due
    // (a report waits for the file work, which can lag behind by a few files), and every few
    // milliseconds that it waits for the file work. It should return at once when nothing is due.
    // `log`, when set, is told of every folder and file before it is created (zip_creation_log.h).
    static void ExtractZipFile(zip::ZipSource& archive, const std::filesystem::path& path,
                               const TZipProgressEvent& progress = {},
                               const std::function<void()>& keepServed = {}, zip::CreationLog* log = nullptr);

    // The same into the folder `target` that the caller holds open (and keeps), `path` being its path for
    // the messages and its volume's room: nothing is reached through the path, so that a folder put in its
    // place since it was opened is not written into.
    static void ExtractZipFile(zip::ZipSource& archive, zip::SystemHandle target,
                               const std::filesystem::path& path, const TZipProgressEvent& progress = {},
                               const std::function<void()>& keepServed = {}, zip::CreationLog* log = nullptr);

    // The same into `files` instead of the system's file system: a file system held in memory
    // (zip_memory_fs.h) shows what the extraction would make, without writing anything.
    static void ExtractZipFile(zip::ZipSource& archive, zip::FileSystem& files,
                               const std::filesystem::path& path, const TZipProgressEvent& progress = {});

    // Raises EZipNotEnoughSpace when the archive's files would not fit into the existing folder `path` (the
    // files they replace counted as freed), before anything is written; the extraction checks the same.
    // Needs only the central directory. On Windows only, where the folder's free space is had by its path.
    static void CheckRoom(zip::ZipSource& archive, const std::filesystem::path& path);

    // The same from an archive held in memory.
    static void ExtractZipData(std::span<const std::uint8_t> archive, const std::filesystem::path& path,
                               const TZipProgressEvent& progress = {});

    TZipFile(const TZipFile&) = delete;
    TZipFile& operator=(const TZipFile&) = delete;

private:
    explicit TZipFile(zip::ZipSource& source) : archive_(source) {}
    void ExtractAll(zip::FileSystem& files, const std::filesystem::path& target,
                    const TZipProgressEvent& progress, const std::function<void()>& keepServed,
                    zip::CreationLog* log);
    void ExtractEntries(const std::vector<TZipHeader>& entries, const std::filesystem::path& target,
                        zip::FileWriter& writer, zip::ReportQueue* reports,
                        const std::function<void()>& keepServed);

    zip::ArchiveReader archive_;
};
