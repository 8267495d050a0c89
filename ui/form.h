// A borderless top-level form built from pictures, labels and a few native children. It paints from a
// cached composition of its pictures and labels and routes the mouse to them the way the toolkit does; the
// keyboard moves among its focus stops, and screen readers read its parts.
#pragma once

#include "base/win32_owners.h"
#include "ui/accessibility/accessible_part.h"
#include "ui/application.h"
#include "ui/controls/control_types.h"
#include "ui/focus_stop.h"
#include "ui/keyboard_focus.h"

#include <windows.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AccessibleParts;
class TGraphicControl;
class NativeControl;

struct FormArgs {
    std::wstring Caption;
    int ClientWidth = 0, ClientHeight = 0; // pixels at 96 DPI
    WORD IconId = 0;                       // icon resource of the program, 0 for none
};

class TForm {
public:
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;
    virtual ~TForm();

    HWND Handle() const { return handle_; }
    TApplication& Application() const { return application_; }

    // Set by the window's creation handler, as the window's settings list it; nothing reads it, since
    // painting always goes through the cached composition.
    bool DoubleBuffered = false;
    // ActiveControl := nil: the keyboard focus goes to the form itself, and no stop holds it.
    void SetActiveControl(std::nullptr_t);

    // The keyboard's stops, in tab order; returns the stop's number.
    std::size_t AddFocusStop(FocusStop stop);
    // A part for screen readers, in reading order; returns the part's number.
    std::size_t AddAccessiblePart(AccessiblePart part);
    // A group stop's chosen item changed, by the mouse or the keyboard: the mark follows, readers are told.
    void ChoiceChanged(std::size_t stop);
    // Readers are told that a part's value changed, or that parts were shown or hidden.
    void AccessibleValueChanged(std::size_t part);
    void AccessibleLayoutChanged();

    // Shows the form at its first position (centred on the primary display) and activates it.
    void Show();

    std::function<void(TForm&Sender)> onCreate, onActivate;

    // The DPI the form is laid out for, and a 96-DPI layout length or box at it.
    UINT Dpi() const { return dpi_; }
    int Scale(int value) const;
    RECT ScaleRect(const ControlBounds& bounds) const;

    // Controls report their lifetime and the areas whose look changed.
    void AddGraphic(TGraphicControl* control);
    void RemoveGraphic(TGraphicControl* control);
    void AddNative(NativeControl* control);
    void RemoveNative(NativeControl* control);
    void InvalidateArea(const RECT& area);

    // Runs the creation event once the form is fully constructed (the application calls it).
    void AfterConstruction();

    // The topmost visible picture or label whose box holds the client point, or null.
    TGraphicControl* ControlAt(POINT point) const;

protected:
    TForm(TApplication& application, const FormArgs& args);

private:
    friend class NativeControl;
    // What a native control's window is sent that the form answers in its place: true when answered.
    bool NativeMessage(NativeControl& control, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    void Paint();
    void ComposeDirty();
    void Compose(const RECT& area);
    void ResizeComposition();

    void MouseDown(TMouseButton button, POINT point, bool doubleClick);
    void MouseUp(TMouseButton button, POINT point);
    void MouseMove(POINT point);
    void UpdateHotControl(const POINT* point);
    bool SetCursorShape();
    void Activated(bool active);
    void ChangeDpi(UINT dpi, const RECT& suggested);

    TApplication& application_;
    FormArgs args_;
    HWND handle_ = nullptr;
    UINT dpi_ = 96;
    int clientWidth_ = 0, clientHeight_ = 0;

    std::vector<TGraphicControl*> graphics_; // stacking order, bottom first
    std::vector<NativeControl*> natives_;

    // The composition: every picture and label painted in stacking order, redone only where it changed.
    MemoryDc compositionDc_;
    BitmapHandle composition_;
    HGDIOBJ originalBitmap_ = nullptr;
    MemoryDc scratchDc_;
    std::vector<RECT> dirty_;

    TGraphicControl* captureControl_ = nullptr; // holds the mouse from a left press to its release
    bool clickPending_ = false;                 // that press may still become a click
    TGraphicControl* hotControl_ = nullptr;     // the control under the pointer
    bool trackingLeave_ = false;

    bool activatedOnce_ = false;
    HWND savedFocus_ = nullptr;

    KeyboardFocus keyboard_{*this};
    // After the keyboard, which it reads: gone first.
    std::unique_ptr<AccessibleParts> accessible_;
};
