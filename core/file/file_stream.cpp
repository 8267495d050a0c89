// The parts of the file stream that do not depend on the system.
#include "core/file/file_stream.h"

#include "base/text.h"

EPathIsLink::EPathIsLink(const std::filesystem::path& path)
    : EFCreateError("Cannot create file \"" + Utf8(path) + "\". The path is a link to another place.") {}
