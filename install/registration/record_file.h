// The record file of an installation, "Desinstalar.dat" in the install folder (install_record.h), reached
// through the install folder held open: a link in its place is never written through.
#pragma once

#include "base/win32_owners.h"
#include "install/registration/install_record.h"
#include "install/registration/installation_names.h"
#include "install/registration/record_journal.h"

#include <optional>
#include <string>

// The record as an installation keeps it: opened (created when missing) before anything is extracted,
// rewritten at once with each name the earlier installations recorded (a damaged record is started
// anew: its files are left behind rather than trusted), appended to ahead of the extraction, and made
// durable once the extraction is done.
class RecordFileWriter {
public:
    // Raises std::system_error, or ELinkInPlace for a link in the record's place.
    explicit RecordFileWriter(const std::wstring& installFolder);

    // For TZipFile::ExtractZipFile.
    RecordJournal& Journal() { return journal_; }
    const InstallRecord& Record() const { return record_; }
    // Everything written is on the disk when this returns (FlushFileBuffers). Raises std::system_error.
    void MakeDurable();

private:
    void Append(std::string_view text);

    std::wstring path_;
    UniqueHandle file_;
    InstallRecord record_;
    RecordJournal journal_;
};

// The record in the folder held by `folder` (whose path is `folderPath`): nothing when there is none.
// Raises ERecordDamaged for a record that cannot be trusted (a link in its place included) and
// std::system_error for one that cannot be read.
std::optional<InstallRecord> ReadRecordFile(HANDLE folder, const std::wstring& folderPath);

// Deletes the record through the folder, never what a link in its place names. False when it is still
// there.
bool DeleteRecordFile(HANDLE folder, const std::wstring& folderPath);
