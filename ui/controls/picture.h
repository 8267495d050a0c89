// A picture control: a PNG picture drawn once at the top-left of its box, blended over what lies below
// by its alpha channel. The box takes the picture's size.
#pragma once

#include "base/win32_owners.h"
#include "ui/controls/graphic_control.h"
#include "ui/png/png_image.h"

#include <memory>

struct ImageArgs {
    int Left = 0, Top = 0;
    bool Visible = true;
    TCursor Cursor = TCursor::crDefault;
    std::shared_ptr<const PngImage> Picture; // its size is the box's size at 96 DPI
};

class TImage : public TGraphicControl {
public:
    TImage(TForm& parent, const ImageArgs& args);

    const std::shared_ptr<const PngImage>& Picture() const { return picture_; }
    // Takes over a copy of another picture (pictures are never changed in place, so sharing is a copy).
    void SetPicture(const std::shared_ptr<const PngImage>& picture);

private:
    void Paint(const PaintContext& context) const override;
    void DpiChanged(UINT dpi) override;
    void BuildBitmap();

    std::shared_ptr<const PngImage> picture_;
    BitmapHandle bitmap_; // premultiplied BGRA at the box's current size
    bool opaque_ = true;
};
