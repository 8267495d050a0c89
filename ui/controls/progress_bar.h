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
    TProgressBar(TForm& parent, const ProgressBarArgs& args);

    int Max() const { return max_; }
    void SetMax(int max);
    int Position() const;
    void SetPosition(int position);

private:
    int max_;
};
