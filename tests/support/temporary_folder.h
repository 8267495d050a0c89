// The one way a test gets a folder of its own on the disk.
#pragma once

#include <filesystem>

namespace testsupport {

// A fresh folder in the system's temporary folder, named `name`, "-", the process id, "-" and a number
// unique within the process, so that tests running at the same time never share one (and a folder name
// without blanks of its own gives a path that needs no quoting). Anything left at that path by an earlier
// run is removed first; the folder goes, with everything in it, when the object goes (RemoveTree).
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::filesystem::path& name);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Removes the folder and everything in it, read-only files included; links are removed, never followed
// (under Wine, whose std::filesystem walks into a linked folder, by the Unix "rm"). Never raises: what
// cannot be removed stays.
void RemoveTree(const std::filesystem::path& folder);

} // namespace testsupport
