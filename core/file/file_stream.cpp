// The parts of the file stream that do not depend on the system.
#include "core/file/file_stream.h"

#include "base/text.h"

#include <utility>

namespace {

constexpr const char* kLinkReason = "The path is a link to another place.";

// With "Cannot open file" and a.zip the text begins: Cannot open file "a.zip". The reason follows.
std::string OpeningFailure(const char* what, const std::filesystem::path& path, const std::string& reason) {
    return std::string(what) + " \"" + Utf8(path) + "\". " + reason;
}

} // namespace

EPathIsLink::EPathIsLink(const std::filesystem::path& path)
    : EFCreateError(OpeningFailure("Cannot create file", path, kLinkReason)) {}

void TFileStream::RefuseOpening(const std::filesystem::path& path, FileOpenMode mode,
                                const std::string& reason) {
    if (mode == FileOpenMode::AppendExisting)
        throw EFOpenError(OpeningFailure("Cannot open file", path, reason));
    throw EFCreateError(OpeningFailure("Cannot create file", path, reason));
}

void TFileStream::RefuseLink(const std::filesystem::path& path, FileOpenMode mode) {
    // RefuseOpening never returns, so the throw below is reached only in the modes that create.
    if (mode == FileOpenMode::AppendExisting) RefuseOpening(path, mode, kLinkReason);
    throw EPathIsLink(path);
}

// position_ keeps its initial 0, which fits only because the caller hands over an empty file. The
// handle is moved in, so the stream owns it from here.
TFileStream::TFileStream(SystemFile file, const std::filesystem::path& path)
    : path_(path), file_(std::move(file)) {}
