/*
 * Keeps a tree of folders, files and links in memory and answers file system calls on it, counting
 * the bytes written instead of storing them. A caller opens the target folder, uses the handle it
 * gets to open subfolders and create files, and closes the handles again. Handles and file objects
 * share ownership of the nodes they refer to, so a node outlives its removal from the tree while
 * one of them still uses it. One mutex guards the tree, the handle table and the count of open
 * files. A file object refers back to the file system and must be destroyed before it.
 */
#include "install/zip/zip_memory_fs.h"

#include "base/text.h"
#include "install/zip/zip_error.h"

#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace zip {

namespace {

// The codes the system itself gives, so that messages read as they would on it.
#ifdef _WIN32
constexpr int kInvalidName = 123;     // ERROR_INVALID_NAME
constexpr int kAccessDenied = 5;      // ERROR_ACCESS_DENIED, also for a folder where a file goes
constexpr int kSharingViolation = 32; // ERROR_SHARING_VIOLATION
constexpr int kNotAFolder = 267;      // ERROR_DIRECTORY
constexpr int kIsAFolder = kAccessDenied;
#else
constexpr int kInvalidName = EINVAL;
constexpr int kAccessDenied = EACCES;
constexpr int kSharingViolation = ETXTBSY;
constexpr int kNotAFolder = ENOTDIR;
constexpr int kIsAFolder = EISDIR;
#endif

constexpr std::uint8_t kReadOnly = 0x01;

// A name the reader must never hand over; throws, since handing one over is the reader's fault.
void CheckPromisedName(const PathText& name) {
    // Throws on each call, so a check that finds a fault ends the function.
    const auto fault = [&](const char* what) {
        throw std::logic_error("the reader handed the file system " + std::string(what) + ": \"" +
                               Utf8(std::filesystem::path(name)) + "\"");
    };
    // Has to come first: name.back() at the end is undefined for an empty string.
    if (name.empty()) fault("an empty name");
    if (name == PathText(1, '.') || name == PathText(2, '.')) fault("a step instead of a name");
    for (const auto c : name) {
        if (c == '/' || c == '\\') fault("a name with a separator");
        // Without the unsigned cast, a UTF-8 byte such as 0xC3 would be negative where char is
        // signed and would count as a control code.
        if (static_cast<std::make_unsigned_t<PathText::value_type>>(c) < 32 || c == ':' || c == '"' ||
            c == '<' || c == '>' || c == '|')
            fault("a name with a character Windows refuses");
    }
    if (name.back() == '.' || name.back() == ' ')
        fault("a name Windows would write without its last character");
}

// Characters the reader leaves to the system, which Windows refuses in a name.
bool WindowsRefuses(const PathText& name) {
    return name.find_first_of(PathText{'?', '*'}) != PathText::npos;
}

} // namespace

// A node doesn't know its own name: that is the key under which the parent's children map holds
// it.
struct MemoryFileSystem::Node {
    explicit Node(Kind of) : kind(of) {}

    Kind kind;
    std::map<PathText, std::shared_ptr<Node>> children; // of a folder
    std::uint64_t size = 0;
    std::optional<DosDateTime> times;
    std::uint8_t attributes = 0;
    // Set by CreateFileIn and cleared by File::Close; while it is set, the file cannot be
    // replaced.
    bool open = false; // a file being written
};

