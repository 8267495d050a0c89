// The window's construction (its components in stacking order, their pictures and fonts, the event
// bindings), its creation handler and its looks.
#include "app/main_window.h"

#include "app/installer_state.h"
#include "resources/resource_ids.h"
#include "ui/resource_picture.h"

#include "build_config.h"

#include <oleacc.h>

#include <iterator>
#include <string>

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

// The focus mark's dotted rectangles, 96-DPI pixels: inside each button's picture, and around each package
// marker with its label painted on the background (text about x 487-608).
constexpr ControlBounds kCloseButtonMark{580, 6, 33, 29};
constexpr ControlBounds kFolderButtonMark{346, 180, 87, 28};
constexpr ControlBounds kInstallButtonMark{460, 170, 156, 50};
constexpr ControlBounds kPackageMarks[] = {{456, 78, 159, 22}, {456, 105, 159, 22}, {456, 134, 159, 22}};
static_assert(std::size(kPackageMarks) == kPackageNames.size());

// What screen readers call the package markers: the labels painted beside them, in kPackageNames' order.
constexpr const wchar_t* kPackageLabels[] = {L"Com Som (290MB)", L"Sem Som (130MB)",
                                             L"Vers\u00e3o Lite (Sem Efeitos)"};
static_assert(std::size(kPackageLabels) == kPackageNames.size());

// The default actions' names, as readers say them.
constexpr const wchar_t* kPressAction = L"Pressionar";
constexpr const wchar_t* kCheckAction = L"Marcar";
constexpr const wchar_t* kEditAction = L"Editar";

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

    BindWindow();
    BindBackground();
    // Tab order.
    BindPackageMarkers();
    BindFolderBox();
    BindFolderButton();
    BindInstallButton();
    BindCloseButton();
    BindProgressTexts();
    BindHttpClient();
}

void TForm1::BindWindow() {
    using namespace std::placeholders;
    onCreate = std::bind(&TForm1::FormCreate, this, _1);
    onActivate = std::bind(&TForm1::FormActivate, this, _1);
}

void TForm1::BindBackground() {
    using namespace std::placeholders;
    Image1->onMouseDown = std::bind(&TForm1::Image1MouseDown, this, _1, _2);
}

void TForm1::BindPackageMarkers() {
    using namespace std::placeholders;
    Image9->onMouseUp = std::bind(&TForm1::Image9MouseUp, this, _1, _2);
    Image10->onMouseUp = std::bind(&TForm1::Image10MouseUp, this, _1, _2);
    Image11->onMouseUp = std::bind(&TForm1::Image11MouseUp, this, _1, _2);
    // One stop for the three, as a radio group: the arrow keys choose, the mark stands on the chosen one.
    // Once the install runs the choice no longer changes what is fetched, so it takes no focus then.
    packageStop_ = AddFocusStop({.Marks = {std::begin(kPackageMarks), std::end(kPackageMarks)},
                                 .Chosen = [this] { return ChosenPackage(); },
                                 .Choose = [this](std::size_t index) { ChoosePackage(index); },
                                 .InUse = [this] { return InstallButtonInUse(); }});
    for (std::size_t index = 0; index < kPackageNames.size(); ++index) {
        AddAccessiblePart({.Role = ROLE_SYSTEM_RADIOBUTTON,
                           .Name = [index] { return std::wstring(kPackageLabels[index]); },
                           .Box = [this, index] { return ScaleRect(kPackageMarks[index]); },
                           .Checked = [this, index] { return ChosenPackage() == index; },
                           .DefaultAction = kCheckAction,
                           .Stop = packageStop_,
                           .Item = index});
    }
}

void TForm1::BindFolderBox() {
    using namespace std::placeholders;
    Edit1->onChange = std::bind(&TForm1::Edit1Change, this, _1);
    const std::size_t stop = AddFocusStop({.Native = Edit1.get()});
    AddAccessiblePart({.Role = ROLE_SYSTEM_TEXT,
                       .Name = [] { return std::wstring(L"Pasta de instala\u00e7\u00e3o"); },
                       .Value = [this] { return Edit1->Text(); },
                       .Shown = [this] { return Edit1->Visible(); },
                       .Box = [this] { return Edit1->BoundsRect(); },
                       .DefaultAction = kEditAction,
                       .Stop = stop});
}

