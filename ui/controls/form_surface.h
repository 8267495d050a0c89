// What a control, the keyboard focus and the screen readers' parts need of the form they sit on: its
// window and program, its DPI, and a way to report their lifetime and the areas whose look changed. The
// form implements it; they see no more of it.
#pragma once

#include "ui/controls/control_types.h"

#include <windows.h>

class NativeControl;
class TGraphicControl;

class FormSurface {
public:
    virtual HWND Handle() const = 0;
    // The program whose resources and window classes the form's children use.
    virtual HINSTANCE Instance() const = 0;
    // The DPI the form is laid out for, and a 96-DPI layout length or box at it.
    virtual UINT Dpi() const = 0;
    virtual int Scale(int value) const = 0;
    virtual RECT ScaleRect(const ControlBounds& bounds) const = 0;

    // Controls report their lifetime and the areas whose look changed.
    virtual void AddGraphic(TGraphicControl* control) = 0;
    virtual void RemoveGraphic(TGraphicControl* control) = 0;
    virtual void AddNative(NativeControl* control) = 0;
    virtual void RemoveNative(NativeControl* control) = 0;
    virtual void InvalidateArea(const RECT& area) = 0;

protected:
    FormSurface() = default;
    FormSurface(const FormSurface&) = default;
    FormSurface& operator=(const FormSurface&) = default;
    // Not deleted through this view: the form's owner deletes the form.
    ~FormSurface() = default;

private:
    friend class NativeControl;
    // What a native control's window is sent that the form answers in its place: true when answered.
    virtual bool NativeMessage(NativeControl& control, UINT message, WPARAM wParam, LPARAM lParam,
                               LRESULT& result) = 0;
};
