// The window's construction (its components in stacking order, their pictures and fonts, the event
// bindings), its creation handler and its looks.
#include "app/main_window.h"

#include "app/installer_state.h"
#include "resources/resource_ids.h"
#include "ui/resource_picture.h"

#include "build_config.h"

TForm1* Form1 = nullptr;

namespace {

#define VALDERA_WIDEN2(text) L##text
#define VALDERA_WIDEN(text) VALDERA_WIDEN2(text)
// "Form1", or a warning that the build trusts a throwaway key, not the publisher's: the build chooses it.
constexpr const wchar_t* kWindowTitle = VALDERA_WIDEN(VALDERA_WINDOW_TITLE);

constexpr COLORREF clWhite = RGB(255, 255, 255);
constexpr COLORREF clGray = RGB(128, 128, 128);

FontArgs ArialFont(int emHeight, COLORREF color, bool italic = false) {
    return {
        .Face = L"Arial", .EmHeight = emHeight, .Color = color, .Italic = italic, .Charset = ANSI_CHARSET};
}

// A picture's 1x art and its 2x art, whose resource sits IDR_PNG_2X_OFFSET ids further on.
std::shared_ptr<const PictureSet> LoadPicture(HINSTANCE module, int resource) {
    return LoadPictureResources(module, resource, resource + IDR_PNG_2X_OFFSET);
}

} // namespace

