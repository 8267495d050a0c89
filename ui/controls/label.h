// A label: one line of text centred at the top of its box, drawn straight onto what lies below (no
// background of its own) and clipped to the box.
#pragma once

#include "base/win32_owners.h"
#include "ui/controls/graphic_control.h"

#include <string>

struct FontArgs {
    std::wstring Face = L"Tahoma";
    int EmHeight = 11; // pixels at 96 DPI
    COLORREF Color = RGB(0, 0, 0);
    bool Italic = false;
    BYTE Charset = DEFAULT_CHARSET;
};

// Font height in pixels at 96 DPI of a size in points, as the toolkit converts it.
inline int PointsToEmHeight(int points) {
    return MulDiv(points, 96, 72);
}

// A font of the given face and em height (in device pixels).
FontHandle CreateFontFor(const FontArgs& font, int emHeight);

struct LabelArgs {
    ControlBounds Bounds;
    bool Visible = true;
    TCursor Cursor = TCursor::crDefault;
    std::wstring Caption;
    FontArgs Font;
};

class TLabel : public TGraphicControl {
public:
    TLabel(FormSurface& parent, const LabelArgs& args);

    const std::wstring& Caption() const { return caption_; }
    void SetCaption(const std::wstring& caption);
    int Top() const { return DesignBounds().Top; }
    void SetTop(int top);
    // Font.Size, in points.
    void SetFontSize(int points);

private:
    void Paint(const PaintContext& context) const override;
    void DpiChanged(UINT dpi) override;

    std::wstring caption_;
    FontArgs fontArgs_;
    FontHandle font_;
};
