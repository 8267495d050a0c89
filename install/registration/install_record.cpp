#include "install/registration/install_record.h"

#include "install/zip/zip_error.h"
#include "install/zip/zip_names.h"

#include <charconv>
#include <span>

namespace {

constexpr std::string_view kHeader = "valdera-install-record 1";
constexpr std::string_view kFileWord = "file ";
constexpr std::string_view kFolderWord = "folder ";

[[noreturn]] void Damaged(std::size_t lineNumber, const std::string& why) {
    throw ERecordDamaged("line " + std::to_string(lineNumber) + ": " + why);
}

// A name is taken only in the form the installation writes: relative, well-formed UTF-8, accepted by the
// extraction's own checks, and already reduced (no "." or ".." parts, no empty parts, no "\"), so that an
// edited record can name nothing outside the install folder and nothing by a second spelling.
void CheckName(std::size_t lineNumber, const std::string& name) {
    if (name.empty()) Damaged(lineNumber, "empty name");
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(name.data()),
                                              name.size());
    if (zip::DecodeUtf8(bytes) != name) Damaged(lineNumber, "name is not UTF-8");
    if (name.find('\\') != std::string::npos) Damaged(lineNumber, "name with a backslash");
    try {
        zip::DestinationPath(".", name);
    } catch (const EZipError& e) {
        Damaged(lineNumber, e.what());
    }
    std::string joined;
    for (const std::string& part : zip::NameParts(name))
        joined += (joined.empty() ? "" : "/") + part;
    if (joined != name) Damaged(lineNumber, "name not in its reduced form: " + name);
}

RecordEntry ParseLine(std::size_t lineNumber, std::string_view line) {
    RecordEntry entry;
    if (line.starts_with(kFolderWord)) {
        entry.folder = true;
        entry.name = line.substr(kFolderWord.size());
    } else if (line.starts_with(kFileWord)) {
        line.remove_prefix(kFileWord.size());
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) Damaged(lineNumber, "file without a size");
        const char* first = line.data();
        const char* last = line.data() + space;
        const auto [end, error] = std::from_chars(first, last, entry.size);
        if (error != std::errc() || end != last || space == 0) Damaged(lineNumber, "bad size");
        entry.name = line.substr(space + 1);
    } else {
        Damaged(lineNumber, "not an entry");
    }
    CheckName(lineNumber, entry.name);
    return entry;
}

} // namespace

bool InstallRecord::Add(const RecordEntry& entry) {
    const auto [at, added] = byKey_.try_emplace(zip::FoldedName(entry.name), entries_.size());
    if (added) {
        entries_.push_back(entry);
        return true;
    }
    RecordEntry& known = entries_[at->second];
    if (known.folder == entry.folder && known.size == entry.size) return false;
    // A file where a folder was, or the reverse: the later installation's word is the one that holds now.
    known.folder = entry.folder;
    known.size = entry.size;
    return true;
}

std::uint64_t InstallRecord::FileBytes() const {
    std::uint64_t total = 0;
    for (const RecordEntry& entry : entries_)
        if (!entry.folder) total += entry.size;
    return total;
}

std::string RecordHeader() {
    return std::string(kHeader) + "\n";
}

std::string RecordLine(const RecordEntry& entry) {
    if (entry.folder) return std::string(kFolderWord) + entry.name + "\n";
    return std::string(kFileWord) + std::to_string(entry.size) + " " + entry.name + "\n";
}

std::string FormatRecord(const InstallRecord& record) {
    std::string text = RecordHeader();
    for (const RecordEntry& entry : record.Entries())
        text += RecordLine(entry);
    return text;
}

InstallRecord ParseRecord(std::string_view text) {
    if (text.size() > InstallRecord::kMaxBytes) throw ERecordDamaged("record too large");
    const std::size_t headerEnd = text.find('\n');
    if (headerEnd == std::string_view::npos || text.substr(0, headerEnd) != kHeader) {
        throw ERecordDamaged("line 1: not a record of this installer's version");
    }
    InstallRecord record;
    std::size_t lineNumber = 1;
    std::size_t at = headerEnd + 1;
    for (;;) {
        const std::size_t end = text.find('\n', at);
        // The last line without its end was being written when the installation stopped: the file it
        // names was never created.
        if (end == std::string_view::npos) break;
        record.Add(ParseLine(++lineNumber, text.substr(at, end - at)));
        at = end + 1;
    }
    return record;
}
