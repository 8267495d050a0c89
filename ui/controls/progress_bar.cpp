#include "ui/controls/progress_bar.h"

#include <commctrl.h>

#include <algorithm>

namespace {

int Within(int position, int max) {
    return std::clamp(position, 0, std::max(max, 0));
}

} // namespace

TProgressBar::TProgressBar(FormSurface& parent, const ProgressBarArgs& args)
    : NativeControl(parent, {.ClassName = PROGRESS_CLASSW, .Bounds = args.Bounds, .Visible = args.Visible}),
      max_(args.Max), position_(Within(args.Position, args.Max)), nativePosition_(position_) {
    SendMessageW(Handle(), PBM_SETRANGE32, 0, max_);
    SendMessageW(Handle(), PBM_SETPOS, static_cast<WPARAM>(position_), 0);
}

void TProgressBar::SetMax(int max) {
    if (max == max_) return;
    max_ = max;
    position_ = Within(position_, max_);
    nativePosition_ = Within(nativePosition_, max_); // the native bar keeps its position inside the range
    SendMessageW(Handle(), PBM_SETRANGE32, 0, max_);
}

void TProgressBar::SetPosition(int position) {
    position_ = Within(position, max_);
    if (Visible()) TellNative();
}

void TProgressBar::Showing() {
    TellNative();
}

void TProgressBar::TellNative() {
    // The bar repaints on every PBM_SETPOS; most reports leave the position where it is.
    if (position_ == nativePosition_) return;
    nativePosition_ = position_;
    SendMessageW(Handle(), PBM_SETPOS, static_cast<WPARAM>(position_), 0);
}
