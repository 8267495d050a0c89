#include "install/zip/zip_error.h"

#include "install/zip/zip_fs.h"

namespace ziperror {

std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

EZipError CannotOpen(const std::filesystem::path& archive, int systemError) {
    return EZipError("Cannot open file \"" + PathText(archive) + "\". " + zipfs::SystemMessage(systemError),
                     systemError);
}

EZipError CannotCreate(const std::filesystem::path& file, int systemError) {
    return EZipError("Cannot create file \"" + PathText(file) + "\". " + zipfs::SystemMessage(systemError),
                     systemError);
}

EZipError OutsideTarget(const std::string& entryName) {
    return EZipError("Entry \"" + entryName + "\" would be extracted outside the target folder");
}

EZipError CrcMismatch(const std::filesystem::path& file) {
    return EZipError("CRC-32 mismatch: the data extracted to \"" + PathText(file) + "\" is corrupted");
}

} // namespace ziperror
