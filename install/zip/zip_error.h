#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

// Every failure of the archive reader: callers can catch the whole area with one handler.
// The message is UTF-8; systemError() keeps the operating system's code where there is one.
class EZipError : public std::runtime_error {
public:
    explicit EZipError(const std::string& message, int systemError = 0)
        : std::runtime_error(message), systemError_(systemError) {}
    int systemError() const { return systemError_; }

private:
    int systemError_;
};

// The archive's records disagree on where its parts lie, or leave bytes to no record, so that readers
// could find different entries in it: refused before anything is written. field() names what disagreed.
class EZipLayoutMismatch : public EZipError {
public:
    enum class Field {
        DirectoryEnd,        // the central directory does not end where the end records start
        DirectorySize,       // the end record's size of the central directory
        ArchiveEnd,          // the end record and its comment do not end the archive, padding aside
        Disks,               // the end records speak of other disks
        Zip64EndRecord,      // the ZIP64 end record and its locator, or their fields against the end record's
        Zip64ExtensibleData, // bytes inside the ZIP64 end record beyond its fixed fields
        FirstLocalHeader,    // bytes before the first local header
    };
    EZipLayoutMismatch(Field field, const std::string& message) : EZipError(message), field_(field) {}
    Field field() const { return field_; }

private:
    Field field_;
};

// An entry's local header disagrees with its central directory record, so that a reader going by one
// would extract another file than a reader going by the other: refused before anything is written.
class EZipHeaderMismatch : public EZipError {
public:
    enum class Field { Name, Method, CompressedSize, UncompressedSize, Crc32 };
    // `entryName`: the name the central directory gives; `local` and `central`: the two values, as text.
    EZipHeaderMismatch(const std::string& entryName, Field field, const std::string& local,
                       const std::string& central);
    const std::string& entryName() const { return entryName_; }
    Field field() const { return field_; }

private:
    std::string entryName_;
    Field field_;
};

// The files do not fit on the target's volume: `needed` bytes more than what is there, `available` free.
// Refused before anything is written.
class EZipNotEnoughSpace : public EZipError {
public:
    EZipNotEnoughSpace(const std::filesystem::path& target, std::uint64_t needed, std::uint64_t available);
    std::uint64_t needed() const { return needed_; }
    std::uint64_t available() const { return available_; }

private:
    std::uint64_t needed_;
    std::uint64_t available_;
};

// An entry flagged as encrypted (APPNOTE 4.4.4 bits 0 and 6). The reader decrypts nothing, and extracting
// such an entry as plain bytes would install what no other reader shows without a password, so the
// archive is refused before anything is written.
class EZipEncryptedEntry : public EZipError {
public:
    explicit EZipEncryptedEntry(const std::string& entryName);
    const std::string& entryName() const { return entryName_; }

private:
    std::string entryName_;
};

// An Info-ZIP Unicode Path field (0x7075) that would give an entry another name than its stored ASCII
// name, or two such fields of one header naming it differently: readers that know the field and those
// that do not, or that take another of them, would extract different files. Refused before anything is
// written.
class EZipUnicodePathMismatch : public EZipError {
public:
    // `storedName`: the header's stored name; `fieldName`: the name a field gives, both as text.
    EZipUnicodePathMismatch(const std::string& storedName, const std::string& fieldName, bool local);
    const std::string& entryName() const { return entryName_; }
    const std::string& fieldName() const { return fieldName_; }

private:
    std::string entryName_;
    std::string fieldName_;
};

// An entry whose header says its name is UTF-8 (flag bit 11), spelled with bytes beyond ASCII, in an
// archive where another header lacks the flag: the archive's names are then all read as code page 437,
// while readers that go by each entry's flag read that name as UTF-8. Refused before anything is written.
class EZipMixedNameEncodings : public EZipError {
public:
    // `utf8Name`: the flagged entry's name as UTF-8; `otherName`: an entry without the flag, as code page
    // 437.
    EZipMixedNameEncodings(const std::string& utf8Name, const std::string& otherName);
};

namespace zip {

// The texts the reader promises.
inline constexpr const char* kStreamRead = "Stream read error";
inline constexpr const char* kStreamWrite = "Stream write error";
inline constexpr const char* kReadingZip = "Error reading zip file";
inline constexpr const char* kCentralSignature = "Invalid Zip Central Header signature";
inline constexpr const char* kLocalSignature = "Invalid Zip Local Header signature";
inline constexpr const char* kItemNotFound = "Item not found";
inline constexpr const char* kInvalidCharacters = "Invalid characters in path";
inline constexpr const char* kZip64 = "ZIP64 archives are not supported";
inline constexpr const char* kOverlappingEntries =
    "Invalid zip file: entries overlap each other or the central directory";

EZipError CannotOpen(const std::filesystem::path& archive, int systemError);
EZipError CannotCreate(const std::filesystem::path& file, int systemError);
EZipError OutsideTarget(const std::string& entryName);
EZipError TrailingDotOrBlank(const std::string& entryName);
EZipError DeviceName(const std::string& entryName);
EZipError TooDeep(const std::string& entryName);
EZipError NamesTheTarget(const std::string& entryName);
EZipError LinkInTarget(const std::filesystem::path& place);
EZipError CrcMismatch(const std::filesystem::path& file);

// The layouts refused, with what disagreed.
EZipLayoutMismatch DirectoryEndsElsewhere(std::uint64_t entries, std::uint64_t end, std::uint64_t endRecord,
                                          bool zip64);
EZipLayoutMismatch DirectorySizeDiffers(std::uint64_t declared, std::uint64_t actual, std::uint64_t entries);
EZipLayoutMismatch ArchiveEndsElsewhere(std::uint64_t recordEnd, std::uint64_t size);
EZipLayoutMismatch OtherDisks();
// `what`: the record missing or the field that disagrees.
EZipLayoutMismatch Zip64EndRecordDiffers(const std::string& what);
EZipLayoutMismatch Zip64ExtensibleData(std::uint64_t count);
EZipLayoutMismatch BytesBeforeFirstHeader(std::uint64_t count);

} // namespace zip
