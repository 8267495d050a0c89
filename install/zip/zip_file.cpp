#include "install/zip/zip_file.h"

#include "install/zip/dos_date_time.h"
#include "install/zip/zip_directory.h"
#include "install/zip/zip_entry_data.h"
#include "install/zip/zip_file_writer.h"
#include "install/zip/zip_format.h"
#include "install/zip/zip_layout.h"
#include "install/zip/zip_names.h"

#include <algorithm>
#include <unordered_set>

namespace {

using PathText = std::filesystem::path::string_type;

// Every name is UTF-8 only when every entry says so; otherwise all are code page 437.
bool AllNamesUtf8(const std::vector<TZipHeader>& entries) {
    return std::all_of(entries.begin(), entries.end(),
                       [](const TZipHeader& h) { return (h.Flag & zip::kFlagUtf8) != 0; });
}

std::filesystem::path FolderOf(const std::filesystem::path& destination) {
    const PathText& text = destination.native();
    const auto last = text.find_last_of(std::filesystem::path::preferred_separator);
    return last == 0 || last == PathText::npos ? text.substr(0, 1) : text.substr(0, last);
}

} // namespace

void TZipFile::ExtractZipFile(const std::filesystem::path& zipFileName, const std::filesystem::path& path,
                              const TZipProgressEvent& progress) {
    const auto source = zip::OpenArchive(zipFileName);
    TZipFile reader(*source);
    reader.ExtractAll(path, progress);
}

void TZipFile::ExtractZipData(std::span<const std::uint8_t> archive, const std::filesystem::path& path,
                              const TZipProgressEvent& progress) {
    zip::MemoryZipSource source(archive);
    TZipFile reader(source);
    reader.ExtractAll(path, progress);
}

void TZipFile::ExtractAll(const std::filesystem::path& target, const TZipProgressEvent& progress) {
    const zip::CentralDirectory directory = zip::ReadCentralDirectory(archive_);
    zip::CheckEntriesApart(archive_, directory);
    zip::FileWriter writer;
    try {
        ExtractEntries(directory.entries, target, progress, writer);
        writer.Finish();
    } catch (...) {
        // A failure of the file work happened at an earlier or the same entry: it is the one to report.
        writer.Abandon();
        throw;
    }
}

void TZipFile::ExtractEntries(const std::vector<TZipHeader>& entries, const std::filesystem::path& target,
                              const TZipProgressEvent& progress, zip::FileWriter& writer) {
    const bool utf8Names = AllNamesUtf8(entries);
    zip::EntryDecoder decoder;
    std::unordered_set<PathText> createdFolders;
    zip::FirstSpellings spellings;

    for (const TZipHeader& entry : entries) {
        writer.Check();
        const zip::LocalHeader local = zip::ReadLocalHeader(archive_, entry.LocalHeaderOffset);
        if (entry.CompressionMethod != zip::kMethodStored &&
            entry.CompressionMethod != zip::kMethodDeflated) {
            throw EZipError(zip::kItemNotFound);
        }

        const auto unicodeName = zip::UnicodePathName(local.header.ExtraField, local.header.FileName);
        const std::string name = unicodeName ? *unicodeName
                                 : utf8Names ? zip::DecodeUtf8(entry.FileName)
                                             : zip::DecodeCp437(entry.FileName);
        const std::filesystem::path destination = zip::DestinationPath(target, name);
        const bool isFolder = zip::IsFolderPath(destination);
        // Names that differ only in case go where the first spelling went, as on Windows.
        std::string spelled;
        for (const std::string& part : spellings.Spell(zip::NameParts(name)))
            spelled += (spelled.empty() ? "" : "/") + part;
        const std::filesystem::path written =
            spelled.empty() ? destination : zip::DestinationPath(target, spelled + (isFolder ? "/" : ""));

        const std::filesystem::path folder = FolderOf(written);
        if (createdFolders.insert(folder.native()).second) writer.CreateFolders(folder);
        if (isFolder) continue;

        writer.Open(written);
        auto report = [&](std::int64_t position) {
            if (progress) progress(*this, destination, local.header, position);
        };
        const zip::EntryData data{local.dataOffset, entry.CompressedSize, entry.UncompressedSize,
                                  entry.CompressionMethod};
        if (decoder.Decode(archive_, data, writer, report) != entry.CRC32) {
            // Corrupted data is not installed: the entry's file goes, earlier entries stay.
            writer.Remove();
            writer.Finish();
            throw zip::CrcMismatch(destination);
        }
        report(entry.UncompressedSize);

        std::optional<std::uint8_t> attributes;
        if ((entry.MadeByVersion >> 8) == zip::kHostMsDos) {
            attributes = static_cast<std::uint8_t>(entry.ExternalAttributes & 0xFF);
        }
        writer.Close(zip::DecodeDosDateTime(local.header.ModifiedDateTime), attributes);
    }
}
