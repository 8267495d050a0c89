/*
 * Wraps the system's EDIT window as a control with a font of its own. The window itself holds the
 * text, so reads and writes go to it, and its change notifications come back through Notified to
 * onChange. The font is rebuilt from its 96-DPI height for each DPI.
 */
#include "ui/controls/edit_box.h"

#include "ui/dpi.h"
#include "ui/form.h"

TEdit::TEdit(TForm& parent, const EditArgs& args)
    : NativeControl(parent, {.ClassName = L"EDIT",
                             .Style = WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL,
                             .ExStyle = WS_EX_CLIENTEDGE,
                             .Bounds = args.Bounds,
                             .Visible = args.Visible,
                             .Text = args.Text.c_str()}),
      fontArgs_(args.Font) {
    // No length limit of our own: 0 asks for the largest the control allows.
    SendMessageW(Handle(), EM_SETLIMITTEXT, 0, 0);
    DpiChanged(parent.Dpi());
}

std::wstring TEdit::Text() const {
    // One more than the length leaves room for the terminator, and the count actually copied then
    // trims it: "abc" makes 4 characters, cut back to 3.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(Handle())) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(GetWindowTextW(Handle(), text.data(), static_cast<int>(text.size()))));
    return text;
}

void TEdit::SetText(const std::wstring& text) {
    SetWindowTextW(Handle(), text.c_str());
}

void TEdit::Notified(WORD code) {
    if (code == EN_CHANGE && onChange) onChange(*this);
}

HBRUSH TEdit::Colors(HDC dc) {
    SetTextColor(dc, fontArgs_.Color);
    // The same colour as the brush, so the text's background blends with the field.
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    return GetSysColorBrush(COLOR_WINDOW);
}

void TEdit::DpiChanged(UINT dpi) {
    font_ = CreateFontFor(fontArgs_, ScaleForDpi(fontArgs_.EmHeight, dpi));
    SendMessageW(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), TRUE);
}

void TEdit::FocusedByKeyboard() {
    // As in a dialog: the whole text selected, so that typing replaces it.
    SendMessageW(Handle(), EM_SETSEL, 0, -1);
}
