// The installer's window built from its real pictures, driven by messages: the start state, the package
// markers, the folder box, the looks and the install button's rules. The install start is replaced by a
// stand-in that counts its calls and can switch to the progress look, so that no server is needed.
#include "app/installer_state.h"
#include "app/main_window.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

class MainWindow : public testing::Test {
protected:
    void SetUp() override {
        InstallFolder.clear();
        PackageName.clear();
        application = std::make_unique<TApplication>(GetModuleHandleW(nullptr));
        application->Initialize();
        application->MainFormOnTaskBar = true;
        application->CreateForm(Form1);
        Form1->onInstallStart = [this] {
            ++installStarts;
            if (installSwitchesLook) Form1->ShowProgressLook();
        };
    }
    void TearDown() override {
        application.reset();
        Form1 = nullptr;
    }

    void Send(UINT message, int x, int y) { SendMessageW(Form1->Handle(), message, 0, MAKELPARAM(x, y)); }
    void Click(UINT down, UINT up, POINT pressed, POINT released) {
        Send(WM_MOUSEMOVE, pressed.x, pressed.y);
        Send(down, pressed.x, pressed.y);
        Send(WM_MOUSEMOVE, released.x, released.y);
        Send(up, released.x, released.y);
    }
    // Which markers show the chosen-marker picture.
    std::vector<bool> Chosen() const {
        const auto pixels = [](const TImage& image) { return image.Picture()->ForDpi(Form1->Dpi())->rgba; };
        const auto on = pixels(*Form1->imgon);
        return {pixels(*Form1->Image9) == on, pixels(*Form1->Image10) == on, pixels(*Form1->Image11) == on};
    }

    std::unique_ptr<TApplication> application;
    int installStarts = 0;
    bool installSwitchesLook = false;
};

constexpr POINT kMarker9{469, 89}, kMarker10{469, 116}, kMarker11{469, 145};
constexpr POINT kBackground{150, 110}, kFolderButton{390, 194}, kInstallButton{530, 196};

