// The installer's one window. Built in main_window.cpp; its handlers are in window_interactions.cpp (drag,
// hover pictures, close, markers, folder), install_start.cpp (INSTALAR) and progress_handlers.cpp
// (IdHTTP1's work events).
//
// Its parts and handlers keep their original names: a handler is named after its part and event
// (Image7MouseUp is what a release on Image7 runs), and its body calls one of ours, named for what it does.
// CONTRIBUTING.md tells how the two kinds of names live together. What each part is:
//
//   part            role
//   Image1          background; the window is dragged by it
//   Image2, Image3  close button, normal and hover picture: a click on Image3 ends the program
//   Image4, Image5  folder button "Alterar", normal and hover: a click on Image5 opens the folder picker
//   Image6, Image7  install button "INSTALAR", normal and hover: a release on Image7 starts the install
//   Image8          busy panel, in the install button's place from the install start on
//   Image9          package marker of "Com Som (290MB)", kPackageNames[0]
//   Image10         package marker of "Sem Som (130MB)", kPackageNames[1]
//   Image11         package marker of "Versão Lite (Sem Efeitos)", kPackageNames[2]
//   imgon, imgoff   marker templates: the chosen and the unchosen marker's picture, never shown
//   Label1          status text: "Aguarde...", "Baixado %s de %s", "Conexão perdida, tentando novamente em
//                   %d s..." and "Reconectando, aguarde..." after a dropped connection, "Extraindo arquivos,
//                   aguarde..."
//   Label2          the transfer's percentage, over the busy panel
//   Edit1           install folder box: InstallFolder follows its text
//   ProgressBar1    the transfer's progress bar
//   IdHTTP1         HTTP client of the server check and the package transfer
//   IdAntiFreeze1   keeps the window served while a request waits on the window's thread
//   SaveDialog1     a save dialog among the named parts: nothing opens it
//
// The keyboard visits, in this order: the package choice (one stop; the arrow keys choose), the folder box,
// Alterar, INSTALAR and the close button; Enter or Space on a button runs its mouse handler, and Escape or
// Alt+F4 the close button's. Screen readers find the same parts by name, in the same order, then the
// progress and the status text while the install runs.
#pragma once

#include "core/http/anti_freeze.h"
#include "core/http/http_client.h"
#include "core/http/http_log.h"
#include "core/log/run_log.h"
#include "ui/controls/edit_box.h"
#include "ui/controls/label.h"
#include "ui/controls/picture.h"
#include "ui/controls/progress_bar.h"
#include "ui/form.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// One of the window's named parts; nothing in the program opens or reads it.
struct TSaveDialog {};

class TForm1 : public TForm {
public:
    explicit TForm1(TApplication& application);

    std::unique_ptr<TImage> Image1;
    std::unique_ptr<TProgressBar> ProgressBar1;
    TIdHTTP IdHTTP1;
    TIdAntiFreeze IdAntiFreeze1;
    std::unique_ptr<TLabel> Label1;
    std::unique_ptr<TImage> Image2;
    std::unique_ptr<TImage> Image3;
    std::unique_ptr<TEdit> Edit1;
    std::unique_ptr<TImage> Image4;
    std::unique_ptr<TImage> Image5;
    std::unique_ptr<TImage> Image6;
    std::unique_ptr<TImage> Image7;
    std::unique_ptr<TImage> Image8;
    std::unique_ptr<TLabel> Label2;
    std::unique_ptr<TSaveDialog> SaveDialog1; // listed among the window's parts; nothing opens or reads it
    std::unique_ptr<TImage> imgoff;
    std::unique_ptr<TImage> imgon;
    std::unique_ptr<TImage> Image9;
    std::unique_ptr<TImage> Image10;
    std::unique_ptr<TImage> Image11;

    // The handlers, each bound to its part's event; the body of each calls what it does.
    void FormCreate(TForm& Sender);
    void FormActivate(TForm& Sender);
    void Image1MouseDown(TGraphicControl& Sender, const MouseEventArgs& Args);
    void Image2MouseMove(TGraphicControl& Sender, const MouseEventArgs& Args);
    void Image3Click(TGraphicControl& Sender);
    void Image3MouseLeave(TGraphicControl& Sender);
    void Image4MouseMove(TGraphicControl& Sender, const MouseEventArgs& Args);
    void Image5Click(TGraphicControl& Sender);
    void Image5MouseLeave(TGraphicControl& Sender);
    void Image6MouseMove(TGraphicControl& Sender, const MouseEventArgs& Args);
    void Image7MouseUp(TGraphicControl& Sender, const MouseEventArgs& Args);
    void Image7MouseLeave(TGraphicControl& Sender);
    void Image9MouseUp(TGraphicControl& Sender, const MouseEventArgs& Args);
    void Image10MouseUp(TGraphicControl& Sender, const MouseEventArgs& Args);
    void Image11MouseUp(TGraphicControl& Sender, const MouseEventArgs& Args);
    void Edit1Change(TEdit& Sender);
    void IdHTTP1WorkBegin(TIdHTTP& ASender, TWorkMode AWorkMode, std::int64_t AWorkCountMax);
    void IdHTTP1Work(TIdHTTP& ASender, TWorkMode AWorkMode, std::int64_t AWorkCount);
    void IdHTTP1WorkEnd(TIdHTTP& ASender, TWorkMode AWorkMode);