TForm1::TForm1(TApplication& application)
    : TForm(application,
            {.Caption = kWindowTitle, .ClientWidth = 621, .ClientHeight = 230, .IconId = IDI_WINDOW}) {
    const HINSTANCE module = application.Instance();
    const auto picture = [&](int left, int top, bool visible, TCursor cursor, int resource) {
        return std::make_unique<TImage>(*this, ImageArgs{.Left = left,
                                                         .Top = top,
                                                         .Visible = visible,
                                                         .Cursor = cursor,
                                                         .Picture = LoadPicture(module, resource)});
    };
    constexpr TCursor hand = TCursor::crHandPoint;
    constexpr TCursor standard = TCursor::crDefault;

    // Created in stacking order: each picture or label lies above the ones before it.
    Image1 = picture(0, 0, true, standard, IDR_PNG_IMAGE1);
    Label1 = std::make_unique<TLabel>(*this, LabelArgs{.Bounds = {10, 207, 421, 17},
                                                       .Visible = false,
                                                       .Caption = L"Aguarde...",
                                                       .Font = ArialFont(11, clWhite)});
    Image2 = picture(577, 3, true, hand, IDR_PNG_IMAGE2);
    Image3 = picture(577, 3, false, hand, IDR_PNG_IMAGE3);
    Image4 = picture(343, 177, true, hand, IDR_PNG_IMAGE4);
    Image5 = picture(343, 177, false, hand, IDR_PNG_IMAGE5);
    Image6 = picture(446, 162, true, hand, IDR_PNG_IMAGE6);
    Image7 = picture(446, 162, false, hand, IDR_PNG_IMAGE7);
    Image8 = picture(445, 161, false, hand, IDR_PNG_IMAGE8);
    Label2 = std::make_unique<TLabel>(*this, LabelArgs{.Bounds = {472, 169, 129, 45},
                                                       .Visible = false,
                                                       .Caption = L"0%",
                                                       .Font = ArialFont(40, clWhite, true)});
    // The marker templates are never shown; the markers copy their pictures.
    imgoff = picture(11, 72, false, hand, IDR_PNG_IMGOFF);
    imgon = picture(11, 96, false, hand, IDR_PNG_IMGON);
    Image9 = picture(459, 80, true, hand, IDR_PNG_IMAGE9);
    Image10 = picture(459, 107, true, hand, IDR_PNG_IMAGE10);
    Image11 = picture(459, 136, true, hand, IDR_PNG_IMAGE11);
    // Native children lie above every picture and label; the edit box above the progress bar.
    ProgressBar1 = std::make_unique<TProgressBar>(
        *this, ProgressBarArgs{.Bounds = {11, 183, 420, 24}, .Visible = false, .Max = 100, .Position = 0});
    Edit1 = std::make_unique<TEdit>(*this, EditArgs{.Bounds = {10, 183, 330, 26},
                                                    .Visible = true,
                                                    .Text = DefaultInstallFolder,
                                                    .Font = ArialFont(16, clGray)});
    SaveDialog1 = std::make_unique<TSaveDialog>();

    using namespace std::placeholders;
    onCreate = std::bind(&TForm1::FormCreate, this, _1);
    onActivate = std::bind(&TForm1::FormActivate, this, _1);
    Image1->onMouseDown = std::bind(&TForm1::Image1MouseDown, this, _1, _2);
    Image2->onMouseMove = std::bind(&TForm1::Image2MouseMove, this, _1, _2);
    Image3->onClick = std::bind(&TForm1::Image3Click, this, _1);
    Image3->onMouseLeave = std::bind(&TForm1::Image3MouseLeave, this, _1);
    Image4->onMouseMove = std::bind(&TForm1::Image4MouseMove, this, _1, _2);
    Image5->onClick = std::bind(&TForm1::Image5Click, this, _1);
    Image5->onMouseLeave = std::bind(&TForm1::Image5MouseLeave, this, _1);
    Image6->onMouseMove = std::bind(&TForm1::Image6MouseMove, this, _1, _2);
    Image7->onMouseUp = std::bind(&TForm1::Image7MouseUp, this, _1, _2);
    onInstallStart = [this] { CheckServerAndStartDownload(); };
    Image7->onMouseLeave = std::bind(&TForm1::Image7MouseLeave, this, _1);
    Image9->onMouseUp = std::bind(&TForm1::Image9MouseUp, this, _1, _2);
    Image10->onMouseUp = std::bind(&TForm1::Image10MouseUp, this, _1, _2);
    Image11->onMouseUp = std::bind(&TForm1::Image11MouseUp, this, _1, _2);
    Edit1->onChange = std::bind(&TForm1::Edit1Change, this, _1);
    IdHTTP1.OnWorkBegin = std::bind(&TForm1::IdHTTP1WorkBegin, this, _1, _2, _3);
    IdHTTP1.OnWork = std::bind(&TForm1::IdHTTP1Work, this, _1, _2, _3);
    IdHTTP1.OnWorkEnd = std::bind(&TForm1::IdHTTP1WorkEnd, this, _1, _2);
    // While a request waits on the main thread, the window keeps painting and answering; the client
    // comes here after every block of a body, far more often than the window needs.
    IdAntiFreeze1.ServeWindow = [this] { Application().ProcessMessagesWhenDue(); };
    IdHTTP1.AntiFreeze = &IdAntiFreeze1;
    httpLog_ = std::make_unique<HttpLog>(*log_);
    IdHTTP1.Observer = httpLog_.get();
}

void TForm1::FormCreate(TForm&) {
    ApplyStartSettings();
}

void TForm1::ApplyStartSettings() {
    Form1->DoubleBuffered = true; // as the window's settings list it; nothing reads it
    InstallFolder = DefaultInstallFolder;
    PackageName = kPackageNames[0];
    // Time limits, redirects, cache control and user agent of both requests; the command-line fetch
    // tool takes the same settings.
    IdHTTP1.Assign(ProgramHttpSettings());
}

bool TForm1::InstallButtonInUse() const {
    return !Image8->Visible();
}

void TForm1::ShowProgressLook() {
    Image4->SetVisible(false);
    Image5->SetVisible(false);
    Edit1->SetVisible(false);
    Image8->SetVisible(true);
    Label1->SetVisible(true);
    Label2->SetVisible(true);
    ProgressBar1->SetVisible(true);
}

void TForm1::ShowExtractionLook() {
    ProgressBar1->SetVisible(false);
    Label1->SetTop(190);
    Label1->SetFontSize(10);
    Label1->SetCaption(L"Extraindo arquivos, aguarde...");
}