TEST_F(MainWindow, StartsInTheIdleLookWithTheDefaults) {
    EXPECT_EQ(InstallFolder, L"C:\\Valdera QX 1.0h");
    EXPECT_EQ(PackageName, L"Cliente.zip");
    EXPECT_EQ(DownloadSize, 0);
    EXPECT_TRUE(Form1->DoubleBuffered);
    EXPECT_EQ(Form1->Edit1->Text(), L"C:\\Valdera QX 1.0h");
    const std::vector<TGraphicControl*> shown{Form1->Image1.get(), Form1->Image2.get(), Form1->Image4.get(),
                                              Form1->Image6.get(), Form1->Image9.get(), Form1->Image10.get(),
                                              Form1->Image11.get()};
    const std::vector<TGraphicControl*> hidden{Form1->Label1.get(), Form1->Image3.get(), Form1->Image5.get(),
                                               Form1->Image7.get(), Form1->Image8.get(), Form1->Label2.get(),
                                               Form1->imgoff.get(), Form1->imgon.get()};
    for (auto* control : shown)
        EXPECT_TRUE(control->Visible());
    for (auto* control : hidden)
        EXPECT_FALSE(control->Visible());
    EXPECT_FALSE(Form1->ProgressBar1->Visible());
    EXPECT_TRUE(Form1->Edit1->Visible());
    EXPECT_EQ(Chosen(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(Form1->Label1->Caption(), L"Aguarde...");
    EXPECT_EQ(Form1->Label2->Caption(), L"0%");
    EXPECT_NE(SendMessageW(Form1->Handle(), WM_GETICON, ICON_BIG, 0), 0) << "the window icon";
    EXPECT_NE(SendMessageW(Form1->Handle(), WM_GETICON, ICON_SMALL, 0), 0);
    RECT client;
    GetClientRect(Form1->Handle(), &client);
    EXPECT_EQ(client.right, 621);
    EXPECT_EQ(client.bottom, 230);
}

TEST_F(MainWindow, ProgressAndExtractionLooksShowTheirControls) {
    struct Row {
        const char* name;
        std::function<bool()> visible;
        bool progress, extraction;
    };
    const auto shows = [](const auto& control) { return [&control] { return control->Visible(); }; };
    const Row rows[] = {
        {"Image1", shows(Form1->Image1), true, true},
        {"Image2", shows(Form1->Image2), true, true},
        {"Image4", shows(Form1->Image4), false, false},
        {"Image5", shows(Form1->Image5), false, false},
        {"Edit1", shows(Form1->Edit1), false, false},
        {"Image6", shows(Form1->Image6), true, true},
        {"Image8", shows(Form1->Image8), true, true},
        {"Label1", shows(Form1->Label1), true, true},
        {"Label2", shows(Form1->Label2), true, true},
        {"ProgressBar1", shows(Form1->ProgressBar1), true, false},
        {"Image9", shows(Form1->Image9), true, true},
        {"Image10", shows(Form1->Image10), true, true},
        {"Image11", shows(Form1->Image11), true, true},
        {"imgon", shows(Form1->imgon), false, false},
        {"imgoff", shows(Form1->imgoff), false, false},
    };
    Form1->ShowProgressLook();
    for (const Row& row : rows)
        EXPECT_EQ(row.visible(), row.progress) << "progress look: " << row.name;
    EXPECT_EQ(Form1->Label1->Top(), 207);
    Form1->Label2->SetCaption(L"37%");

    Form1->ShowExtractionLook();
    for (const Row& row : rows)
        EXPECT_EQ(row.visible(), row.extraction) << "extraction look: " << row.name;
    EXPECT_EQ(Form1->Label1->Caption(), L"Extraindo arquivos, aguarde...");
    EXPECT_EQ(Form1->Label1->Top(), 190);
    EXPECT_EQ(Form1->Label2->Caption(), L"37%") << "the last percentage stays";
}

TEST_F(MainWindow, MarkersChooseThePackage) {
    struct Case {
        const char* what;
        UINT down, up;
        POINT pressed, released;
        const wchar_t* package;
        std::vector<bool> chosen;
    };
    const Case cases[] = {
        {"left click",
         WM_LBUTTONDOWN,
         WM_LBUTTONUP,
         kMarker10,
         kMarker10,
         L"Cliente2.zip",
         {false, true, false}},
        {"left press is captured",
         WM_LBUTTONDOWN,
         WM_LBUTTONUP,
         kMarker11,
         kMarker9,
         L"Cliente3.zip",
         {false, false, true}},
        {"right release where the pointer is",
         WM_RBUTTONDOWN,
         WM_RBUTTONUP,
         kMarker11,
         kMarker9,
         L"Cliente.zip",
         {true, false, false}},
        {"middle release where the pointer is",
         WM_MBUTTONDOWN,
         WM_MBUTTONUP,
         kFolderButton,
         kMarker10,
         L"Cliente2.zip",
         {false, true, false}},
        {"left press elsewhere chooses nothing",
         WM_LBUTTONDOWN,
         WM_LBUTTONUP,
         kMarker11,
         kMarker11,
         L"Cliente3.zip",
         {false, false, true}},
    };
    for (const Case& c : cases) {
        Click(c.down, c.up, c.pressed, c.released);
        EXPECT_EQ(PackageName, c.package) << c.what;
        EXPECT_EQ(Chosen(), c.chosen) << c.what;
    }
    // A left press on the (hover) folder button released on a marker: the button has the mouse.
    Click(WM_LBUTTONDOWN, WM_LBUTTONUP, kFolderButton, kMarker9);
    EXPECT_EQ(PackageName, L"Cliente3.zip");
}

TEST_F(MainWindow, InstallFolderFollowsTheEditBox) {
    SendMessageW(Form1->Edit1->Handle(), EM_SETSEL, 0, -1);
    for (wchar_t c : std::wstring(L"D:\\Jogos\\"))
        SendMessageW(Form1->Edit1->Handle(), WM_CHAR, c, 0);
    EXPECT_EQ(InstallFolder, L"D:\\Jogos\\") << "typed text, trailing backslash included";
    Form1->Edit1->SetText(L"");
    EXPECT_EQ(InstallFolder, L"") << "an empty box gives an empty folder";
    Form1->Edit1->SetText(L"  E:\\x  ");
    EXPECT_EQ(InstallFolder, L"  E:\\x  ") << "nothing is trimmed";
}

TEST_F(MainWindow, HoverPairsShowAndHideTheirHoverPictures) {
    const std::pair<POINT, TImage*> pairs[] = {{{596, 20}, Form1->Image3.get()},
                                               {kFolderButton, Form1->Image5.get()},
                                               {kInstallButton, Form1->Image7.get()}};
    for (const auto& [point, hover] : pairs) {
        Send(WM_MOUSEMOVE, point.x, point.y);
        EXPECT_TRUE(hover->Visible());
        Send(WM_MOUSEMOVE, kBackground.x, kBackground.y);
        EXPECT_FALSE(hover->Visible());
    }
}

TEST_F(MainWindow, PointerShapeFollowsTheControlUnderIt) {
    struct Case {
        POINT point;
        LPCWSTR cursor;
    };
    for (const Case& c : {Case{{596, 20}, IDC_HAND}, Case{kMarker10, IDC_HAND},
                          Case{kInstallButton, IDC_HAND}, Case{kBackground, IDC_ARROW}}) {
        POINT screen = c.point;
        ClientToScreen(Form1->Handle(), &screen);
        SetCursorPos(screen.x, screen.y);
        SendMessageW(Form1->Handle(), WM_SETCURSOR, reinterpret_cast<WPARAM>(Form1->Handle()),
                     MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, c.cursor)) << c.point.x << "," << c.point.y;
    }
}

TEST_F(MainWindow, InstallButtonStartsOnAnyReleaseInTheIdleLookOnly) {
    Click(WM_RBUTTONDOWN, WM_RBUTTONUP, kInstallButton, kInstallButton);
    EXPECT_EQ(installStarts, 1);
    installSwitchesLook = true;
    Click(WM_LBUTTONDOWN, WM_LBUTTONUP, kInstallButton, kInstallButton);
    EXPECT_EQ(installStarts, 2);
    EXPECT_FALSE(Form1->Image7->Visible()) << "the busy panel stands in the button's place";

    // The strip of the button the busy panel leaves uncovered: no hover picture, no install.
    for (POINT strip : {POINT{620, 200}, POINT{500, 229}}) {
        Send(WM_MOUSEMOVE, strip.x, strip.y);
        EXPECT_FALSE(Form1->Image7->Visible());
        Send(WM_LBUTTONDOWN, strip.x, strip.y);
        Send(WM_LBUTTONUP, strip.x, strip.y);
        Send(WM_RBUTTONUP, strip.x, strip.y);
    }
    EXPECT_EQ(installStarts, 2);
    // The markers still answer.
    Click(WM_LBUTTONDOWN, WM_LBUTTONUP, kMarker11, kMarker11);
    EXPECT_EQ(PackageName, L"Cliente3.zip");
}

TEST_F(MainWindow, InstallButtonStripIsInertAlsoWhenTheLookChangedUnderThePointer) {
    // The pointer rests on the strip while the look changes: the hover picture it left must not answer.
    Send(WM_MOUSEMOVE, 620, 200);
    ASSERT_TRUE(Form1->Image7->Visible());
    Form1->ShowProgressLook();
    Send(WM_LBUTTONDOWN, 620, 200);
    Send(WM_LBUTTONUP, 620, 200);
    EXPECT_EQ(installStarts, 0);
}

} // namespace
