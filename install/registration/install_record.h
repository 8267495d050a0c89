// The record of what an installation created or replaced in the install folder, which the uninstaller
// removes. Text in UTF-8, one entry a line, after a first line naming the format and its version:
//
//     valdera-install-record 1
//     folder dados
//     file 1048576 dados/mapa.bin
//
// Names are relative to the install folder, folders separated by "/", spelled as the extraction wrote
// them. A name may come more than once: a later line updates the size, so that an installation can append
// to the record of an earlier one. Lines end in "\n"; a last line without one was cut short by a crash
// while it was written, before the file it names was created, and is ignored.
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

private:
    std::vector<RecordEntry> entries_;
    std::unordered_map<std::string, std::size_t> byKey_; // folded name -> index in entries_
};

// The first line of every record.
std::string RecordHeader();
// One entry's line, "\n" included.
std::string RecordLine(const RecordEntry& entry);
// The whole record, header first, each name once.
std::string FormatRecord(const InstallRecord& record);
// Reads a record, checking every name as the extraction checks an entry's name. Throws ERecordDamaged.
InstallRecord ParseRecord(std::string_view text);
