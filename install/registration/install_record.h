// The record of what an installation created, which the uninstaller removes, and nothing else. Text in
// UTF-8, one entry a line, after a first line naming the format, its version and the product:
//
//     valdera-install-record 2 valdera-qx-client
//     folder dados
//     file 1048576 dados/mapa.bin
//     shortcut C:\Users\ana\Desktop\ValderaQX - OLD - Clássico.lnk
//     entry HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ValderaQX
//
// Folder and file names are relative to the install folder, folders separated by "/", spelled as the
// extraction wrote them; a shortcut is a full Windows path; an entry in Windows' list of programs is its
// hive (HKLM or HKCU) and key. A name may come more than once: a later line updates the size, so that an
// installation can append to the record of an earlier one. Every line is written before what it names is
// created. Lines end in "\n"; a last line without one was cut short by a crash while it was written, before
// what it names was created, and is ignored.
#pragma once

#include "install/registration/registration_error.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// A record that cannot be trusted: not one at all, of another version, or with a line that is not an
// entry or a name that could lead outside the install folder. Nothing is removed from a damaged record.
class ERecordDamaged : public ERegistrationError {
public:
    using ERegistrationError::ERegistrationError;
};

// A well-formed record of another product (another program installed into the same folder): its files are
// not this installation's to take over or remove.
class ERecordOfAnotherProduct : public ERecordDamaged {
public:
    using ERecordDamaged::ERecordDamaged;
};

struct RecordEntry {
    std::string name; // UTF-8, relative, "/" between folders
    bool folder = false;
    std::uint64_t size = 0; // bytes of a file; 0 for a folder
};

class InstallRecord {
public:
    // Bigger records are refused as damaged: a package holds at most 65,535 entries (no ZIP64), real ones
    // a few thousand with names well under 200 bytes, so 64 MiB leaves any reinstallation room.
    static constexpr std::size_t kMaxBytes = 64u << 20;

    // Adds an entry or updates the size of the one of the same name (names compare as Windows compares
    // them, without regard to case). True when the record changed.
    bool Add(const RecordEntry& entry);
    // In the order first met; an entry updated later keeps its place.
    const std::vector<RecordEntry>& Entries() const { return entries_; }
    // The bytes of every file named.
    std::uint64_t FileBytes() const;

    // A shortcut's full path (UTF-8), or an entry in the list of programs (HKLM\Software\...); true when
    // it was not named yet. Paths and keys compare without regard to case, as Windows compares them.
    bool AddShortcut(const std::string& path);
    bool AddProgramsEntry(const std::string& key);
    const std::vector<std::string>& Shortcuts() const { return shortcuts_; }
    const std::vector<std::string>& ProgramsEntries() const { return programsEntries_; }

private:
    std::vector<RecordEntry> entries_;
    std::unordered_map<std::string, std::size_t> byKey_; // folded name -> index in entries_
    std::vector<std::string> shortcuts_;
    std::vector<std::string> programsEntries_;
};

// The first line of every record.
std::string RecordHeader();
// One line, "\n" included.
std::string RecordLine(const RecordEntry& entry);
std::string ShortcutLine(const std::string& path);
std::string ProgramsEntryLine(const std::string& key);
// The whole record, header first, each name once.
std::string FormatRecord(const InstallRecord& record);
// Reads a record, checking every folder and file name as the extraction checks an entry's name, and that
// every shortcut is a full path to a .lnk file and every entry a key of HKLM or HKCU. Throws
// ERecordOfAnotherProduct for another product's record, ERecordDamaged for anything else it cannot trust.
InstallRecord ParseRecord(std::string_view text);
