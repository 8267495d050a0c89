// A native child window of a form (edit box, progress bar). Native children lie above every picture and
// label of the form; among themselves a later one lies above an earlier one unless told otherwise.
#pragma once

#include "ui/controls/control_types.h"

#include <windows.h>

class TForm;

// The control's window is subclassed so that its form sees what the control would keep to itself: the
// keys that move the focus between the form's stops or close it, the system's focus arriving, and a screen
// reader's WM_GETOBJECT.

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
    // The box in client pixels at the form's current DPI.
    RECT BoundsRect() const;

protected:
    NativeControl(TForm& parent, const NativeArgs& args);
    TForm& Parent() const { return parent_; }

private:
    friend class TForm;
    friend class KeyboardFocus;
    // WM_COMMAND notifications the control sends its parent.
    virtual void Notified(WORD) {}
    // WM_CTLCOLOR*: a brush for the background, or null for the system's default.
    virtual HBRUSH Colors(HDC) { return nullptr; }
    // Rebuilds what depends on the DPI; the window has already been moved.
    virtual void DpiChanged(UINT) {}
    // Just before a hidden control is shown.
    virtual void Showing() {}
    // The focus came by the keyboard (Tab), as opposed to a click.
    virtual void FocusedByKeyboard() {}
    void ScaleBounds();
    static LRESULT CALLBACK Subclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                     DWORD_PTR control);

    TForm& parent_;
    ControlBounds bounds_;
    HWND handle_ = nullptr;
};
