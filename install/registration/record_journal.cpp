#include "install/registration/record_journal.h"

#include <filesystem>
#include <mutex>
#include <utility>

namespace {

std::string Utf8Name(const zip::PathText& name) {
    const std::u8string text = std::filesystem::path(name).u8string();
    return {text.begin(), text.end()};
}

} // namespace

std::uint64_t RecordJournal::Add(const zip::Place& place, std::optional<std::uint64_t> fileSize) {
    std::lock_guard lock(mutex_);
    // The folders leading to the place are created with it when missing: each is recorded too, so that
    // the uninstaller can remove it once it is empty.
    std::string name;
    for (const zip::PathText& folder : place.folders) {
        if (!name.empty()) name += '/';
        name += Utf8Name(folder);
        const RecordEntry entry{name, true, 0};
        if (record_.Add(entry)) pending_ += RecordLine(entry);
    }
    if (fileSize) {
        std::string fileName = name;
        if (!fileName.empty()) fileName += '/';
        fileName += Utf8Name(place.name);
        const RecordEntry entry{std::move(fileName), false, *fileSize};
        if (record_.Add(entry)) pending_ += RecordLine(entry);
    }
    return ++added_;
}

void RecordJournal::StoreThrough(std::uint64_t mark) {
    std::lock_guard lock(mutex_);
    if (mark <= stored_) return;
    // Under the lock, so that no line is added between the text stored and the mark that says so.
    if (!pending_.empty()) store_(pending_);
    pending_.clear();
    stored_ = added_;
}
