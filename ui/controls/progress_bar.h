// The native progress bar, horizontal, with a 32-bit range starting at 0.
#pragma once

#include "ui/controls/native_control.h"

struct ProgressBarArgs {
    ControlBounds Bounds;
    bool Visible = true;
    int Max = 100;
    int Position = 0;
};

class TProgressBar : public NativeControl {
public:
    TProgressBar(FormSurface& parent, const ProgressBarArgs& args);

    int Max() const { return max_; }
    void SetMax(int max);
    // Kept within 0..Max(), as the native bar keeps it.
    int Position() const { return position_; }
    // A hidden bar is told its position when it is shown, not before: an extraction reports thousands of
    // positions to a bar that is hidden, and every message to the native bar costs a round of the window
    // system (under Wine, 0.3 s of a 1.9 s extraction of 3,000 files).
    void SetPosition(int position);

private:
    void Showing() override;
    void TellNative();

    int max_;
    int position_;
    int nativePosition_; // what the native bar was last told
};
