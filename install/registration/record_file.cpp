#include "install/registration/record_file.h"

#include "base/text.h"
#include "install/registration/link_check.h"
#include "install/zip/zip_error.h"
#include "install/zip/zip_open_in.h"

#include <system_error>

namespace {

constexpr auto kNotFound = static_cast<NTSTATUS>(0xC0000034);     // STATUS_OBJECT_NAME_NOT_FOUND
constexpr auto kPathNotFound = static_cast<NTSTATUS>(0xC000003A); // STATUS_OBJECT_PATH_NOT_FOUND

[[noreturn]] void RaiseStatus(NTSTATUS status) {
    throw std::system_error(static_cast<int>(RtlNtStatusToDosError(status)), std::system_category());
}

[[noreturn]] void RaiseLastError() {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category());
}

std::wstring Joined(const std::wstring& folder, const std::wstring& name) {
    std::wstring path = folder;
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    return path + L"\\" + name;
}

void WriteAll(HANDLE file, std::string_view text) {
    while (!text.empty()) {
        const DWORD chunk = text.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(text.size());
        DWORD written = 0;
        if (!WriteFile(file, text.data(), chunk, &written, nullptr) || written == 0) RaiseLastError();
        text.remove_prefix(written);
    }
}

std::string ReadAll(HANDLE file) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) RaiseLastError();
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
        if (read == 0) break;
        at += read;
    }
    text.resize(at);
    return text;
}

} // namespace

UniqueHandle OpenFolderForWork(const std::wstring& path) {
    return UniqueHandle(CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

RecordFileWriter::RecordFileWriter(const std::wstring& installFolder)
    : path_(Joined(installFolder, kRecordFileName)),
      journal_(record_, [this](std::string_view text) { Append(text); }) {
    const UniqueHandle folder = OpenFolderForWork(installFolder);
    if (!folder.Valid()) RaiseLastError();
    HANDLE opened = nullptr;
    // Nobody else writes or removes the record while the installation keeps it.
    const NTSTATUS status = zip::OpenIn(folder.Get(), kRecordFileName, GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ, FILE_OPEN_IF, FILE_NON_DIRECTORY_FILE, &opened);
    if (!NT_SUCCESS(status)) RaiseStatus(status);
    file_ = UniqueHandle(opened);
    if (IsLinkInPlace(folder.Get(), file_.Get(), kRecordFileName, path_)) throw zip::LinkInTarget(path_);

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
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file_.Get(), start, nullptr, FILE_BEGIN)) RaiseLastError();
    WriteAll(file_.Get(), text);
    if (!SetEndOfFile(file_.Get())) RaiseLastError();
}

void RecordFileWriter::Append(std::string_view text) {
    WriteAll(file_.Get(), text);
}

void RecordFileWriter::RecordShortcut(const std::wstring& path) {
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
    HANDLE opened = nullptr;
    // Opened as it is, and emptied only once it is known to be no link: Wine would empty what one names.
    const NTSTATUS status = zip::OpenIn(folder, name, GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, FILE_OPEN_IF,
                                        FILE_NON_DIRECTORY_FILE, &opened);
    if (!NT_SUCCESS(status)) RaiseStatus(status);
    const UniqueHandle file(opened);
    const std::wstring path = Joined(folderPath, name);
    if (IsLinkInPlace(folder, file.Get(), name, path)) throw zip::LinkInTarget(path);
    if (!SetEndOfFile(file.Get())) RaiseLastError();
    WriteAll(file.Get(), bytes);
    if (!FlushFileBuffers(file.Get())) RaiseLastError();
}

std::optional<InstallRecord> ReadRecordFile(HANDLE folder, const std::wstring& folderPath) {
    HANDLE opened = nullptr;
    const NTSTATUS status = zip::OpenIn(folder, kRecordFileName, GENERIC_READ, FILE_SHARE_READ, FILE_OPEN,
                                        FILE_NON_DIRECTORY_FILE, &opened);
    if (status == kNotFound || status == kPathNotFound) return std::nullopt;
    if (!NT_SUCCESS(status)) RaiseStatus(status);
    const UniqueHandle file(opened);
    if (IsLinkInPlace(folder, file.Get(), kRecordFileName, Joined(folderPath, kRecordFileName))) {
        throw ERecordDamaged("the record is a link");
    }
    return ParseRecord(ReadAll(file.Get()));
}

bool DeleteRecordFile(HANDLE folder, const std::wstring& folderPath) {
    HANDLE opened = nullptr;
    const NTSTATUS status = zip::OpenIn(folder, kRecordFileName, DELETE | FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                                        FILE_NON_DIRECTORY_FILE, &opened);
    if (status == kNotFound || status == kPathNotFound) return true;
    if (!NT_SUCCESS(status)) return false;
    const UniqueHandle file(opened);
    if (IsLinkInPlace(folder, file.Get(), kRecordFileName, Joined(folderPath, kRecordFileName))) return false;
    FILE_DISPOSITION_INFO dispose{};
    dispose.DeleteFile = TRUE;
    return SetFileInformationByHandle(file.Get(), FileDispositionInfo, &dispose, sizeof dispose) != 0;
}
