#include "install/zip/zip_error.h"

#include "base/system_error.h"
#include "base/text.h"

namespace zip {

EZipError CannotOpen(const std::filesystem::path& archive, int systemError) {
    return EZipError("Cannot open file \"" + Utf8(archive) + "\". " + SystemErrorText(systemError),
                     systemError);
}

EZipError CannotCreate(const std::filesystem::path& file, int systemError) {
    return EZipError("Cannot create file \"" + Utf8(file) + "\". " + SystemErrorText(systemError),
                     systemError);
}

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

EZipError LinkInTarget(const std::filesystem::path& place) {
    std::string text(1, '"');
    text += Utf8(place);
    text += "\" is a link or junction: nothing is extracted through it";
    return EZipError(text);
}

EZipError NotEnoughSpace(const std::filesystem::path& target, std::uint64_t needed, std::uint64_t available) {
    return EZipError("Not enough free space to extract into \"" + Utf8(target) +
                     "\": the archive's files take " + std::to_string(needed) + " bytes, " +
                     std::to_string(available) + " are free");
}

EZipError CrcMismatch(const std::filesystem::path& file) {
    return EZipError("CRC-32 mismatch: the data extracted to \"" + Utf8(file) + "\" is corrupted");
}

} // namespace zip
