/*
 * Creates folders and files below a target by stepping down from its open handle one name at a
 * time. Both creating methods go through Walk, which keeps the folders it opens in a map keyed by
 * their path below the target and stamps each use with a rising counter. Once the map is full, the
 * folder with the lowest stamp is closed. The object owns these handles and closes them when
 * destroyed.
 */
#include "install/zip/zip_target_folder.h"

#include "install/zip/zip_error.h"

namespace zip {

namespace {

bool IsSeparator(std::filesystem::path::value_type c) {
    return c == std::filesystem::path::preferred_separator || c == '/';
}

} // namespace

TargetFolder::TargetFolder(FileSystem& files, const std::filesystem::path& path)
    : files_(files), path_(path), root_(files.OpenTargetFolder(path)) {}

TargetFolder::~TargetFolder() {
    for (const auto& [key, folder] : open_)
        files_.CloseFolder(folder.handle);
    files_.CloseFolder(root_);
}

std::optional<std::uint64_t> TargetFolder::FreeSpace() const {
    return files_.FreeSpace(root_, path_);
}

void TargetFolder::CreateFolders(const Place& place) {
    Walk(place);
}

std::unique_ptr<OutputFile> TargetFolder::CreateFile(const Place& place) {
    const OpenedFolder folder = Walk(place);
    // CreateFolders drops this error, so a folder that could not be made is first reported here,
    // under the file's shown path.
    if (folder.handle == kNoHandle) throw CannotCreate(place.shown, folder.error);
    return files_.CreateFileIn(folder.handle, place.name, FullPath(place, place.folders.size(), place.name),
                               place.shown);
}

OpenedFolder TargetFolder::Walk(const Place& place) {
    SystemHandle parent = root_;
    PathText key;
    for (std::size_t level = 0; level < place.folders.size(); ++level) {
        const PathText& name = place.folders[level];
        if (level > 0) key += '/';
        key += name;
        if (const auto known = open_.find(key); known != open_.end()) {
            known->second.lastUse = ++uses_;
            parent = known->second.handle;
            continue;
        }
        const OpenedFolder opened = files_.OpenOrCreateFolder(parent, name, FullPath(place, level, name));
        // A failed level is not entered in the map, so the next walk through it tries again.
        if (opened.handle == kNoHandle) return opened;
        // The folders walked so far were just used: the one closed to make room is never among them.
        if (open_.size() >= kMaxOpenFolders) CloseLeastUsed();
        open_.emplace(key, Folder{opened.handle, ++uses_});
        parent = opened.handle;
    }
    return {parent, 0};
}

// May close a folder while one below it stays open; the next walk reopens the upper one, then
// finds the deeper one if still held.
void TargetFolder::CloseLeastUsed() {
    auto oldest = open_.begin();
    for (auto it = open_.begin(); it != open_.end(); ++it)
        if (it->second.lastUse < oldest->second.lastUse) oldest = it;
    files_.CloseFolder(oldest->second.handle);
    open_.erase(oldest);
}

std::filesystem::path TargetFolder::FullPath(const Place& place, std::size_t levels,
                                             const PathText& name) const {
    constexpr auto kSeparator = std::filesystem::path::preferred_separator;
    PathText text = path_.native();
    // Leaves exactly one separator at the join: a target of "/" becomes empty, and adding "a"
    // gives "/a".
    while (!text.empty() && IsSeparator(text.back()))
        text.pop_back();
    for (std::size_t i = 0; i < levels; ++i)
        text += kSeparator + place.folders[i];
    return text + kSeparator + name;
}

} // namespace zip
