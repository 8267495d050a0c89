// What the user can do in the window besides starting the install: the handlers, then what they do.
#include "app/installer_state.h"
#include "app/main_window.h"
#include "app/run_end.h"
#include "ui/browse_for_folder.h"

#include <algorithm>
#include <iterator>
#include <type_traits>

void TForm1::Image1MouseDown(TGraphicControl&, const MouseEventArgs&) {
    DragWindow();
}

void TForm1::Image2MouseMove(TGraphicControl&, const MouseEventArgs&) {
    ShowCloseButtonHover();
}

void TForm1::Image3MouseLeave(TGraphicControl&) {
    HideCloseButtonHover();
}

void TForm1::Image3Click(TGraphicControl&) {
    EndProgram();
}

void TForm1::Image4MouseMove(TGraphicControl&, const MouseEventArgs&) {
    ShowFolderButtonHover();
}

void TForm1::Image5MouseLeave(TGraphicControl&) {
    HideFolderButtonHover();
}

void TForm1::Image5Click(TGraphicControl&) {
    PickInstallFolder();
}

void TForm1::Image6MouseMove(TGraphicControl&, const MouseEventArgs&) {
    ShowInstallButtonHover();
}

void TForm1::Image7MouseLeave(TGraphicControl&) {
    HideInstallButtonHover();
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

void TForm1::Edit1Change(TEdit&) {
    FollowFolderBox();
}

void TForm1::FormActivate(TForm&) {
    ClearKeyboardFocus();
}

void TForm1::DragWindow() {
    // The background is the window's title bar: the system moves the window until the button goes up.
    ReleaseCapture();
    SendMessageW(Handle(), WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
}

// Each button's hover picture lies on its normal one; the hover picture shows from the pointer's first
// move over the normal picture until it leaves the hover picture.
void TForm1::ShowCloseButtonHover() {
    Image3->SetVisible(true);
}

void TForm1::HideCloseButtonHover() {
    Image3->SetVisible(false);
}

void TForm1::ShowFolderButtonHover() {
    Image5->SetVisible(true);
}

void TForm1::HideFolderButtonHover() {
    Image5->SetVisible(false);
}

void TForm1::ShowInstallButtonHover() {
    if (InstallButtonInUse()) Image7->SetVisible(true);
}

void TForm1::HideInstallButtonHover() {
    Image7->SetVisible(false);
}

void TForm1::EndProgram() {
    // At once, whatever runs: no confirmation, no clean-up. The program ends only here before the end of
    // the install: the player gave up on it.
    EndRun(Log(), ExitCode::Closed, "the window was closed before the end");
}

void TForm1::PickInstallFolder() {
    std::wstring folder;
    // Owned by the application window, so the main window stays usable while the picker is open.
    const bool chosen = BrowseForFolder(Application().Handle(), folder, L"Selecione um diret\u00f3rio:");
    // The picker belongs to the hidden application window, so nothing makes this window active again when
    // it closes (Wine leaves no window active): the keyboard would work nowhere.
    SetForegroundWindow(Handle());
    if (chosen) Edit1->SetText(folder);
}

void TForm1::ChoosePackage(std::size_t index) {
    TImage* const markers[] = {Image9.get(), Image10.get(), Image11.get()};
    static_assert(std::extent_v<decltype(markers)> == kPackageNames.size());
    for (std::size_t marker = 0; marker < std::size(markers); ++marker)
        markers[marker]->SetPicture(marker == index ? imgon->Picture() : imgoff->Picture());
    const bool changed = PackageName != kPackageNames[index];
    PackageName = kPackageNames[index];
    // The keyboard's mark and screen readers follow the choice, however it was made.
    if (changed) ChoiceChanged(packageStop_);
}

std::size_t TForm1::ChosenPackage() const {
    const auto chosen = std::find(kPackageNames.begin(), kPackageNames.end(), PackageName);
    return chosen == kPackageNames.end() ? 0 : static_cast<std::size_t>(chosen - kPackageNames.begin());
}

void TForm1::FollowFolderBox() {
    InstallFolder = Edit1->Text();
}

void TForm1::ClearKeyboardFocus() {
    SetActiveControl(nullptr);
}

void TForm1::SetRun(RunLog& log, bool unattended) {
    log_ = &log;
    unattended_ = unattended;
    httpLog_ = std::make_unique<HttpLog>(log);
    IdHTTP1.Observer = httpLog_.get();
}

void TForm1::ApplyChoices(std::optional<std::size_t> package, const std::optional<std::wstring>& folder) {
    if (package) ChoosePackage(*package);
    // The box's change handler makes InstallFolder follow, as when the player types.
    if (folder) Edit1->SetText(*folder);
}
