#pragma once

// What the reader needs from the operating system, one implementation per system
// (zip_fs_posix.cpp, zip_fs_win.cpp).

#include "install/zip/dos_date_time.h"
#include "install/zip/zip_source.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace zip {

// Throws CannotOpen.
std::unique_ptr<ZipSource> OpenArchive(const std::filesystem::path& path);

// A file being written; closed by its destructor if not closed before.
class OutputFile {
public:
    // Creates the file or empties an existing one; throws CannotCreate.
    explicit OutputFile(const std::filesystem::path& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Throws EZipError("Stream write error").
    void Write(const std::uint8_t* data, std::size_t count);
    // Creation (where the system keeps one), last-write and, on POSIX, access time, read as local time.
    // Failures are ignored: the data is already in place.
    void SetTimes(const DosDateTime& localTime);
    void Close();

private:
    std::intptr_t handle_;
};

// Creates the folder and every missing level above it. Failures are left for the file creation
// inside it to report.
void CreateFolders(const std::filesystem::path& folder);

// Applies the MS-DOS attribute byte (read-only, hidden, system, archive) to a closed file, as far as
// the system has them. Failures are ignored.
void SetDosAttributes(const std::filesystem::path& file, std::uint8_t attributes);

// Failures are ignored.
void RemoveFile(const std::filesystem::path& file);

} // namespace zip
