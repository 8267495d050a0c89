#include "install/zip/zip_target_folder.h"

#include "install/zip/zip_error.h"

namespace zip {

namespace {

bool IsSeparator(std::filesystem::path::value_type c) {
    return c == std::filesystem::path::preferred_separator || c == '/';
}

} // namespace

TargetFolder::TargetFolder(const std::filesystem::path& path) : path_(path), root_(OpenTargetFolder(path)) {}

TargetFolder::~TargetFolder() {
    CloseFrom(0);
    CloseFolder(root_);
}

std::optional<std::uint64_t> TargetFolder::FreeSpace() const {
    return zip::FreeSpace(root_, path_);
}

void TargetFolder::CreateFolders(const Place& place) {
    Walk(place);
}

std::unique_ptr<OutputFile> TargetFolder::CreateFile(const Place& place) {
    const OpenedFolder folder = Walk(place);
    if (folder.handle == kNoHandle) throw CannotCreate(place.shown, folder.error);
    return CreateFileIn(folder.handle, place.name, FullPath(place, place.folders.size(), place.name),
                        place.shown);
}

OpenedFolder TargetFolder::Walk(const Place& place) {
    std::size_t kept = 0;
    while (kept < chain_.size() && kept < place.folders.size() && chain_[kept].name == place.folders[kept])
        ++kept;
    CloseFrom(kept);
    while (chain_.size() < place.folders.size()) {
        const std::size_t level = chain_.size();
        const SystemHandle parent = level == 0 ? root_ : chain_.back().handle;
        const PathText& name = place.folders[level];
        const OpenedFolder opened = OpenOrCreateFolder(parent, name, FullPath(place, level, name));
        if (opened.handle == kNoHandle) return opened;
        chain_.push_back({name, opened.handle});
    }
    return {chain_.empty() ? root_ : chain_.back().handle, 0};
}

void TargetFolder::CloseFrom(std::size_t level) {
    while (chain_.size() > level) {
        CloseFolder(chain_.back().handle);
        chain_.pop_back();
    }
}

std::filesystem::path TargetFolder::FullPath(const Place& place, std::size_t levels,
                                             const PathText& name) const {
    constexpr auto kSeparator = std::filesystem::path::preferred_separator;
    PathText text = path_.native();
    while (!text.empty() && IsSeparator(text.back()))
        text.pop_back();
    for (std::size_t i = 0; i < levels; ++i)
        text += kSeparator + place.folders[i];
    return text + kSeparator + name;
}

} // namespace zip
