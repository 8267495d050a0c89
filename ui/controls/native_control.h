// A native child window of a form (edit box, progress bar). Native children lie above every picture and
// label of the form; among themselves a later one lies above an earlier one unless told otherwise.
#pragma once

#include "ui/controls/control_types.h"

#include <windows.h>

class TForm;

struct NativeArgs {
    const wchar_t* ClassName = nullptr;
    DWORD Style = 0; // WS_CHILD and WS_CLIPSIBLINGS are added
    DWORD ExStyle = 0;
    ControlBounds Bounds;
    bool Visible = true;
    const wchar_t* Text = L"";
};

class NativeControl {
public:
    NativeControl(const NativeControl&) = delete;
    NativeControl& operator=(const NativeControl&) = delete;
    virtual ~NativeControl();

    HWND Handle() const { return handle_; }
    bool Visible() const;
    void SetVisible(bool visible);

protected:
    NativeControl(TForm& parent, const NativeArgs& args);
    TForm& Parent() const { return parent_; }

private:
    friend class TForm;
    // WM_COMMAND notifications the control sends its parent.
    virtual void Notified(WORD) {}
    // WM_CTLCOLOR*: a brush for the background, or null for the system's default.
    virtual HBRUSH Colors(HDC) { return nullptr; }
    // Rebuilds what depends on the DPI; the window has already been moved.
    virtual void DpiChanged(UINT) {}
    // Just before a hidden control is shown.
    virtual void Showing() {}
    void ScaleBounds();

    TForm& parent_;
    ControlBounds bounds_;
    HWND handle_ = nullptr;
};
