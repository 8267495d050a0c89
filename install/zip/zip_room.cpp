#include "install/zip/zip_room.h"

#include "install/zip/zip_error.h"
#include "install/zip/zip_names.h"

#include <string>
#include <unordered_map>

namespace zip {

namespace {

struct File {
    std::filesystem::path destination;
    std::uint64_t size;
};

// The files the extraction leaves, by their folded path: a later entry of the same name replaces the file
// an earlier one wrote.
std::unordered_map<std::string, File> FilesWritten(const std::vector<TZipHeader>& entries,
                                                   const std::filesystem::path& target) {
    const bool utf8Names = AllNamesUtf8(entries);
    std::unordered_map<std::string, File> files;
    for (const TZipHeader& entry : entries) {
        const std::string name = EntryName(entry.ExtraField, entry.FileName, utf8Names);
        std::filesystem::path destination;
        try {
            destination = DestinationPath(target, name);
        } catch (const EZipError&) {
            // Refused when its turn comes, after the entries before it are extracted: it writes nothing.
            continue;
        }
        if (IsFolderPath(destination)) continue;
        std::string key;
        for (const std::string& part : NameParts(name))
            key += FoldedName(part) + "/";
        // The file keeps the spelling of its first entry, as the extraction writes it.
        const auto [place, added] = files.try_emplace(key, File{std::move(destination), 0});
        place->second.size = entry.UncompressedSize;
    }
    return files;
}

std::uint64_t Sum(const std::unordered_map<std::string, File>& files) {
    std::uint64_t total = 0;
    for (const auto& [key, file] : files)
        total += file.size;
    return total;
}

std::uint64_t LessReplaced(std::uint64_t total, const std::unordered_map<std::string, File>& written,
                           FileSystem& system) {
    std::uint64_t replaced = 0;
    for (const auto& [key, file] : written)
        replaced += system.FileSize(file.destination).value_or(0);
    return total > replaced ? total - replaced : 0;
}

} // namespace

std::uint64_t RoomNeeded(const std::vector<TZipHeader>& entries, const std::filesystem::path& target,
                         FileSystem& files) {
    const auto written = FilesWritten(entries, target);
    return LessReplaced(Sum(written), written, files);
}

void CheckRoom(const std::vector<TZipHeader>& entries, const std::filesystem::path& target, FileSystem& files,
               std::optional<std::uint64_t> available) {
    if (!available) return;
    const auto written = FilesWritten(entries, target);
    const std::uint64_t total = Sum(written);
    if (total <= *available) return;
    const std::uint64_t needed = LessReplaced(total, written, files);
    if (needed > *available) throw EZipNotEnoughSpace(target, needed, *available);
}

} // namespace zip