class MemoryFileSystem::File final : public OutputFile {
public:
    File(MemoryFileSystem& files, std::shared_ptr<Node> folder, PathText name, std::shared_ptr<Node> node)
        : files_(files), folder_(std::move(folder)), name_(std::move(name)), node_(std::move(node)) {}
    // Closes a file its user dropped without closing, so that the count of open files still goes
    // down.
    ~File() override { Close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    void Write(const std::uint8_t*, std::size_t count) override {
        std::lock_guard lock(files_.mutex_);
        node_->size += count;
    }
    // An empty argument leaves the earlier value in place. A read-only attribute given here
    // affects the next CreateFileIn for this name, not further writes through this object.
    void SetTimesAndAttributes(const std::optional<DosDateTime>& localTime,
                               std::optional<std::uint8_t> dosAttributes) override {
        std::lock_guard lock(files_.mutex_);
        if (localTime) node_->times = localTime;
        if (dosAttributes) node_->attributes = *dosAttributes;
    }
    void Close() override {
        std::lock_guard lock(files_.mutex_);
        // Remove and the destructor close again what may be closed already; without this test
        // openFiles_ would be decremented twice.
        if (!node_->open) return;
        node_->open = false;
        --files_.openFiles_;
    }
    void Remove() override {
        // Close takes the mutex itself, so it runs before the lock below and not under it.
        Close();
        std::lock_guard lock(files_.mutex_);
        // Once the file is closed, another CreateFileIn may have put a new node under this name;
        // comparing the nodes keeps that newer file.
        const auto held = folder_->children.find(name_);
        if (held != folder_->children.end() && held->second == node_) folder_->children.erase(held);
    }

private:
    MemoryFileSystem& files_;
    std::shared_ptr<Node> folder_;
    PathText name_;
    std::shared_ptr<Node> node_;
};

MemoryFileSystem::MemoryFileSystem(std::optional<std::uint64_t> freeSpace)
    : freeSpace_(freeSpace), root_(std::make_shared<Node>(Kind::Folder)) {}

MemoryFileSystem::~MemoryFileSystem() = default;

void MemoryFileSystem::PlantLink(const std::string& path) {
    std::lock_guard lock(mutex_);
    std::shared_ptr<Node> folder = root_;
    std::size_t start = 0;
    // For "a/b/link" start moves from 0 to 2 to 4: "a" and "b" become folders where missing, and
    // "link" is left for the last step, which replaces whatever had that name.
    for (std::size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
        const PathText name = FromUtf8(std::string_view(path).substr(start, slash - start));
        auto& child = folder->children[name];
        if (!child) child = std::make_shared<Node>(Kind::Folder);
        folder = child;
    }
    const PathText name = FromUtf8(std::string_view(path).substr(start));
    folder->children[name] = std::make_shared<Node>(Kind::Link);
}

std::map<std::string, MemoryFileSystem::Item> MemoryFileSystem::Items() const {
    std::lock_guard lock(mutex_);
    std::map<std::string, Item> items;
    std::vector<std::pair<std::string, const Node*>> folders{{"", root_.get()}};
    while (!folders.empty()) {
        // Copied, not referenced: pop_back destroys the element, and its prefix is still needed in
        // the loop below.
        const auto [prefix, folder] = folders.back();
        folders.pop_back();
        for (const auto& [name, node] : folder->children) {
            const std::string path = prefix + Utf8(std::filesystem::path(name));
            items.emplace(path, Item{node->kind, node->size, node->times, node->attributes});
            if (node->kind == Kind::Folder) folders.emplace_back(path + "/", node.get());
        }
    }
    return items;
}

// Counts handles, not folders: one folder opened twice counts as two.
std::size_t MemoryFileSystem::OpenHandles() const {
    std::lock_guard lock(mutex_);
    return openFolders_.size() + openFiles_;
}

// The caller must hold the mutex, since openFolders_ is read here without locking.
std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::FolderOf(SystemHandle handle) const {
    const auto open = openFolders_.find(handle);
    if (open == openFolders_.end()) throw std::logic_error("a folder handle that is not open");
    return open->second;
}

SystemHandle MemoryFileSystem::OpenTargetFolder(const std::filesystem::path&) {
    std::lock_guard lock(mutex_);
    openFolders_.emplace(nextHandle_, root_);
    return nextHandle_++;
}

OpenedFolder MemoryFileSystem::OpenOrCreateFolder(SystemHandle parent, const PathText& name,
                                                  const std::filesystem::path& fullPath) {
    CheckPromisedName(name);
    std::lock_guard lock(mutex_);
    const std::shared_ptr<Node> folder = FolderOf(parent);
    // Must precede the lookup below: operator[] would leave a null node under the refused name,
    // which Items would then dereference.
    if (WindowsRefuses(name)) return {kNoHandle, kInvalidName};
    std::shared_ptr<Node>& child = folder->children[name];
    if (!child) child = std::make_shared<Node>(Kind::Folder);
    if (child->kind == Kind::Link) throw LinkInTarget(fullPath);
    if (child->kind == Kind::File) return {kNoHandle, kNotAFolder};
    openFolders_.emplace(nextHandle_, child);
    // Handles count up and are not handed out again, so FolderOf recognizes one used after
    // CloseFolder.
    return {nextHandle_++, 0};
}

std::unique_ptr<OutputFile> MemoryFileSystem::CreateFileIn(SystemHandle folderHandle, const PathText& name,
                                                           const std::filesystem::path& fullPath,
                                                           const std::filesystem::path& shown) {
    CheckPromisedName(name);
    std::lock_guard lock(mutex_);
    const std::shared_ptr<Node> folder = FolderOf(folderHandle);
    if (WindowsRefuses(name)) throw CannotCreate(shown, kInvalidName);
    // The reference points into the map, so assigning to it replaces the file in the tree. The
    // four checks below throw only for an existing node, so none of them leaves a null entry
    // behind.
    std::shared_ptr<Node>& child = folder->children[name]; // a new name is made here
    if (child && child->kind == Kind::Link) throw LinkInTarget(fullPath);
    if (child && child->kind == Kind::Folder) throw CannotCreate(shown, kIsAFolder);
    if (child && child->open) throw CannotCreate(shown, kSharingViolation);
    if (child && (child->attributes & kReadOnly) != 0) throw CannotCreate(shown, kAccessDenied);
    // A file replaced starts empty, with nothing of what the earlier one was given.
    child = std::make_shared<Node>(Kind::File);
    // The flag and the counter change together here, and File::Close undoes both.
    child->open = true;
    ++openFiles_;
    return std::make_unique<File>(*this, folder, name, child);
}

void MemoryFileSystem::CloseFolder(SystemHandle folder) {
    std::lock_guard lock(mutex_);
    openFolders_.erase(folder);
}

// Needs no lock, as freeSpace_ is set only by the constructor. The figure doesn't shrink as files
// are written.
std::optional<std::uint64_t> MemoryFileSystem::FreeSpace(SystemHandle, const std::filesystem::path&) {
    return freeSpace_;
}

} // namespace zip
