#include "install/zip/zip_file.h"

#include "base/text.h"
#include "install/zip/dos_date_time.h"
#include "install/zip/zip_directory.h"
#include "install/zip/zip_entry_data.h"
#include "install/zip/zip_file_writer.h"
#include "install/zip/zip_format.h"
#include "install/zip/zip_fs.h"
#include "install/zip/zip_layout.h"
#include "install/zip/zip_limits.h"
#include "install/zip/zip_names.h"
#include "install/zip/zip_report_queue.h"
#include "install/zip/zip_room.h"

#include <exception>
#include <memory>

namespace {

// Where the entry `name` goes below the target: the folders and file its name leads to, each spelled as
// it was first met (names differing only in case share one place, as on Windows).
zip::Place PlaceOf(const std::string& name, const std::filesystem::path& destination, bool isFolder,
                   zip::FirstSpellings& spellings) {
    const std::vector<std::string> parts = spellings.Spell(zip::NameParts(name));
    if (parts.empty() && !isFolder) throw zip::NamesTheTarget(name);
    if (parts.size() - (isFolder ? 0 : 1) > zip::kMaxFolderDepth) throw zip::TooDeep(name);
    zip::Place place{destination, {}, {}};
    for (const std::string& part : parts)
        place.folders.push_back(FromUtf8(part));
    if (!isFolder) {
        place.name = std::move(place.folders.back());
        place.folders.pop_back();
    }
    return place;
}

} // namespace

void TZipFile::ExtractZipFile(const std::filesystem::path& zipFileName, const std::filesystem::path& path,
                              const TZipProgressEvent& progress) {
    const auto source = zip::OpenArchive(zipFileName);
    ExtractZipFile(*source, path, progress);
}

void TZipFile::ExtractZipFile(zip::ZipSource& archive, const std::filesystem::path& path,
                              const TZipProgressEvent& progress, const std::function<void()>& keepServed,
                              zip::CreationLog* log) {
    zip::SystemFileSystem files;
    TZipFile reader(archive);
    reader.ExtractAll(files, path, progress, keepServed, log);
}

void TZipFile::ExtractZipFile(zip::ZipSource& archive, zip::SystemHandle target,
                              const std::filesystem::path& path, const TZipProgressEvent& progress,
                              const std::function<void()>& keepServed, zip::CreationLog* log) {
    zip::SystemFileSystem files(target);
    TZipFile reader(archive);
    reader.ExtractAll(files, path, progress, keepServed, log);
}

void TZipFile::ExtractZipFile(zip::ZipSource& archive, zip::FileSystem& files,
                              const std::filesystem::path& path, const TZipProgressEvent& progress) {
    TZipFile reader(archive);
    reader.ExtractAll(files, path, progress, {}, nullptr);
}

void TZipFile::CheckRoom(zip::ZipSource& archive, const std::filesystem::path& path) {
    zip::SystemFileSystem files;
    TZipFile reader(archive);
    const zip::CentralDirectory directory = zip::ReadCentralDirectory(reader.archive_);
    zip::CheckRoom(directory.entries, path, files, files.FreeSpace(zip::kNoHandle, path));
}

void TZipFile::ExtractZipData(std::span<const std::uint8_t> archive, const std::filesystem::path& path,
                              const TZipProgressEvent& progress) {
    zip::MemoryZipSource source(archive);
    ExtractZipFile(source, path, progress);
}

void TZipFile::ExtractAll(zip::FileSystem& files, const std::filesystem::path& target,
                          const TZipProgressEvent& progress, const std::function<void()>& keepServed,
                          zip::CreationLog* log) {
    const zip::CentralDirectory directory = zip::ReadCentralDirectory(archive_);
    zip::CheckLayout(archive_, directory, keepServed);
    zip::TargetFolder folder(files, target);
    // The sizes are declared, not known, but extracting can never write more than they say.
    zip::CheckRoom(directory.entries, target, files, folder.FreeSpace());
    zip::FileWriter writer(folder, keepServed, log);
    zip::ReportQueue reports(writer, [&](const zip::ReportedEntry& entry, std::int64_t position) {
        progress(*this, entry.fileName, entry.header, position);
    });
    try {
        ExtractEntries(directory.entries, target, writer, progress ? &reports : nullptr, keepServed);
        writer.Finish();
        reports.DeliverAll();
    } catch (...) {
        // A failure of the file work happened at an earlier or the same entry: it is the one to report.
        std::exception_ptr failure = std::current_exception();
        try {
            writer.Abandon();
        } catch (...) {
            failure = std::current_exception();
        }
        // What was written before the failure is still reported, so the reports do not depend on how
        // far the writer had got when the failure was seen.
        if (progress) reports.DeliverDone();
        // Corrupted data is not installed: its file goes, earlier entries stay. Its reports came first,
        // while the file they name still held the data.
        writer.DiscardCorrupted();
        std::rethrow_exception(failure);
    }
}

void TZipFile::ExtractEntries(const std::vector<TZipHeader>& entries, const std::filesystem::path& target,
                              zip::FileWriter& writer, zip::ReportQueue* reports,
                              const std::function<void()>& keepServed) {
    const bool utf8Names = zip::AllNamesUtf8(entries);
    zip::EntryDecoder decoder;
    zip::FirstSpellings spellings;

    const auto serve = [&] {
        if (keepServed) keepServed();
    };
    for (const TZipHeader& entry : entries) {
        writer.Check();
        const zip::LocalHeader local = zip::ReadLocalHeader(archive_, entry.LocalHeaderOffset);
        serve();
        if (entry.CompressionMethod != zip::kMethodStored &&
            entry.CompressionMethod != zip::kMethodDeflated) {
            throw EZipError(zip::kItemNotFound);
        }

        // The local header gives the same name: CheckLayout saw to it.
        const std::string name = zip::EntryName(entry.ExtraField, entry.FileName, utf8Names);
        const std::filesystem::path destination = zip::DestinationPath(target, name);
        const bool isFolder = zip::IsFolderPath(destination);
        const zip::Place place = PlaceOf(name, destination, isFolder, spellings);
        if (isFolder) {
            writer.CreateFolders(place);
            continue;
        }

        writer.Open(place, entry.UncompressedSize); // creates the missing folders first
        // A report of position P waits for the entry's file and its first P bytes.
        const zip::FileWriter::Progress opened = writer.Queued();
        const auto reported =
            reports != nullptr
                ? std::make_shared<const zip::ReportedEntry>(zip::ReportedEntry{destination, local.header})
                : nullptr;
        auto report = [&](std::int64_t position) {
            serve();
            if (reports == nullptr) return;
            reports->Add(reported, position,
                         {opened.jobs, opened.bytes + static_cast<std::uint64_t>(position)});
        };
        const zip::EntryData data{local.dataOffset, entry.CompressedSize, entry.UncompressedSize,
                                  entry.CompressionMethod};
        decoder.Decode(archive_, data, writer, report);
        std::optional<std::uint8_t> attributes;
        if ((entry.MadeByVersion >> 8) == zip::kHostMsDos) {
            attributes = static_cast<std::uint8_t>(entry.ExternalAttributes & 0xFF);
        }
        writer.Close({entry.CRC32, destination}, zip::DecodeDosDateTime(local.header.ModifiedDateTime),
                     attributes);
        // The last report waits for the close too: a close can still fail.
        if (reports != nullptr) reports->Add(reported, entry.UncompressedSize, writer.Queued());
    }
}
