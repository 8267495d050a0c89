#include "ui/controls/progress_bar.h"

#include <commctrl.h>

TProgressBar::TProgressBar(TForm& parent, const ProgressBarArgs& args)
    : NativeControl(parent, {.ClassName = PROGRESS_CLASSW, .Bounds = args.Bounds, .Visible = args.Visible}),
      max_(args.Max) {
    SendMessageW(Handle(), PBM_SETRANGE32, 0, max_);
    SendMessageW(Handle(), PBM_SETPOS, static_cast<WPARAM>(args.Position), 0);
}

void TProgressBar::SetMax(int max) {
    if (max == max_) return;
    max_ = max;
    SendMessageW(Handle(), PBM_SETRANGE32, 0, max_);
}

int TProgressBar::Position() const {
    return static_cast<int>(SendMessageW(Handle(), PBM_GETPOS, 0, 0));
}

void TProgressBar::SetPosition(int position) {
    // The bar repaints on every PBM_SETPOS; most reports leave the position where it is.
    if (position == Position()) return;
    SendMessageW(Handle(), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}