    // The window's looks after the idle one it starts in, entered in this order and never left for an
    // earlier one. The progress look: the folder box and button give way to the busy panel, the bar and
    // the two labels. The extraction look: the bar goes, and the status text moves down in smaller type.
    void ShowProgressLook();
    void ShowExtractionLook();

    // After the transfer's connection dropped: how many seconds are left before the next attempt, then
    // that the next attempt has begun. The bar and the percentage keep what they showed.
    void ShowReconnectWait(int seconds);
    void ShowReconnecting();

    // The extraction's progress on the bar (which the extraction look hides), and the window served
    // between the extraction's blocks, since the extraction runs on the window's thread.
    void ShowExtractionProgress(std::int64_t entrySize, std::int64_t position);

    // What StartInstall runs while the install button is in use: CheckServerAndStartDownload. A test of
    // the window's rules puts a stand-in here, so that no server check runs and no thread starts.
    std::function<void()> onInstallStart;

    // The run's log, and whether the install runs unattended (/S: no message, no launcher), as the entry
    // sets them once the window exists; a window made by a test logs nowhere.
    void SetRun(RunLog& log, bool unattended);
    RunLog& Log() { return *log_; }
    bool Unattended() const { return unattended_; }
    // The lines of IdHTTP1's events begin with `phase` ("check", "download").
    void LogRequestsAs(const std::string& phase) { httpLog_->SetPrefix(phase + ": "); }
    // The command line's choices, made as the player makes them: the package marker, the folder box.
    void ApplyChoices(std::optional<std::size_t> package, const std::optional<std::wstring>& folder);
    // The unattended install: the install start, without a press and without the window shown.
    void StartUnattendedInstall();

private:
    // The bindings of each part's events, its keyboard stop and what screen readers are told of it; the
    // stops and the parts are added in tab order.
    void BindWindow();
    void BindBackground();
    void BindPackageMarkers();
    void BindFolderBox();
    void BindFolderButton();
    void BindInstallButton();
    void BindCloseButton();
    void BindProgressTexts();
    void BindHttpClient();
    std::size_t packageStop_ = 0;
    std::size_t progressPart_ = 0;

    // What the handlers do.
    void ApplyStartSettings();
    void ClearKeyboardFocus();
    void DragWindow();
    void EndProgram();
    void ShowCloseButtonHover();
    void HideCloseButtonHover();
    void ShowFolderButtonHover();
    void HideFolderButtonHover();
    void PickInstallFolder();
    void ShowInstallButtonHover();
    void HideInstallButtonHover();
    // Runs onInstallStart while the install button is in use, then leaves the button to the busy panel.
    void StartInstall();
    // The install start (install_start.cpp): the server check, the install folder, the progress look and
    // the download thread; any failure tells the player and ends the program.
    void CheckServerAndStartDownload();
    // The package markers' one rule: the marker at `index` (in kPackageNames' order) shows the chosen
    // picture, the others the unchosen one, and its package is the one to fetch.
    void ChoosePackage(std::size_t index);
    // The marker of the package to fetch, in kPackageNames' order.
    std::size_t ChosenPackage() const;
    void FollowFolderBox();
    void BeginTransferProgress(std::int64_t size);
    void FollowTransferProgress(std::int64_t count);
    void EndTransferProgress();

    // Once the busy panel stands in its place the install button takes no hover and no press, also on
    // the strip of it that the panel leaves uncovered.
    bool InstallButtonInUse() const;

    // Set by the first press of the install button: the install runs once.
    bool installStarted_ = false;

    RunLog unlogged_{{}, kInstallLogKind};
    RunLog* log_ = &unlogged_;
    bool unattended_ = false;
    // IdHTTP1's requests, answers and TLS set-ups, in the run's log.
    std::unique_ptr<HttpLog> httpLog_;

    // The progress look follows the transfer at most once per frame (see FollowTransferProgress).
    void ShowDownloadProgress(std::int64_t count);
    std::uint64_t progressShownAt_ = 0;
    std::int64_t progressHeldBack_ = -1; // a count not shown yet, or -1
};

// The program's one window, set before its construction runs.
extern TForm1* Form1;
