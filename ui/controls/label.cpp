/*
 * Draws one line of text into the form's composition and keeps a font that matches the current
 * DPI. Setters only change the stored state and invalidate the box; the text itself is drawn in
 * Paint.
 */
#include "ui/controls/label.h"

#include "ui/controls/form_surface.h"
#include "ui/dpi.h"

#include <stdexcept>

FontHandle CreateFontFor(const FontArgs& font, int emHeight) {
    LOGFONTW description{};
    description.lfHeight = -emHeight; // negative: the em height, not the cell height
    description.lfWeight = FW_NORMAL;
    description.lfItalic = font.Italic ? TRUE : FALSE;
    description.lfCharSet = font.Charset;
    description.lfOutPrecision = OUT_DEFAULT_PRECIS;
    description.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    description.lfQuality = DEFAULT_QUALITY;
    description.lfPitchAndFamily = DEFAULT_PITCH;
    // At most 31 characters are copied, so the zeroed structure keeps its terminator.
    font.Face.copy(description.lfFaceName, LF_FACESIZE - 1);
    FontHandle handle(CreateFontIndirectW(&description));
    if (!handle) throw std::runtime_error("CreateFontIndirectW failed");
    return handle;
}

TLabel::TLabel(FormSurface& parent, const LabelArgs& args)
    : TGraphicControl(parent, args.Bounds, args.Visible, args.Cursor), caption_(args.Caption),
      fontArgs_(args.Font) {
    font_ = CreateFontFor(fontArgs_, Parent().Scale(fontArgs_.EmHeight));
}

void TLabel::SetCaption(const std::wstring& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    // A hidden label needs no repaint: SetVisible invalidates the box when it is shown.
    if (Visible()) Invalidate();
}

void TLabel::SetTop(int top) {
    ControlBounds bounds = DesignBounds();
    bounds.Top = top;
    SetDesignBounds(bounds);
}

void TLabel::SetFontSize(int points) {
    // 8 points become 11 pixels at 96 DPI (8 * 96 / 72 = 10.67, rounded), which are then scaled to
    // the form's DPI.
    fontArgs_.EmHeight = PointsToEmHeight(points);
    font_ = CreateFontFor(fontArgs_, Parent().Scale(fontArgs_.EmHeight));
    Invalidate();
}

void TLabel::DpiChanged(UINT dpi) {
    font_ = CreateFontFor(fontArgs_, ScaleForDpi(fontArgs_.EmHeight, dpi));
}

void TLabel::Paint(const PaintContext& context) const {
    RECT box = BoundsRect();
    RECT part;
    if (!IntersectRect(&part, &box, &context.clip)) return;
    // Restored at the end, so the clip, font and colours don't carry over to what is drawn next,
    // and font_ is not left selected in the DC.
    const int saved = SaveDC(context.target);
    IntersectClipRect(context.target, part.left, part.top, part.right, part.bottom);
    SelectObject(context.target, font_.Get());
    SetBkMode(context.target, TRANSPARENT);
    SetTextColor(context.target, fontArgs_.Color);
    // Laid out in the whole box rather than in part, so a partial repaint puts the text in the
    // same place.
    DrawTextW(context.target, caption_.c_str(), static_cast<int>(caption_.size()), &box,
              DT_CENTER | DT_TOP | DT_SINGLELINE | DT_EXPANDTABS);
    RestoreDC(context.target, saved);
}
