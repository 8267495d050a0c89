// The record file of an installation, "Desinstalar.dat" in the install folder (install_record.h), reached
// through the install folder held open: a link in its place is never written through.
#pragma once

#include "base/win32_owners.h"
#include "install/registration/install_record.h"
#include "install/registration/installation_names.h"
#include "install/registration/record_journal.h"

#include <optional>
#include <string>
#include <string_view>

// The record as an installation keeps it: opened (created when missing) before anything is extracted,
// rewritten at once with each name the earlier installations recorded (a damaged record is started
// anew: its files are left behind rather than trusted), appended to ahead of the extraction and of the
// entry and the shortcuts, and made durable before the entry is written.
class RecordFileWriter {
public:
    // The record in the install folder held by `folder` (whose path is `installFolder`), opened through that
    // handle. Raises std::system_error, ELinkInPlace for a link in the record's place, and
    // ERecordOfAnotherProduct, leaving the record as it was, when the folder holds another product's record.
    RecordFileWriter(HANDLE folder, const std::wstring& installFolder);

    // For TZipFile::ExtractZipFile.
    RecordJournal& Journal() { return journal_; }
    const InstallRecord& Record() const { return record_; }
    // Names a shortcut (its full path) or an entry in the list of programs (HKLM\... or HKCU\...), ahead of
    // its creation; nothing when the record names it already. Raises std::system_error.
    void RecordShortcut(const std::wstring& path);
    void RecordProgramsEntry(const std::wstring& key);
    // Everything written is on the disk when this returns (FlushFileBuffers). Raises std::system_error.
    void MakeDurable();

private:
    void Append(std::string_view text);

    std::wstring path_;
    UniqueHandle file_;
    InstallRecord record_;
    RecordJournal journal_;
};

// Writes `bytes` as the file `name` in the folder held by `folder` (whose path is `folderPath`), replacing
// an earlier one and never writing through a link in its place, and puts it on the disk (FlushFileBuffers):
// the uninstaller, and the record's copy beside the uninstaller of an administrator's installation. Raises
// std::system_error, or ELinkInPlace.
void ReplaceFileIn(HANDLE folder, const std::wstring& folderPath, const std::wstring& name,
                   std::string_view bytes);

// The record in the folder held by `folder` (whose path is `folderPath`): nothing when there is none.
// Raises ERecordDamaged for a record that cannot be trusted (a link in its place included) and
// std::system_error for one that cannot be read.
std::optional<InstallRecord> ReadRecordFile(HANDLE folder, const std::wstring& folderPath);

// Deletes the record through the folder, never what a link in its place names. False when it is still
// there.
bool DeleteRecordFile(HANDLE folder, const std::wstring& folderPath);

// Deletes the file `name` through the folder held by `folder` (whose path is `folderPath`), never what a
// link in its place names: on Windows the link itself would go, but Wine opens what it names. False, with
// the system's error code in GetLastError, when it is still there (a link in its place included, with
// ERROR_REPARSE_TAG_MISMATCH); true when it is gone or was never there.
bool DeleteFileIn(HANDLE folder, const std::wstring& folderPath, const std::wstring& name);
