/*
 * Keeps an installation's record on disk and replaces or deletes single files beside it, reaching
 * each one through an open folder handle. The constructor of the writer loads the earlier record,
 * rewrites it in merged form and leaves the file position at the end, where later lines from the
 * journal and the Record methods are appended. The record in memory decides whether a shortcut or
 * programs entry still needs a line. Each opened file is checked for being a link before it is
 * read, written or deleted.
 */
#include "install/registration/record_file.h"

#include "base/folder_files.h"
#include "base/system_call_limits.h"
#include "base/text.h"
#include "install/registration/registration_error.h"

#include <algorithm>
#include <system_error>

namespace {

[[noreturn]] void RaiseStatus(NTSTATUS status) {
    throw std::system_error(ErrorCodeOf(status), std::system_category());
}

[[noreturn]] void RaiseLastError() {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category());
}

// Writes at the current file position, which the caller must have set. A write may take fewer
// bytes than asked, so the loop goes on with the rest; one that takes none raises, or the loop
// would never end.
void WriteAll(HANDLE file, std::string_view text) {
    while (!text.empty()) {
        const auto chunk = static_cast<DWORD>(std::min(text.size(), kMaxSystemCallBytes));
        DWORD written = 0;
        if (!WriteFile(file, text.data(), chunk, &written, nullptr) || written == 0) RaiseLastError();
        text.remove_prefix(written);
    }
}

std::string ReadAll(HANDLE file) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) RaiseLastError();
    // Checked before the buffer is allocated; the limit of 64 MiB also keeps the DWORD cast below
    // from losing bits.
    if (static_cast<std::uint64_t>(size.QuadPart) > InstallRecord::kMaxBytes) {
        throw ERecordDamaged("record too large");
    }
    std::string text(static_cast<std::size_t>(size.QuadPart), '\0');
    std::size_t at = 0;
    while (at < text.size()) {
        DWORD read = 0;
        if (!ReadFile(file, text.data() + at, static_cast<DWORD>(text.size() - at), &read, nullptr)) {
            RaiseLastError();
        }
        // The file ended before the size read earlier; the resize below drops the unread zero
        // bytes.
        if (read == 0) break;
        at += read;
    }
    text.resize(at);
    return text;
}

} // namespace

RecordFileWriter::RecordFileWriter(HANDLE folder, const std::wstring& installFolder)
    : path_(PathInFolder(installFolder, kRecordFileName)),
      journal_(record_, [this](std::string_view text) { Append(text); }) {
    // Nobody else writes or removes the record while the installation keeps it.
    OpenedIn opened = OpenIn(folder, kRecordFileName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                             FILE_OPEN_IF, FILE_NON_DIRECTORY_FILE);
    if (!NT_SUCCESS(opened.status)) RaiseStatus(opened.status);
    file_ = std::move(opened.handle);
    if (IsLinkInPlace(folder, file_.Get(), kRecordFileName, path_)) throw ELinkInPlace(path_);

    // A file just created reads as empty text, which has no header line, so it too ends in the
    // damaged case. A throw leaves record_ unassigned and thus empty, and the rewrite then writes
    // the header alone. The other-product case must come first, since its class derives from
    // ERecordDamaged.
    try {
        record_ = ParseRecord(ReadAll(file_.Get()));
    } catch (const ERecordOfAnotherProduct&) {
        // Another program installed here: neither its files nor its record are this installation's.
        throw;
    } catch (const ERecordDamaged&) {
        // Started anew: what only the damaged record named is left behind, never removed on its word.
    }
    // Each name once: a record does not grow with every reinstallation.
    const std::string text = FormatRecord(record_);
    // Reading left the position at the end, so it goes back to the start before the rewrite.
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file_.Get(), start, nullptr, FILE_BEGIN)) RaiseLastError();
    WriteAll(file_.Get(), text);
    // Cuts off what remains of a longer old text: lines "file 10 a" and "file 20 a" merge into
    // one. A last line cut short goes too, so the next append cannot run on from it.
    if (!SetEndOfFile(file_.Get())) RaiseLastError();
}

void RecordFileWriter::Append(std::string_view text) {
    WriteAll(file_.Get(), text);
}

void RecordFileWriter::RecordShortcut(const std::wstring& path) {
    // A path already recorded in another case adds no line.
    const std::string text = Utf8(path);
    if (record_.AddShortcut(text)) Append(ShortcutLine(text));
}

void RecordFileWriter::RecordProgramsEntry(const std::wstring& key) {
    const std::string text = Utf8(key);
    if (record_.AddProgramsEntry(text)) Append(ProgramsEntryLine(text));
}

void RecordFileWriter::MakeDurable() {
    if (!FlushFileBuffers(file_.Get())) RaiseLastError();
}

void ReplaceFileIn(HANDLE folder, const std::wstring& folderPath, const std::wstring& name,
                   std::string_view bytes) {
    // Opened as it is, and emptied only once it is known to be no link: Wine would empty what one names.
    const OpenedIn opened =
        OpenIn(folder, name, GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, FILE_OPEN_IF, FILE_NON_DIRECTORY_FILE);
    if (!NT_SUCCESS(opened.status)) RaiseStatus(opened.status);
    const UniqueHandle& file = opened.handle;
    const std::wstring path = PathInFolder(folderPath, name);
    if (IsLinkInPlace(folder, file.Get(), name, path)) throw ELinkInPlace(path);
    // A new handle stands at offset 0, so this empties the file: 300 bytes written over 900 leave
    // no old tail.
    if (!SetEndOfFile(file.Get())) RaiseLastError();
    WriteAll(file.Get(), bytes);
    if (!FlushFileBuffers(file.Get())) RaiseLastError();
}

std::optional<InstallRecord> ReadRecordFile(HANDLE folder, const std::wstring& folderPath) {
    const OpenedIn file =
        OpenIn(folder, kRecordFileName, GENERIC_READ, FILE_SHARE_READ, FILE_OPEN, FILE_NON_DIRECTORY_FILE);
    if (IsMissing(file.status)) return std::nullopt;
    if (!NT_SUCCESS(file.status)) RaiseStatus(file.status);
    if (IsLinkInPlace(folder, file.handle.Get(), kRecordFileName,
                      PathInFolder(folderPath, kRecordFileName))) {
        throw ERecordDamaged("the record is a link");
    }
    return ParseRecord(ReadAll(file.handle.Get()));
}

bool DeleteRecordFile(HANDLE folder, const std::wstring& folderPath) {
    return DeleteFileIn(folder, folderPath, kRecordFileName);
}

bool DeleteFileIn(HANDLE folder, const std::wstring& folderPath, const std::wstring& name) {
    OpenedIn file =
        OpenIn(folder, name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, FILE_NON_DIRECTORY_FILE);
    if (IsMissing(file.status)) return true;
    if (!NT_SUCCESS(file.status)) {
        // OpenIn reports by status, so its code is set here for callers that read GetLastError.
        SetLastError(static_cast<DWORD>(ErrorCodeOf(file.status)));
        return false;
    }
    if (IsLinkInPlace(folder, file.handle.Get(), name, PathInFolder(folderPath, name))) {
        SetLastError(ERROR_REPARSE_TAG_MISMATCH);
        return false;
    }
    return DeleteByHandle(std::move(file.handle));
}
