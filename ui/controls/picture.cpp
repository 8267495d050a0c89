/*
 * Keeps each picture as a ready-made premultiplied bitmap in the box's current pixel size, so that
 * painting is one copy or blend with no scaling. Construction, a change of picture and a change of
 * DPI all end in BuildBitmap, which reads the box and picks the art for the DPI; the box must
 * therefore have its new size before that call.
 */
#include "ui/controls/picture.h"

#include "ui/controls/form_surface.h"
#include "ui/dib_section.h"
#include "ui/png/image_scale.h"

#include <cstring>
#include <stdexcept>

namespace {

ControlBounds PictureBounds(const ImageArgs& args) {
    // Runs while the base class is being initialised, so a null picture throws before its size is
    // read.
    if (!args.Picture) throw std::invalid_argument("TImage needs a picture");
    return {args.Left, args.Top, args.Picture->Width(), args.Picture->Height()};
}

// A top-down 32-bit DIB section holding the picture premultiplied, as AlphaBlend wants it.
BitmapHandle MakePremultipliedBitmap(const PngImage& image) {
    void* bits = nullptr;
    BitmapHandle bitmap = CreateTopDownDib(image.width, image.height, bits);
    auto* out = static_cast<std::uint8_t*>(bits);
    const std::uint8_t* in = image.rgba.data();
    const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
    for (std::size_t i = 0; i < pixels; ++i, in += 4, out += 4) {
        const unsigned alpha = in[3];
        // RGBA turns into BGRA, each colour multiplied by alpha and rounded to the nearest: 200 at
        // alpha 128 gives (25600 + 127) / 255 = 100.
        out[0] = static_cast<std::uint8_t>((in[2] * alpha + 127) / 255);
        out[1] = static_cast<std::uint8_t>((in[1] * alpha + 127) / 255);
        out[2] = static_cast<std::uint8_t>((in[0] * alpha + 127) / 255);
        out[3] = static_cast<std::uint8_t>(alpha);
    }
    GdiFlush();
    return bitmap;
}

} // namespace

TImage::TImage(FormSurface& parent, const ImageArgs& args)
    : TGraphicControl(parent, PictureBounds(args), args.Visible, args.Cursor), picture_(args.Picture) {
    BuildBitmap(parent.Dpi());
}

void TImage::SetPicture(const std::shared_ptr<const PictureSet>& picture) {
    if (!picture) throw std::invalid_argument("TImage needs a picture");
    picture_ = picture;
    const ControlBounds& old = DesignBounds();
    // The resize comes before BuildBitmap, which scales to BoundsRect; the left and top stay where
    // they are.
    if (old.Width != picture->Width() || old.Height != picture->Height()) {
        SetDesignBounds({old.Left, old.Top, picture->Width(), picture->Height()});
    }
    BuildBitmap(Parent().Dpi());
    Invalidate();
}

void TImage::DpiChanged(UINT dpi) {
    BuildBitmap(dpi);
}

void TImage::BuildBitmap(UINT dpi) {
    const RECT& box = BoundsRect();
    const int width = box.right - box.left, height = box.bottom - box.top;
    // At 144 DPI the 2x art is scaled down to the box, at 192 it fits it as it is.
    const std::shared_ptr<const PngImage> picture = picture_->ForDpi(dpi);
    opaque_ = !picture->hasAlpha;
    if (width == picture->width && height == picture->height) {
        bitmap_ = MakePremultipliedBitmap(*picture);
    } else {
        bitmap_ = MakePremultipliedBitmap(ScaleImage(*picture, width, height));
    }
}

void TImage::Paint(const PaintContext& context) const {
    const RECT& box = BoundsRect();
    RECT part;
    if (!IntersectRect(&part, &box, &context.clip)) return;
    const int width = part.right - part.left, height = part.bottom - part.top;
    // The clip may cut into the box: with the box at 10 and the clip starting at 30, copying
    // starts at column 20 of the bitmap.
    const int sourceX = part.left - box.left, sourceY = part.top - box.top;
    SelectGuard select(context.scratch, bitmap_.Get());
    if (opaque_) {
        BitBlt(context.target, part.left, part.top, width, height, context.scratch, sourceX, sourceY,
               SRCCOPY);
    } else {
        // The constant alpha of 255 leaves the blending to each pixel's own alpha.
        const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        AlphaBlend(context.target, part.left, part.top, width, height, context.scratch, sourceX, sourceY,
                   width, height, blend);
    }
}
