// A windowless control painted into its form's composition: pictures and labels. They lie in creation
// order, a later one above an earlier one, and receive mouse events from their form.
#pragma once

#include "ui/controls/control_types.h"

#include <windows.h>

#include <functional>

class FormSurface;

// Where a control paints: the form's composition, clipped to `clip`, and a spare memory DC.
struct PaintContext {
    HDC target;
    HDC scratch;
    RECT clip;
};

class TGraphicControl {
public:
    TGraphicControl(const TGraphicControl&) = delete;
    TGraphicControl& operator=(const TGraphicControl&) = delete;
    virtual ~TGraphicControl();

    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    TCursor Cursor() const { return cursor_; }
    // The box in client pixels at the form's current DPI.
    const RECT& BoundsRect() const { return rect_; }
    const ControlBounds& DesignBounds() const { return bounds_; }

    std::function<void(TGraphicControl&Sender, const MouseEventArgs&Args)> onMouseDown, onMouseUp,
        onMouseMove;
    std::function<void(TGraphicControl&Sender)> onClick, onMouseEnter, onMouseLeave;

protected:
    TGraphicControl(FormSurface& parent, ControlBounds bounds, bool visible, TCursor cursor);
    FormSurface& Parent() const { return parent_; }
    // Moves or resizes the box (96-DPI pixels) and repaints what it uncovers and covers.
    void SetDesignBounds(ControlBounds bounds);
    // Repaints the box from the composition's layers.
    void Invalidate();

private:
    friend class TForm;
    virtual void Paint(const PaintContext& context) const = 0;
    // Rebuilds what depends on the DPI. The box has already been scaled.
    virtual void DpiChanged(UINT) {}
    void ScaleBounds();

    FormSurface& parent_;
    ControlBounds bounds_;
    RECT rect_{};
    bool visible_;
    TCursor cursor_;
};
