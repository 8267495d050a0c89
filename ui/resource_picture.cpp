#include "ui/resource_picture.h"

#include "ui/png/png_decoder.h"

#include <stdexcept>
#include <string>

std::shared_ptr<const PngImage> LoadPngResource(HINSTANCE module, int id) {
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), RT_RCDATA);
    HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) throw std::runtime_error("picture resource " + std::to_string(id) + " is missing");
    // Resource memory belongs to the module and needs no freeing.
    const std::span bytes(static_cast<const std::uint8_t*>(data), SizeofResource(module, resource));
    return std::make_shared<const PngImage>(DecodePng(bytes));
}
