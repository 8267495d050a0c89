// A picture control: a PNG picture drawn once at the top-left of its box, blended over what lies below
// by its alpha channel. The box takes the 1x picture's size at 96 DPI; at the form's DPI the picture is
// drawn from its 1x or 2x art, whichever that DPI picks, scaled to the box.
#pragma once

#include "base/win32_owners.h"
#include "ui/controls/graphic_control.h"
#include "ui/png/picture_set.h"

#include <memory>

struct ImageArgs {
    int Left = 0, Top = 0;
    bool Visible = true;
    TCursor Cursor = TCursor::crDefault;
    std::shared_ptr<const PictureSet> Picture; // its 1x size is the box's size at 96 DPI
};

class TImage : public TGraphicControl {
public:
    TImage(FormSurface& parent, const ImageArgs& args);

    const std::shared_ptr<const PictureSet>& Picture() const { return picture_; }
    // Takes over a copy of another picture (pictures are never changed in place, so sharing is a copy).
    void SetPicture(const std::shared_ptr<const PictureSet>& picture);

private:
    void Paint(const PaintContext& context) const override;
    void DpiChanged(UINT dpi) override;
    void BuildBitmap(UINT dpi);

    std::shared_ptr<const PictureSet> picture_;
    BitmapHandle bitmap_; // premultiplied BGRA at the box's current size
    bool opaque_ = true;
};
