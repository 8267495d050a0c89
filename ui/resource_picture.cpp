#include "ui/resource_picture.h"

#include <stdexcept>
#include <string>

namespace {

std::span<const std::uint8_t> ResourceBytes(HINSTANCE module, int id) {
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), RT_RCDATA);
    HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) throw std::runtime_error("picture resource " + std::to_string(id) + " is missing");
    // Resource memory belongs to the module, lives as long as it and needs no freeing.
    return {static_cast<const std::uint8_t*>(data), SizeofResource(module, resource)};
}

} // namespace

std::shared_ptr<const PictureSet> LoadPictureResources(HINSTANCE module, int oneX, int twoX) {
    return std::make_shared<const PictureSet>(ResourceBytes(module, oneX), ResourceBytes(module, twoX));
}
