// Extracts arbitrary bytes into a file system held in memory, behind the same interface as the disk's, with
// links planted in it as someone who may write into the install folder would plant them. Checks that the
// links stay as they were and that every folder and file the extraction opened is closed, whichever way it
// ended. The file system itself throws std::logic_error, a finding, for any name the reader promises never
// to hand over (a step up, a separator, a character Windows refuses), so nothing can lead out of the target.
#include "install/zip/zip_file.h"
#include "install/zip/zip_memory_fs.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Small enough that the declared sizes of an input can go past it.
constexpr std::uint64_t kFreeSpace = std::uint64_t{1} << 30;

const char* const kLinks[] = {"sub", "Jogar.exe"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zip::MemoryFileSystem files(kFreeSpace);
    for (const char* link : kLinks)
        files.PlantLink(link);
    zip::MemoryZipSource source({data, size});
    try {
        TZipFile::ExtractZipFile(source, files, "install");
    } catch (const EZipError&) {
    }
    const auto items = files.Items();
    for (const char* link : kLinks) {
        const auto planted = items.find(link);
        if (planted == items.end() || planted->second.kind != zip::MemoryFileSystem::Kind::Link) std::abort();
    }
    if (files.OpenHandles() != 0) std::abort();
    return 0;
}
