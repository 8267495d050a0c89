// The installer's one window: the background artwork with the close, folder and install buttons, the
// install folder box, the three package markers and the controls of the progress look. Built in
// main_window.cpp; its handlers are in window_interactions.cpp (drag, hover pictures, close, markers,
// folder), install_start.cpp (INSTALAR) and progress_handlers.cpp (IdHTTP1's work events).
#pragma once

#include "core/http/anti_freeze.h"
#include "core/http/http_client.h"
#include "ui/controls/edit_box.h"
#include "ui/controls/label.h"
#include "ui/controls/picture.h"
#include "ui/controls/progress_bar.h"
#include "ui/form.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// Nothing in the program opens the save dialog; it is only declared.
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
    std::unique_ptr<TSaveDialog> SaveDialog1;
    std::unique_ptr<TImage> imgoff;
    std::unique_ptr<TImage> imgon;
    std::unique_ptr<TImage> Image9;
    std::unique_ptr<TImage> Image10;
    std::unique_ptr<TImage> Image11;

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

    // What a release of the install button starts while the button is in use: Image7MouseUp. A test of
    // the window's rules puts a stand-in here, so that no server check runs and no thread starts.
    std::function<void(TGraphicControl& Sender, const MouseEventArgs& Args)> onInstallStart;

private:
    // Once the busy panel stands in its place the install button takes no hover and no press, also on
    // the strip of it that the panel leaves uncovered.
    bool InstallButtonInUse() const;
    void InstallButtonReleased(TGraphicControl& Sender, const MouseEventArgs& Args);

    // The package markers' one rule: the marker at `index` (in kPackageNames' order) shows the chosen
    // picture, the others the unchosen one, and its package is the one to fetch.
    void ChoosePackage(std::size_t index);

    // Set by the first press of the install button: the install runs once.
    bool installStarted_ = false;

    // The progress look follows the transfer at most once per frame (see IdHTTP1Work).
    void ShowDownloadProgress(std::int64_t count);
    std::uint64_t progressShownAt_ = 0;
    std::int64_t progressHeldBack_ = -1; // a count not shown yet, or -1
};

// The program's one window, set before its construction runs.
extern TForm1* Form1;
