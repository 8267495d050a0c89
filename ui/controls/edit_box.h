// The native edit box: one line, left-aligned, with its own white field and sunken border.
#pragma once

#include "ui/controls/label.h"
#include "ui/controls/native_control.h"

#include <functional>
#include <string>

struct EditArgs {
    ControlBounds Bounds;
    bool Visible = true;
    std::wstring Text;
    FontArgs Font;
};

class TEdit : public NativeControl {
public:
    TEdit(TForm& parent, const EditArgs& args);

    std::wstring Text() const;
    // Setting the text raises onChange, as typing does.
    void SetText(const std::wstring& text);

    // Every change of the text: keystrokes, paste, cut, undo and SetText.
    std::function<void(TEdit& Sender)> onChange;

private:
    void Notified(WORD code) override;
    HBRUSH Colors(HDC dc) override;
    void DpiChanged(UINT dpi) override;
    void FocusedByKeyboard() override;

    FontArgs fontArgs_;
    FontHandle font_;
};
