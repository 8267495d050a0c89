// What the user can do in the window besides starting the install.
#include "app/installer_state.h"
#include "app/main_window.h"
#include "ui/browse_for_folder.h"

#include <iterator>
#include <type_traits>

void TForm1::Image1MouseDown(TGraphicControl&, const MouseEventArgs&) {
    // The background is the window's title bar: the system moves the window until the button goes up.
    ReleaseCapture();
    SendMessageW(Handle(), WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
}

void TForm1::Image2MouseMove(TGraphicControl&, const MouseEventArgs&) {
    Image3->SetVisible(true);
}

void TForm1::Image3MouseLeave(TGraphicControl&) {
    Image3->SetVisible(false);
}

void TForm1::Image3Click(TGraphicControl&) {
    ExitProcess(0);
}

void TForm1::Image4MouseMove(TGraphicControl&, const MouseEventArgs&) {
    Image5->SetVisible(true);
}

void TForm1::Image5MouseLeave(TGraphicControl&) {
    Image5->SetVisible(false);
}

void TForm1::Image5Click(TGraphicControl&) {
    std::wstring folder;
    // Owned by the application window, so the main window stays usable while the picker is open.
    if (BrowseForFolder(Application().Handle(), folder, L"Selecione um diret\u00f3rio:"))
        Edit1->SetText(folder);
}

void TForm1::Image6MouseMove(TGraphicControl&, const MouseEventArgs&) {
    if (InstallButtonInUse()) Image7->SetVisible(true);
}

void TForm1::Image7MouseLeave(TGraphicControl&) {
    Image7->SetVisible(false);
}

void TForm1::Image9MouseUp(TGraphicControl&, const MouseEventArgs&) {
    ChoosePackage(0);
}

void TForm1::Image10MouseUp(TGraphicControl&, const MouseEventArgs&) {
    ChoosePackage(1);
}

void TForm1::Image11MouseUp(TGraphicControl&, const MouseEventArgs&) {
    ChoosePackage(2);
}

void TForm1::ChoosePackage(std::size_t index) {
    TImage* const markers[] = {Image9.get(), Image10.get(), Image11.get()};
    static_assert(std::extent_v<decltype(markers)> == kPackageNames.size());
    for (std::size_t marker = 0; marker < std::size(markers); ++marker)
        markers[marker]->SetPicture(marker == index ? imgon->Picture() : imgoff->Picture());
    PackageName = kPackageNames[index];
}

void TForm1::Edit1Change(TEdit&) {
    InstallFolder = Edit1->Text();
}

void TForm1::FormActivate(TForm&) {
    SetActiveControl(nullptr);
}
