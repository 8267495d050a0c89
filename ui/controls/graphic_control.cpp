/*
 * Keeps a windowless control's box, scaled from its 96-DPI design bounds, and its registration
 * with the form from constructor to destructor.
 */
#include "ui/controls/graphic_control.h"

#include "ui/controls/form_surface.h"

TGraphicControl::TGraphicControl(FormSurface& parent, ControlBounds bounds, bool visible, TCursor cursor)
    : parent_(parent), bounds_(bounds), visible_(visible), cursor_(cursor) {
    ScaleBounds();
    parent_.AddGraphic(this);
}

TGraphicControl::~TGraphicControl() {
    parent_.RemoveGraphic(this);
}

void TGraphicControl::SetVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    Invalidate();
}

void TGraphicControl::SetDesignBounds(ControlBounds bounds) {
    // The old box has to be invalidated before rect_ is overwritten, or the control's former image
    // would stay on the area it uncovers.
    Invalidate();
    bounds_ = bounds;
    ScaleBounds();
    Invalidate();
}

void TGraphicControl::Invalidate() {
    parent_.InvalidateArea(rect_);
}

void TGraphicControl::ScaleBounds() {
    rect_ = parent_.ScaleRect(bounds_);
}