void TForm1::BindFolderButton() {
    using namespace std::placeholders;
    Image4->onMouseMove = std::bind(&TForm1::Image4MouseMove, this, _1, _2);
    Image5->onClick = std::bind(&TForm1::Image5Click, this, _1);
    Image5->onMouseLeave = std::bind(&TForm1::Image5MouseLeave, this, _1);
    const std::size_t stop = AddFocusStop({.FocusPicture = Image5.get(),
                                           .Marks = {kFolderButtonMark},
                                           .Press = [this] { Image5Click(*Image5); },
                                           .InUse = [this] { return Image4->Visible(); }});
    AddAccessiblePart({.Role = ROLE_SYSTEM_PUSHBUTTON,
                       .Name = [] { return std::wstring(L"Alterar"); },
                       .Shown = [this] { return Image4->Visible(); },
                       .Box = [this] { return Image4->BoundsRect(); },
                       .DefaultAction = kPressAction,
                       .Stop = stop});
}

void TForm1::BindInstallButton() {
    using namespace std::placeholders;
    Image6->onMouseMove = std::bind(&TForm1::Image6MouseMove, this, _1, _2);
    Image7->onMouseUp = std::bind(&TForm1::Image7MouseUp, this, _1, _2);
    Image7->onMouseLeave = std::bind(&TForm1::Image7MouseLeave, this, _1);
    onInstallStart = [this] { CheckServerAndStartDownload(); };
    const std::size_t stop = AddFocusStop({.FocusPicture = Image7.get(),
                                           .Marks = {kInstallButtonMark},
                                           .Press = [this] { Image7MouseUp(*Image7, {}); },
                                           .InUse = [this] { return InstallButtonInUse(); }});
    AddAccessiblePart({.Role = ROLE_SYSTEM_PUSHBUTTON,
                       .Name = [] { return std::wstring(L"Instalar"); },
                       .Box = [this] { return Image6->BoundsRect(); },
                       .DefaultAction = kPressAction,
                       .Stop = stop});
}

void TForm1::BindCloseButton() {
    using namespace std::placeholders;
    Image2->onMouseMove = std::bind(&TForm1::Image2MouseMove, this, _1, _2);
    Image3->onClick = std::bind(&TForm1::Image3Click, this, _1);
    Image3->onMouseLeave = std::bind(&TForm1::Image3MouseLeave, this, _1);
    // Escape and Alt+F4 close wherever the close button does: in every look.
    const std::size_t stop = AddFocusStop({.FocusPicture = Image3.get(),
                                           .Marks = {kCloseButtonMark},
                                           .Press = [this] { Image3Click(*Image3); },
                                           .Cancel = true});
    AddAccessiblePart({.Role = ROLE_SYSTEM_PUSHBUTTON,
                       .Name = [] { return std::wstring(L"Fechar"); },
                       .Box = [this] { return Image2->BoundsRect(); },
                       .DefaultAction = kPressAction,
                       .Stop = stop});
}

void TForm1::BindProgressTexts() {
    // The percentage over the busy panel reads as the progress bar: it is what the player sees, and it
    // stays through the extraction, when the bar itself is hidden.
    progressPart_ = AddAccessiblePart({.Role = ROLE_SYSTEM_PROGRESSBAR,
                                       .Name = [] { return std::wstring(L"Progresso"); },
                                       .Value = [this] { return Label2->Caption(); },
                                       .Shown = [this] { return Label2->Visible(); },
                                       .Box = [this] { return Label2->BoundsRect(); }});
    AddAccessiblePart({.Role = ROLE_SYSTEM_STATICTEXT,
                       .Name = [this] { return Label1->Caption(); },
                       .Shown = [this] { return Label1->Visible(); },
                       .Box = [this] { return Label1->BoundsRect(); }});
}

void TForm1::BindHttpClient() {
    using namespace std::placeholders;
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
    DoubleBuffered = true; // as the window's settings list it; nothing reads it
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
    AccessibleLayoutChanged();
}

void TForm1::ShowExtractionLook() {
    ProgressBar1->SetVisible(false);
    Label1->SetTop(190);
    Label1->SetFontSize(10);
    Label1->SetCaption(L"Extraindo arquivos, aguarde...");
    AccessibleLayoutChanged();
}
