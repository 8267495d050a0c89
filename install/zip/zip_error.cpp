/*
 * Puts together the texts of the ZIP errors, along with the values some of them keep for a
 * handler. The exception constructors build their text in the base initializer and then store
 * their fields. The functions in the namespace only build and return an error: they check nothing,
 * and the caller decides when to throw. Layout errors are returned as their own type with a Field
 * value, so a handler can tell the cases apart without reading the text.
 */
#include "install/zip/zip_error.h"

#include "base/system_error.h"
#include "base/text.h"

namespace {

const char* FieldName(EZipHeaderMismatch::Field field) {
    switch (field) {
    case EZipHeaderMismatch::Field::Name:
        return "name";
    case EZipHeaderMismatch::Field::Method:
        return "compression method";
    case EZipHeaderMismatch::Field::CompressedSize:
        return "compressed size";
    case EZipHeaderMismatch::Field::UncompressedSize:
        return "uncompressed size";
    case EZipHeaderMismatch::Field::Crc32:
        return "CRC-32";
    }
    // Reached only by a value outside the cases above; a new Field needs its own case, or the
    // message would name nothing.
    return "";
}

} // namespace

// The caller formats both values as text, local first. Both are strings, so swapping them would
// compile and blame the wrong header. They end up only in the message, while the entry name and
// field are also stored.
EZipHeaderMismatch::EZipHeaderMismatch(const std::string& entryName, Field field, const std::string& local,
                                       const std::string& central)
    : EZipError("Entry \"" + entryName + "\": its local header and the central directory disagree on the " +
                FieldName(field) + " (" + local + " in the local header, " + central + " in the directory)"),
      entryName_(entryName), field_(field) {}

EZipEncryptedEntry::EZipEncryptedEntry(const std::string& entryName)
    : EZipError("Entry \"" + entryName +
                "\" is encrypted: the installer decrypts nothing, and other readers show its contents only "
                "with its password"),
      entryName_(entryName) {}

// `local` only chooses which header the text blames. The stored name comes first and the field's
// name second; both are kept, so a handler can show the pair.
EZipUnicodePathMismatch::EZipUnicodePathMismatch(const std::string& storedName, const std::string& fieldName,
                                                 bool local)
    : EZipError("Entry \"" + storedName + "\": a Unicode Path field in its " +
                (local ? "local header" : "central directory record") + " names it \"" + fieldName +
                "\", so readers would extract it under different names"),
      entryName_(storedName), fieldName_(fieldName) {}

// The order matters: the first name is the one marked as UTF-8. Neither is stored here apart from
// the text.
EZipMixedNameEncodings::EZipMixedNameEncodings(const std::string& utf8Name, const std::string& otherName)
    : EZipError("Entry \"" + utf8Name + "\" is marked as a UTF-8 name while entry \"" + otherName +
                "\" is not, so readers would decode the names differently") {}

