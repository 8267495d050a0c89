#include "install/registration/install_record.h"

#include "install/trust/product_identifier.h"
#include "install/zip/zip_error.h"
#include "install/zip/zip_names.h"

#include <algorithm>
#include <charconv>
#include <span>

namespace {

// Version 2 added the product and the shortcut and entry lines; a record of version 1 is not read.
constexpr std::string_view kFormat = "valdera-install-record 2 ";
constexpr std::string_view kFileWord = "file ";
constexpr std::string_view kFolderWord = "folder ";
constexpr std::string_view kShortcutWord = "shortcut ";
constexpr std::string_view kEntryWord = "entry ";
// A product identifier, as signatures spell it: 1 to 32 lower-case letters, digits, dots and hyphens.
constexpr std::size_t kMaxProductLength = 32;
// The hives an installation's entry goes to: the machine's for an administrator, the user's otherwise.
constexpr std::string_view kHives[] = {"HKLM\\", "HKCU\\"};
constexpr std::string_view kShortcutExtension = ".lnk";
// Characters Windows refuses in a file name, besides the controls and the separators.
constexpr std::string_view kForbiddenInPath = "\"<>|*?/";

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

bool IsUtf8(const std::string& text) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    return zip::DecodeUtf8(bytes) == text;
}

bool HasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// The parts of a Windows path after its start, split at its backslashes: none empty, none "." or "..".
bool WellFormedParts(std::string_view rest) {
    for (;;) {
        const std::size_t end = rest.find('\\');
        const std::string_view part = rest.substr(0, end);
        if (part.empty() || part == "." || part == "..") return false;
        if (end == std::string_view::npos) return true;
        rest.remove_prefix(end + 1);
    }
}

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A shortcut is a .lnk file named by its full path, on a drive (C:\...) or a share (\\server\share\..., for
// a desktop redirected to the network), never a device or an extended-length path.
void CheckShortcut(std::size_t lineNumber, const std::string& path) {
    if (!IsUtf8(path)) Damaged(lineNumber, "shortcut is not UTF-8");
    if (HasControlCharacter(path) || path.find_first_of(kForbiddenInPath) != std::string::npos ||
        path.find(':', 2) != std::string::npos) {
        Damaged(lineNumber, "shortcut with a character no path has: " + path);
    }
    std::string_view rest = path;
    if (rest.size() > 3 && IsAsciiLetter(rest[0]) && rest[1] == ':' && rest[2] == '\\') {
        rest.remove_prefix(3);
    } else if (rest.starts_with("\\\\")) {
        rest.remove_prefix(2);
    } else {
        Damaged(lineNumber, "shortcut not named by its full path: " + path);
    }
    if (!WellFormedParts(rest)) Damaged(lineNumber, "shortcut path not in its reduced form: " + path);
    const std::string folded = zip::FoldedName(path);
    if (!folded.ends_with(zip::FoldedName(kShortcutExtension)))
        Damaged(lineNumber, "not a shortcut: " + path);
}

void CheckProgramsEntry(std::size_t lineNumber, const std::string& key) {
    if (!IsUtf8(key) || HasControlCharacter(key)) Damaged(lineNumber, "entry with a character no key has");
    const std::string folded = zip::FoldedName(key);
    for (const std::string_view hive : kHives) {
        if (folded.starts_with(zip::FoldedName(hive)) &&
            WellFormedParts(std::string_view(key).substr(hive.size())))
            return;
    }
    Damaged(lineNumber, "entry not a key of HKLM or HKCU: " + key);
}

bool AddOnce(std::vector<std::string>& known, const std::string& text) {
    const std::string folded = zip::FoldedName(text);
    const bool seen = std::any_of(known.begin(), known.end(),
                                  [&](const std::string& other) { return zip::FoldedName(other) == folded; });
    if (!seen) known.push_back(text);
    return !seen;
}

void ParseLine(std::size_t lineNumber, std::string_view line, InstallRecord& record) {
    if (line.starts_with(kShortcutWord)) {
        const std::string path(line.substr(kShortcutWord.size()));
        CheckShortcut(lineNumber, path);
        record.AddShortcut(path);
        return;
    }
    if (line.starts_with(kEntryWord)) {
        const std::string key(line.substr(kEntryWord.size()));
        CheckProgramsEntry(lineNumber, key);
        record.AddProgramsEntry(key);
        return;
    }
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
    record.Add(entry);
}

void CheckHeader(std::string_view header) {
    if (!header.starts_with(kFormat))
        throw ERecordDamaged("line 1: not a record of this installer's version");
    const std::string_view product = header.substr(kFormat.size());
    const bool wellFormed =
        !product.empty() && product.size() <= kMaxProductLength &&
        std::all_of(product.begin(), product.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        });
    if (!wellFormed) throw ERecordDamaged("line 1: not a product identifier");
    if (product != kProductIdentifier) {
        throw ERecordOfAnotherProduct("line 1: a record of " + std::string(product) + ", not of " +
                                      std::string(kProductIdentifier));
    }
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

bool InstallRecord::AddShortcut(const std::string& path) {
    return AddOnce(shortcuts_, path);
}

bool InstallRecord::AddProgramsEntry(const std::string& key) {
    return AddOnce(programsEntries_, key);
}

std::string RecordHeader() {
    return std::string(kFormat) + std::string(kProductIdentifier) + "\n";
}

std::string RecordLine(const RecordEntry& entry) {
    if (entry.folder) return std::string(kFolderWord) + entry.name + "\n";
    return std::string(kFileWord) + std::to_string(entry.size) + " " + entry.name + "\n";
}

std::string ShortcutLine(const std::string& path) {
    return std::string(kShortcutWord) + path + "\n";
}

std::string ProgramsEntryLine(const std::string& key) {
    return std::string(kEntryWord) + key + "\n";
}

std::string FormatRecord(const InstallRecord& record) {
    std::string text = RecordHeader();
    for (const RecordEntry& entry : record.Entries())
        text += RecordLine(entry);
    for (const std::string& path : record.Shortcuts())
        text += ShortcutLine(path);
    for (const std::string& key : record.ProgramsEntries())
        text += ProgramsEntryLine(key);
    return text;
}

InstallRecord ParseRecord(std::string_view text) {
    if (text.size() > InstallRecord::kMaxBytes) throw ERecordDamaged("record too large");
    const std::size_t headerEnd = text.find('\n');
    if (headerEnd == std::string_view::npos) throw ERecordDamaged("line 1: not a record");
    CheckHeader(text.substr(0, headerEnd));
    InstallRecord record;
    std::size_t lineNumber = 1;
    std::size_t at = headerEnd + 1;
    for (;;) {
        const std::size_t end = text.find('\n', at);
        // The last line without its end was being written when the installation stopped: the file it
        // names was never created.
        if (end == std::string_view::npos) break;
        ParseLine(++lineNumber, text.substr(at, end - at), record);
        at = end + 1;
    }
    return record;
}