namespace zip {

// The system error is passed in rather than read here, so building the text cannot change it. It
// goes into the base twice, as words and as the number.
EZipError CannotOpen(const std::filesystem::path& archive, int systemError) {
    return EZipError("Cannot open file \"" + Utf8(archive) + "\". " + SystemErrorText(systemError),
                     systemError);
}

EZipError CannotCreate(const std::filesystem::path& file, int systemError) {
    return EZipError("Cannot create file \"" + Utf8(file) + "\". " + SystemErrorText(systemError),
                     systemError);
}

// This error and the others up to CrcMismatch that take only a name or path are plain EZipError
// objects, told apart by their text alone.
EZipError OutsideTarget(const std::string& entryName) {
    return EZipError("Entry \"" + entryName + "\" would be extracted outside the target folder");
}

EZipError TrailingDotOrBlank(const std::string& entryName) {
    return EZipError("Entry \"" + entryName +
                     "\" has a name part ending in a dot or blank, which Windows drops");
}

EZipError DeviceName(const std::string& entryName) {
    return EZipError("Entry \"" + entryName + "\" is named like a Windows device");
}

EZipError TooDeep(const std::string& entryName) {
    return EZipError("Entry \"" + entryName + "\" lies deeper in folders than Windows programs can reach");
}

EZipError NamesTheTarget(const std::string& entryName) {
    return EZipError("Entry \"" + entryName + "\" names the target folder itself, not a file in it");
}

// Takes the path of the link itself rather than an entry name, since the obstacle lies on the disk
// and not in the archive.
EZipError LinkInTarget(const std::filesystem::path& place) {
    std::string text(1, '"');
    text += Utf8(place);
    text += "\" is a link or junction: nothing is extracted through it";
    return EZipError(text);
}

EZipError CrcMismatch(const std::filesystem::path& file) {
    return EZipError("CRC-32 mismatch: the data extracted to \"" + Utf8(file) + "\" is corrupted");
}

// `zip64` names the record that `endRecord` points to: with ZIP64 records present, the directory
// must stop at the first of those. Two entries ending at byte 300 before an end record at 320 give
// "2 entries end at byte 300, not where the end record starts (byte 320)".
EZipLayoutMismatch DirectoryEndsElsewhere(std::uint64_t entries, std::uint64_t end, std::uint64_t endRecord,
                                          bool zip64) {
    return EZipLayoutMismatch(EZipLayoutMismatch::Field::DirectoryEnd,
                              "Invalid zip file: the central directory's " + std::to_string(entries) +
                                  " entries end at byte " + std::to_string(end) + ", not where the " +
                                  (zip64 ? "ZIP64 end record" : "end record") + " starts (byte " +
                                  std::to_string(endRecord) + ")");
}

// The entry count comes last here but first in DirectoryEndsElsewhere, and all are plain integers,
// so a mix-up compiles. ReadCentralDirectory raises this only after the directory's end has proved
// right.
EZipLayoutMismatch DirectorySizeDiffers(std::uint64_t declared, std::uint64_t actual, std::uint64_t entries) {
    return EZipLayoutMismatch(EZipLayoutMismatch::Field::DirectorySize,
                              "Invalid zip file: the end record gives the central directory " +
                                  std::to_string(declared) + " bytes, but its " + std::to_string(entries) +
                                  " entries take " + std::to_string(actual));
}

// Covers both directions. A record ending at byte 1,032 in an archive of 1,040 bytes has something
// other than zeros behind it, and the text adds the padding remark. In an archive of 1,030 bytes
// the comment runs past the end, and the remark is left out.
EZipLayoutMismatch ArchiveEndsElsewhere(std::uint64_t recordEnd, std::uint64_t size) {
    return EZipLayoutMismatch(EZipLayoutMismatch::Field::ArchiveEnd,
                              "Invalid zip file: the end record and its comment end at byte " +
                                  std::to_string(recordEnd) + ", but the archive ends at byte " +
                                  std::to_string(size) + (recordEnd < size ? " and not with padding" : ""));
}

// Shared by the checks of the end record, the ZIP64 locator and the ZIP64 end record, so the text
// gives no numbers.
EZipLayoutMismatch OtherDisks() {
    return EZipLayoutMismatch(EZipLayoutMismatch::Field::Disks,
                              "Invalid zip file: the end record speaks of other disks, and archives split "
                              "over several files are not supported");
}

// `what` finishes the sentence after the colon, so it starts in lower case and has no full stop,
// as in "they give different numbers of entries".
EZipLayoutMismatch Zip64EndRecordDiffers(const std::string& what) {
    return EZipLayoutMismatch(EZipLayoutMismatch::Field::Zip64EndRecord,
                              "Invalid zip file: the ZIP64 end records do not fit the end record: " + what);
}

// `count` is only the excess over the record's fixed fields, not its declared size: a record
// declaring 6 bytes more than its fields gives 6.
EZipLayoutMismatch Zip64ExtensibleData(std::uint64_t count) {
    return EZipLayoutMismatch(EZipLayoutMismatch::Field::Zip64ExtensibleData,
                              "Invalid zip file: the ZIP64 end record carries " + std::to_string(count) +
                                  " bytes of extensible data, where readers could find other records");
}

EZipLayoutMismatch BytesBeforeFirstHeader(std::uint64_t count) {
    return EZipLayoutMismatch(EZipLayoutMismatch::Field::FirstLocalHeader,
                              "Invalid zip file: " + std::to_string(count) +
                                  " bytes before the first local header belong to no entry");
}

} // namespace zip

// Both amounts are bytes and are stored as numbers too, so a handler need not parse them out of
// the text. The constructor does not compare them.
EZipNotEnoughSpace::EZipNotEnoughSpace(const std::filesystem::path& target, std::uint64_t needed,
                                       std::uint64_t available)
    : EZipError("Not enough free space to extract into \"" + Utf8(target) + "\": the archive's files need " +
                std::to_string(needed) + " bytes more, " + std::to_string(available) + " are free"),
      needed_(needed), available_(available) {}
