// The installer's window built from its real pictures, driven by messages: the start state, the package
// markers, the folder box, the looks and the install button's rules, the keyboard, the focus mark and what
// a screen reader reads (MSAA, asked in this process). The install start is replaced by a stand-in that
// counts its calls and can switch to the progress look, so that no server is needed.
#include "app/installer_state.h"
#include "app/main_window.h"
#include "core/thread/thread.h"
#include "ui/dib_section.h"

#include <oleacc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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
    // Some tests call this and SetUp themselves to get a new window halfway through; the
    // framework's own call at the end then takes down the last one. Form1 is cleared after the
    // application is gone, so the old window cannot be reached through it.
    void TearDown() override {
        application.reset();
        Form1 = nullptr;
    }

    void Send(UINT message, int x, int y) { SendMessageW(Form1->Handle(), message, 0, MAKELPARAM(x, y)); }
    // Moves to the pressed point before the button goes down, so that hover pictures react first,
    // as they would to a real mouse. The two points may differ, which lets a test tell a choice
    // made where the button was pressed from one made where it was released.
    void Click(UINT down, UINT up, POINT pressed, POINT released) {
        Send(WM_MOUSEMOVE, pressed.x, pressed.y);
        Send(down, pressed.x, pressed.y);
        Send(WM_MOUSEMOVE, released.x, released.y);
        Send(up, released.x, released.y);
    }
    // Which markers show the chosen-marker picture.
    std::vector<bool> Chosen() const {
        // Pictures are compared pixel by pixel, at the window's current DPI on both sides; the
        // same marker taken at another scale would not match.
        const auto pixels = [](const TImage& image) { return image.Picture()->ForDpi(Form1->Dpi())->rgba; };
        const auto on = pixels(*Form1->imgon);
        // The order is Cliente.zip, Cliente2.zip, Cliente3.zip, so {false, true, false} means that
        // Cliente2.zip is shown as chosen.
        return {pixels(*Form1->Image9) == on, pixels(*Form1->Image10) == on, pixels(*Form1->Image11) == on};
    }

    std::unique_ptr<TApplication> application;
    int installStarts = 0;
    bool installSwitchesLook = false;
};

// ---- the keyboard and screen readers ----

const IID& kIidAccessible = __uuidof(IAccessible);

// A copy of what a reader is told about one part, kept after the accessible object is released. A
// part without a name or value leaves that text empty.
struct Part {
    std::wstring name, value;
    LONG role = 0, state = 0;
    RECT box{}; // client pixels
};

// Adds a shown window with the focus, simulated keys, and a reader's view of the window. Key
// presses go to whatever holds the focus, Read and Parts turn the accessible objects into plain
// Part values, and Composition paints the window into memory so that the focus mark can be checked
// pixel by pixel.
class KeyboardAndReaders : public MainWindow {
protected:
    void SetUp() override {
        MainWindow::SetUp();
        Activate();
    }

    // Shown and activated as at start: the first activation has left the focus on the window itself.
    void Activate() {
        // Showing the window can leave messages in the queue, so they are handled before the focus
        // is checked. A failed check returns from Activate alone: after the framework's SetUp the
        // test body is then skipped, but a test that called SetUp itself runs on.
        Form1->Show();
        Pump();
        ASSERT_EQ(GetFocus(), Form1->Handle());
    }
    // Handles what is queued for this thread until nothing is left, then returns instead of
    // waiting. Posted actions and out-of-context event callbacks take effect here, so a test has
    // to pump before it looks for their results.
    void Pump() {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    // A key pressed where the focus is, as the system delivers it: "Tab", "S-Tab" (with Shift), "Down",
    // "Return*" (the keyboard's repeat of a key held down), a letter.
    void Key(const std::string& key) {
        struct Named {
            const char* name;
            WPARAM code;
        };
        static const Named named[] = {{"Tab", VK_TAB},       {"Up", VK_UP},       {"Down", VK_DOWN},
                                      {"Left", VK_LEFT},     {"Right", VK_RIGHT}, {"Space", VK_SPACE},
                                      {"Return", VK_RETURN}, {"Home", VK_HOME}};
        // Takes the marks off both ends: "S-Tab" gives shift and the 3 characters from position 2,
        // "Return*" gives repeat and its first 6 characters.
        const bool shift = key.rfind("S-", 0) == 0, repeat = key.back() == '*';
        const std::string name = key.substr(shift ? 2 : 0, key.size() - (shift ? 2 : 0) - (repeat ? 1 : 0));
        // A letter's virtual-key code is its capital's character code, so "x" becomes 'X'. Longer
        // names start at 0 and get their code from the table; one that is not listed stays 0 and
        // fails the check below.
        WPARAM code = name.size() == 1 ? static_cast<WPARAM>(std::toupper(name[0])) : 0;
        for (const Named& candidate : named)
            if (name == candidate.name) code = candidate.code;
        ASSERT_NE(code, 0u) << key;
        // Sent messages do not change the thread's key table, so Shift is entered there by hand
        // for code that asks for the key's state; 0x80 is the bit for a key that is down. It is
        // taken out again after the key is released, or the next key would count as shifted.
        BYTE state[256] = {};
        GetKeyboardState(state);
        state[VK_SHIFT] = shift ? 0x80 : 0;
        SetKeyboardState(state);
        const HWND target = GetFocus() ? GetFocus() : Form1->Handle();
        // The low word is a repeat count of 1. Bit 30 says that the key was already down, and it
        // is what sets "Return*" apart from a new press, since each call also sends its own
        // WM_KEYUP.
        const LPARAM flags = 1 | (repeat ? (1L << 30) : 0);
        SendMessageW(target, WM_KEYDOWN, code, flags);
        // What TranslateMessage makes of it.
        const wchar_t typed = name.size() == 1    ? static_cast<wchar_t>(name[0])
                              : code == VK_TAB    ? L'\t'
                              : code == VK_SPACE  ? L' '
                              : code == VK_RETURN ? L'\r'
                                                  : 0;
        // The focus is asked for again before each message because the one before may have moved
        // it: after Tab into the folder box, the tab character goes to the box. Arrows and Home
        // type nothing, so no WM_CHAR is sent for them.
        if (typed) SendMessageW(GetFocus() ? GetFocus() : Form1->Handle(), WM_CHAR, typed, flags);
        // A release carries bits 30 and 31, for a key that was down and is now going up.
        SendMessageW(GetFocus() ? GetFocus() : Form1->Handle(), WM_KEYUP, code, flags | (3L << 30));
        state[VK_SHIFT] = 0;
        SetKeyboardState(state);
        Pump();
    }
    void Keys(const std::string& keys) {
        std::istringstream words(keys);
        for (std::string key; words >> key;)
            Key(key);
    }

    ComPtr<IAccessible> Client() {
        ComPtr<IAccessible> client;
        EXPECT_HRESULT_SUCCEEDED(AccessibleObjectFromWindow(Form1->Handle(), static_cast<DWORD>(OBJID_CLIENT),
                                                            kIidAccessible, client.PutVoid()));
        return client;
    }
    // With CHILDID_SELF this reads the object itself, otherwise the child of that number. Texts
    // are taken on S_OK alone, so any other answer gives an empty string.
    static Part Read(IAccessible& object, LONG child) {
        VARIANT id;
        id.vt = VT_I4;
        id.lVal = child;
        Part part;
        BSTR text = nullptr;
        if (object.get_accName(id, &text) == S_OK) part.name = text;
        // The pointer is emptied as the name is freed. Should the value call then leave it
        // untouched, the second SysFreeString gets null, which it accepts, and not the name a
        // second time.
        SysFreeString(std::exchange(text, nullptr));
        if (object.get_accValue(id, &text) == S_OK) part.value = text;
        SysFreeString(text);
        VARIANT number;
        object.get_accRole(id, &number);
        part.role = number.lVal;
        object.get_accState(id, &number);
        part.state = number.lVal;
        // accLocation answers with a screen corner and a size, so the corner alone is converted
        // and the size added to it. For INSTALAR, the corner (446, 162) with 175 x 68 gives {446,
        // 162, 621, 230}.
        long left = 0, top = 0, width = 0, height = 0;
        object.accLocation(&left, &top, &width, &height, id);
        POINT corner{left, top};
        ScreenToClient(Form1->Handle(), &corner);
        part.box = {corner.x, corner.y, corner.x + width, corner.y + height};
        return part;
    }
    // Each child of the client area, as AccessibleChildren hands them out.
    std::vector<Part> Parts() {
        const ComPtr<IAccessible> client = Client();
        // Room for 16 children; the looks tested here have seven parts each.
        VARIANT children[16];
        LONG count = 0;
        EXPECT_HRESULT_SUCCEEDED(AccessibleChildren(client.Get(), 0, 16, children, &count));
        std::vector<Part> parts;
        for (LONG i = 0; i < count; ++i) {
            // A child can come as a number to be read through the client object, or as an object
            // of its own that is read as itself. VariantClear then releases the reference held for
            // such an object.
            if (children[i].vt == VT_DISPATCH) {
                ComPtr<IAccessible> own;
                children[i].pdispVal->QueryInterface(kIidAccessible, own.PutVoid());
                parts.push_back(Read(*own.Get(), CHILDID_SELF));
            } else {
                parts.push_back(Read(*client.Get(), children[i].lVal));
            }
            VariantClear(&children[i]);
        }
        return parts;
    }
    std::vector<std::wstring> Names() {
        std::vector<std::wstring> names;
        for (const Part& part : Parts())
            names.push_back(part.name);
        return names;
    }
    // The child number of the part named `name`.
    LONG ChildNamed(const std::wstring& name) {
        // Child numbers start at 1, as 0 is CHILDID_SELF, so the position is raised by one. The
        // number belongs to the present look: "Instalar" is 6 in the idle look and 4 in the
        // progress look, so it has to be asked for again after a change. A missing name fails the
        // check and gives a number past the last part.
        const std::vector<std::wstring> names = Names();
        const auto found = std::find(names.begin(), names.end(), name);
        EXPECT_NE(found, names.end()) << "no part named " << testing::PrintToString(name);
        return static_cast<LONG>(found - names.begin()) + 1;
    }
    // The name of the part a reader is told holds the focus; empty for the window itself.
    std::wstring Focused() {
        const ComPtr<IAccessible> client = Client();
        VARIANT focus;
        VariantInit(&focus);
        // "(none)" keeps a call that reported no focus apart from the empty text for the window
        // itself.
        if (client->get_accFocus(&focus) != S_OK) return L"(none)";
        // The focus is reported either as an object of its own, read through itself, or as a child
        // number, read through the client.
        if (focus.vt == VT_DISPATCH) {
            ComPtr<IAccessible> own;
            focus.pdispVal->QueryInterface(kIidAccessible, own.PutVoid());
            VariantClear(&focus);
            return Read(*own.Get(), CHILDID_SELF).name;
        }
        return focus.lVal == CHILDID_SELF ? L"" : Read(*client.Get(), focus.lVal).name;
    }

    // The window's pixels as it would paint them now.
    std::vector<COLORREF> Composition() {
        RECT client;
        GetClientRect(Form1->Handle(), &client);
        void* bits = nullptr;
        // The bitmap is declared before the DC, and the DC before the selection, so they are
        // destroyed in the opposite order: a bitmap cannot be deleted while it is selected into a
        // DC.
        BitmapHandle bitmap = CreateTopDownDib(client.right, client.bottom, bits);
        MemoryDc dc;
        SelectGuard select(dc.Get(), bitmap.Get());
        SendMessageW(Form1->Handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.Get()), PRF_CLIENT);
        // GDI may hold drawing calls back in a batch; without the flush, the bits could be read
        // before the painting has reached them.
        GdiFlush();
        const auto* pixels = static_cast<const DWORD*>(bits);
        width = client.right;
        return {pixels, pixels + static_cast<std::size_t>(client.right) * client.bottom};
    }
    // Rows run from the top, so the pixel (452, 226) of a window 621 wide is at 226 * 621 + 452 =
    // 140798. The mask drops the unused top byte. The result reads 0xRRGGBB, the reverse of what
    // the RGB macro builds: yellow is 0xFFFF00 here and 0x00FFFF there.
    COLORREF At(const std::vector<COLORREF>& pixels, int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * width + x] & 0xFFFFFF;
    }
    // The colours along the top edge of a mark box, from its left to its right end.
    std::vector<COLORREF> TopEdge(const std::vector<COLORREF>& pixels, RECT box) const {
        std::vector<COLORREF> edge;
        for (int x = box.left; x < box.right; ++x)
            edge.push_back(At(pixels, x, box.top));
        return edge;
    }
    // A dotted line: dots `dot` pixels long of the two colours (0xRRGGBB) in turn; by default one-pixel dots
    // of black and white, the window text and window colours of a fresh prefix.
    static bool Dotted(const std::vector<COLORREF>& edge, COLORREF first = 0, COLORREF second = 0xFFFFFF,
                       std::size_t dot = 1) {
        // i / dot numbers the dots and its parity picks the colour: with dot = 2, pixels 0 and 1
        // must be `first`, 2 and 3 `second`. The line has to begin with a whole dot of `first` at
        // its left end, and an empty edge does not count as dotted.
        for (std::size_t i = 0; i < edge.size(); ++i)
            if (edge[i] != ((i / dot) % 2 ? second : first)) return false;
        return !edge.empty();
    }
    // Width of the picture Composition took last. At needs it to find a row, so Composition has to
    // run first.
    int width = 0;
};

// Where the mark is expected, in client pixels of the unscaled window. The install mark lies
// inside the button's box {446, 162, 621, 230}; the package mark is the whole box of the second
// radio button.
constexpr RECT kInstallMark{460, 170, 616, 220}, kPackageMark10{456, 105, 615, 127};

// Each point lies inside the box of its radio button: (469, 89), for example, is in {456, 78, 615,
// 100}.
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
    // Each row keeps a function, not a value, so the same table can be asked again after the look
    // has changed. It refers to the form's own member, so the rows must not outlive Form1.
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
    // Set by hand so that the extraction look has something to keep: a caption still at its "0%"
    // default could not be told from one that was reset.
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
    // The cases run in turn on one window, and each expects another package than the one before,
    // so a click that does nothing fails. A left click chooses the marker it was pressed on, a
    // right or middle click the one it was released on. The last case leaves Cliente3.zip chosen,
    // which the check after the loop needs: a release that counted on the first marker would give
    // Cliente.zip.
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
    // Selects the whole default text, so the first character typed replaces it and the rest
    // follow.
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
        // WM_SETCURSOR carries a hit-test code but no position, so the real pointer has to be on
        // the control before the message is sent.
        SetCursorPos(screen.x, screen.y);
        SendMessageW(Form1->Handle(), WM_SETCURSOR, reinterpret_cast<WPARAM>(Form1->Handle()),
                     MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        // LoadCursorW returns the shared handle of a system cursor, so comparing handles is
        // enough.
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
        // The points are in the last column and the last row of the button's box {446, 162, 621,
        // 230}. The right release is sent without a press, because that button acts where it is
        // released.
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
    // Makes sure that the hover picture really is up; without it the rest would prove nothing. No
    // mouse move follows the change of look, so the window gets no chance to clear the picture by
    // way of the pointer.
    ASSERT_TRUE(Form1->Image7->Visible());
    Form1->ShowProgressLook();
    Send(WM_LBUTTONDOWN, 620, 200);
    Send(WM_LBUTTONUP, 620, 200);
    EXPECT_EQ(installStarts, 0);
}

TEST_F(KeyboardAndReaders, KeySequences) {
    struct Case {
        const char* keys;
        const wchar_t* package;
        int installs;
        const wchar_t* focused; // the part readers are told has the focus; empty: the window itself
    };
    // The five stops are the package choice (one stop for its three buttons), the folder box,
    // Alterar, Instalar and Fechar; a sixth Tab is back at the first. "Tab Down Down Tab Tab Tab
    // Space" thus chooses the third package, goes on to INSTALAR and presses it.
    const Case cases[] = {
        // Right after start no part has the focus, and nothing but Tab (and Escape) does anything.
        {"x Down Up Left Space Return", L"Cliente.zip", 0, L""},
        {"Tab", L"Cliente.zip", 0, L"Com Som (290MB)"},
        {"Tab Tab", L"Cliente.zip", 0, L"Pasta de instala\u00e7\u00e3o"},
        {"Tab Tab Tab", L"Cliente.zip", 0, L"Alterar"},
        {"Tab Tab Tab Tab", L"Cliente.zip", 0, L"Instalar"},
        {"Tab Tab Tab Tab Tab", L"Cliente.zip", 0, L"Fechar"},
        {"Tab Tab Tab Tab Tab Tab", L"Cliente.zip", 0, L"Com Som (290MB)"},
        {"S-Tab", L"Cliente.zip", 0, L"Fechar"},
        {"S-Tab S-Tab S-Tab S-Tab", L"Cliente.zip", 0, L"Pasta de instala\u00e7\u00e3o"},
        {"Tab Tab S-Tab", L"Cliente.zip", 0, L"Com Som (290MB)"},
        // The arrows choose in the package choice, wrapping around; Space there changes nothing.
        {"Tab Down Down", L"Cliente3.zip", 0, L"Vers\u00e3o Lite (Sem Efeitos)"},
        {"Tab Down Down Down", L"Cliente.zip", 0, L"Com Som (290MB)"},
        {"Tab Up", L"Cliente3.zip", 0, L"Vers\u00e3o Lite (Sem Efeitos)"},
        {"Tab Right Left Left", L"Cliente3.zip", 0, L"Vers\u00e3o Lite (Sem Efeitos)"},
        {"Tab Down Space Return", L"Cliente2.zip", 0, L"Sem Som (130MB)"},
        // In the folder box the arrows are the box's own.
        {"Tab Tab Down Up Home", L"Cliente.zip", 0, L"Pasta de instala\u00e7\u00e3o"},
        // Enter or Space on INSTALAR runs its mouse handler; a key held down presses once.
        {"Tab Tab Tab Tab Return", L"Cliente.zip", 1, L"Instalar"},
        {"Tab Down Down Tab Tab Tab Space", L"Cliente3.zip", 1, L"Instalar"},
        {"S-Tab S-Tab Return Return* Return*", L"Cliente.zip", 1, L"Instalar"},
    };
    for (const Case& c : cases) {
        // Every case gets a new window, as focus and chosen package would otherwise carry over.
        // SetUp does not reset the start count, so that is done here.
        TearDown();
        SetUp();
        installStarts = 0;
        Keys(c.keys);
        EXPECT_EQ(PackageName, c.package) << c.keys;
        EXPECT_EQ(installStarts, c.installs) << c.keys;
        EXPECT_EQ(Focused(), c.focused) << c.keys;
        // Also shows that no key typed anything into the folder box on the way through it.
        EXPECT_EQ(InstallFolder, L"C:\\Valdera QX 1.0h") << c.keys;
    }
}

TEST_F(KeyboardAndReaders, TabIntoTheFolderBoxSelectsItsTextAndTabLeavesIt) {
    Keys("Tab Tab");
    EXPECT_EQ(GetFocus(), Form1->Edit1->Handle());
    DWORD start = 0, end = 0;
    SendMessageW(Form1->Edit1->Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(end - start, Form1->Edit1->Text().size()) << "the whole folder is selected";
    Keys("D");
    EXPECT_EQ(InstallFolder, L"D") << "typing replaces it";
    Keys("Tab");
    EXPECT_EQ(GetFocus(), Form1->Handle());
    EXPECT_EQ(Focused(), L"Alterar");
    EXPECT_EQ(InstallFolder, L"D") << "Tab types nothing into the box";

    // A click into the box gives it the focus: Tab goes on from there.
    Keys("Tab Tab Tab");
    EXPECT_EQ(Focused(), L"Com Som (290MB)");
    // The box is a window of its own, so the click goes to its handle and the point counts from
    // its corner.
    SendMessageW(Form1->Edit1->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 10));
    SendMessageW(Form1->Edit1->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(20, 10));
    EXPECT_EQ(Focused(), L"Pasta de instala\u00e7\u00e3o");
    Keys("Tab");
    EXPECT_EQ(Focused(), L"Alterar");
}

TEST_F(KeyboardAndReaders, OnceTheInstallRunsOnlyTheCloseButtonTakesTheFocus) {
    installSwitchesLook = true;
    Keys("Tab Tab Tab Tab Return");
    EXPECT_EQ(installStarts, 1);
    EXPECT_EQ(Focused(), L"") << "INSTALAR went out of use with the focus";
    // With a single stop left, one step, two steps or a step back all end on the same button.
    for (const char* keys : {"Tab", "Tab", "S-Tab", "Tab Tab"}) {
        Keys(keys);
        EXPECT_EQ(Focused(), L"Fechar") << keys;
    }
    // (Enter there would end the test program, as Escape would anywhere.)
    Keys("Down Up");
    EXPECT_EQ(PackageName, L"Cliente.zip");
}

TEST_F(KeyboardAndReaders, ReadersFindThePartsOfEachLook) {
    const std::wstring folder = L"Pasta de instala\u00e7\u00e3o";
    const std::vector<Part> idle = Parts();
    struct Expected {
        std::wstring name, value;
        LONG role, state;
        RECT box;
    };
    const LONG focusable = STATE_SYSTEM_FOCUSABLE, checked = STATE_SYSTEM_CHECKED;
    // Listed in the order of the child numbers. States are compared whole: the focus is still on
    // the window itself, so no part may report STATE_SYSTEM_FOCUSED, and one radio button alone is
    // checked.
    const Expected expected[] = {
        {L"Com Som (290MB)", L"", ROLE_SYSTEM_RADIOBUTTON, focusable | checked, {456, 78, 615, 100}},
        {L"Sem Som (130MB)", L"", ROLE_SYSTEM_RADIOBUTTON, focusable, {456, 105, 615, 127}},
        {L"Vers\u00e3o Lite (Sem Efeitos)", L"", ROLE_SYSTEM_RADIOBUTTON, focusable, {456, 134, 615, 156}},
        {folder, L"C:\\Valdera QX 1.0h", ROLE_SYSTEM_TEXT, focusable, {10, 183, 340, 209}},
        {L"Alterar", L"", ROLE_SYSTEM_PUSHBUTTON, focusable, {343, 177, 436, 211}},
        {L"Instalar", L"", ROLE_SYSTEM_PUSHBUTTON, focusable, {446, 162, 621, 230}},
        {L"Fechar", L"", ROLE_SYSTEM_PUSHBUTTON, focusable, {577, 3, 616, 38}},
    };
    ASSERT_EQ(idle.size(), std::size(expected));
    for (std::size_t i = 0; i < idle.size(); ++i) {
        const Part& part = idle[i];
        const Expected& want = expected[i];
        EXPECT_EQ(part.name, want.name);
        EXPECT_EQ(part.value, want.value) << i;
        EXPECT_EQ(part.role, want.role) << i;
        EXPECT_EQ(part.state, want.state) << i;
        EXPECT_TRUE(EqualRect(&part.box, &want.box)) << i << ": " << part.box.left << "," << part.box.top
                                                     << " " << part.box.right << "," << part.box.bottom;
    }
    Form1->Edit1->SetText(L"D:\\Jogos");
    EXPECT_EQ(Parts()[3].value, L"D:\\Jogos") << "the folder box's value is its text";

    // While the install runs: no folder box nor Alterar; the choice and INSTALAR are out of use; the
    // progress and the status text are read.
    Form1->ShowProgressLook();
    Form1->Label2->SetCaption(L"37%");
    const LONG unavailable = STATE_SYSTEM_UNAVAILABLE;
    // Joins name and value as "Progresso=37%", so that one comparison covers the names, values,
    // states, number and order of the parts.
    const auto states = [](const std::vector<Part>& parts) {
        std::vector<std::pair<std::wstring, LONG>> found;
        for (const Part& part : parts)
            found.emplace_back(part.name + L"=" + part.value, part.state);
        return found;
    };
    using Row = std::pair<std::wstring, LONG>;
    EXPECT_EQ(states(Parts()), (std::vector<Row>{{L"Com Som (290MB)=", unavailable | checked},
                                                 {L"Sem Som (130MB)=", unavailable},
                                                 {L"Vers\u00e3o Lite (Sem Efeitos)=", unavailable},
                                                 {L"Instalar=", unavailable},
                                                 {L"Fechar=", focusable},
                                                 {L"Progresso=37%", STATE_SYSTEM_READONLY},
                                                 {L"Aguarde...=", STATE_SYSTEM_READONLY}}));
    const std::vector<Part> progress = Parts();
    EXPECT_EQ(progress[5].role, ROLE_SYSTEM_PROGRESSBAR);
    EXPECT_EQ(progress[6].role, ROLE_SYSTEM_STATICTEXT);

    Form1->ShowExtractionLook();
    const std::vector<Part> extraction = Parts();
    // The count stays at seven although the progress bar's control is hidden in this look: readers
    // still find its part, with the percentage.
    ASSERT_EQ(extraction.size(), 7u);
    EXPECT_EQ(extraction[5].value, L"37%") << "the last percentage stays";
    EXPECT_EQ(extraction[6].name, L"Extraindo arquivos, aguarde...");
    EXPECT_EQ(extraction[6].box.top, 190);
}

TEST_F(KeyboardAndReaders, ReadersActOnTheParts) {
    const ComPtr<IAccessible> client = Client();
    VARIANT child;
    child.vt = VT_I4;

    // Default actions run from the message loop, as the mouse's would.
    child.lVal = ChildNamed(L"Vers\u00e3o Lite (Sem Efeitos)");
    EXPECT_EQ(client->accDoDefaultAction(child), S_OK);
    // The S_OK above says that the action was accepted; the package is checked after the loop has
    // run it. accSelect further down is checked without pumping, so its effect has to be there
    // when the call returns.
    Pump();
    EXPECT_EQ(PackageName, L"Cliente3.zip");
    EXPECT_EQ(Focused(), L"") << "a default action moves no focus";
    child.lVal = ChildNamed(L"Instalar");
    EXPECT_EQ(client->accDoDefaultAction(child), S_OK);
    Pump();
    EXPECT_EQ(installStarts, 1);

    // Taking the focus: a radio button is chosen as it takes it.
    child.lVal = ChildNamed(L"Sem Som (130MB)");
    EXPECT_EQ(client->accSelect(SELFLAG_TAKEFOCUS, child), S_OK);
    EXPECT_EQ(Focused(), L"Sem Som (130MB)");
    EXPECT_EQ(PackageName, L"Cliente2.zip");
    child.lVal = ChildNamed(L"Pasta de instala\u00e7\u00e3o");
    EXPECT_EQ(client->accSelect(SELFLAG_TAKEFOCUS, child), S_OK);
    EXPECT_EQ(GetFocus(), Form1->Edit1->Handle());

    // The point under a marker is its radio button; the folder box is an object of its own, the one its
    // window answers with.
    POINT marker{469, 145};
    // accHitTest takes a point on the screen, so the client point is converted first.
    ClientToScreen(Form1->Handle(), &marker);
    VARIANT hit;
    ASSERT_EQ(client->accHitTest(marker.x, marker.y, &hit), S_OK);
    ASSERT_EQ(hit.vt, VT_I4);
    EXPECT_EQ(Read(*client.Get(), hit.lVal).name, L"Vers\u00e3o Lite (Sem Efeitos)");
    ComPtr<IAccessible> box;
    ASSERT_HRESULT_SUCCEEDED(AccessibleObjectFromWindow(
        Form1->Edit1->Handle(), static_cast<DWORD>(OBJID_CLIENT), kIidAccessible, box.PutVoid()));
    const Part own = Read(*box.Get(), CHILDID_SELF);
    EXPECT_EQ(own.name, L"Pasta de instala\u00e7\u00e3o");
    EXPECT_EQ(own.state, STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_FOCUSED);

    // Out of use, a part does nothing.
    installSwitchesLook = true;
    Form1->ShowProgressLook();
    // The folder box and Alterar are gone from this look, so the number found for this button
    // earlier no longer fits.
    child.lVal = ChildNamed(L"Instalar");
    EXPECT_EQ(client->accDoDefaultAction(child), E_FAIL);
    // Pumped although the call failed, so that an action queued all the same would show in the
    // count.
    Pump();
    EXPECT_EQ(installStarts, 1);
}

TEST_F(KeyboardAndReaders, ReadersAreToldOfChanges) {
    struct Event {
        DWORD event;
        LONG child;
    };
    // The hook takes a plain function pointer, which a lambda with captures cannot become; a
    // static list can be reached without capturing. It outlives the test, so it is emptied at the
    // start.
    static std::vector<Event> events;
    events.clear();
    // The range from REORDER to VALUECHANGE takes in the focus, selection and state events asked
    // for below. Out-of-context events arrive through this thread's message loop, so none is in
    // the list before a Pump.
    const HWINEVENTHOOK hook = SetWinEventHook(
        EVENT_OBJECT_REORDER, EVENT_OBJECT_VALUECHANGE, nullptr,
        [](HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD) {
            if (window == Form1->Handle() && object == OBJID_CLIENT) events.push_back({event, child});
        },
        GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
    ASSERT_NE(hook, nullptr);
    // The names are read when the question is asked, not when the event came. Child numbers shift
    // with the look, so events of an earlier look have to be cleared before it changes.
    const auto seen = [&](DWORD event) {
        Pump();
        std::vector<std::wstring> names;
        const ComPtr<IAccessible> client = Client();
        for (const Event& e : events)
            if (e.event == event) names.push_back(Read(*client.Get(), e.child).name);
        return names;
    };
    const auto clear = [&] {
        // Pumps first, so that events still on their way from the last step are dropped with the
        // rest and not counted for the next.
        Pump();
        events.clear();
    };

    Keys("Tab");
    EXPECT_EQ(seen(EVENT_OBJECT_FOCUS), std::vector<std::wstring>{L"Com Som (290MB)"});
    clear();
    Keys("Down");
    EXPECT_EQ(seen(EVENT_OBJECT_SELECTION), std::vector<std::wstring>{L"Sem Som (130MB)"});
    EXPECT_EQ(seen(EVENT_OBJECT_STATECHANGE).size(), 3u) << "each radio button's checked state";
    EXPECT_EQ(seen(EVENT_OBJECT_FOCUS), std::vector<std::wstring>{L"Sem Som (130MB)"});
    clear();
    Click(WM_LBUTTONDOWN, WM_LBUTTONUP, kMarker11, kMarker11);
    EXPECT_EQ(seen(EVENT_OBJECT_SELECTION), std::vector<std::wstring>{L"Vers\u00e3o Lite (Sem Efeitos)"})
        << "a choice made with the mouse is told as well";
    clear();

    // The percentage is told when it changes, not at each report: a hundred reports within one percent,
    // each shown (a frame apart), tell nothing new; the next percent is told once.
    TThread::SetMainThread();
    installSwitchesLook = true;
    Keys("Tab Tab Tab Return");
    EXPECT_EQ(seen(EVENT_OBJECT_REORDER).size(), 1u) << "the progress look shows other parts";
    clear();
    Form1->IdHTTP1WorkBegin(Form1->IdHTTP1, wmRead, 100000);
    // Of 100000 bytes, one percent is 1000: the counts up to 900 are 0% and tell nothing new, 1200
    // moves to 1% and is told, and 1400 is still 1%.
    for (std::int64_t count : {0, 100, 300, 400, 600, 900, 1200, 1400}) {
        Form1->IdHTTP1Work(Form1->IdHTTP1, wmRead, count);
        Sleep(40);
        Pump();
    }
    Form1->IdHTTP1WorkEnd(Form1->IdHTTP1, wmRead);
    EXPECT_EQ(seen(EVENT_OBJECT_VALUECHANGE), std::vector<std::wstring>{L"Progresso"});
    EXPECT_EQ(Form1->Label2->Caption(), L"1%");
    UnhookWinEvent(hook);
}

TEST_F(KeyboardAndReaders, FocusMarkFollowsTheFocusOnceTheKeyboardIsUsed) {
    // The user's setting decides whether the mark waits for the keyboard: here it does, as Windows'
    // default is.
    BOOL cuesAlways = FALSE;
    SystemParametersInfoW(SPI_GETKEYBOARDCUES, 0, &cuesAlways, 0);
    // Setting passes the value itself in the pointer argument, while reading above writes through
    // it. The setting belongs to the system and not to this window, so the old value is put back
    // at the end.
    SystemParametersInfoW(SPI_SETKEYBOARDCUES, 0, reinterpret_cast<void*>(FALSE), 0);
    // Starts again with a window created under the changed setting, on which no key has been
    // pressed.
    TearDown();
    SetUp();
    const std::vector<COLORREF> idle = Composition();

    // A reader moves the focus: no mark while the keyboard has not been used.
    const ComPtr<IAccessible> client = Client();
    VARIANT child;
    child.vt = VT_I4;
    child.lVal = ChildNamed(L"Instalar");
    ASSERT_EQ(client->accSelect(SELFLAG_TAKEFOCUS, child), S_OK);
    EXPECT_EQ(Focused(), L"Instalar");
    EXPECT_EQ(Composition(), idle);

    // Once it is, the focused button shows its hover picture and the dotted rectangle.
    Keys("S-Tab Tab");
    const std::vector<COLORREF> marked = Composition();
    EXPECT_TRUE(Dotted(TopEdge(marked, kInstallMark)));
    // The point is inside the button's box but outside the mark's {460, 170, 616, 220}, so the
    // dots cannot be what changed it.
    EXPECT_NE(At(marked, 452, 226), At(idle, 452, 226)) << "the hover picture";
    // The package choice's mark stands on the chosen package, and moves with a choice by the mouse.
    Keys("Tab Tab");
    EXPECT_EQ(Focused(), L"Com Som (290MB)");
    Click(WM_LBUTTONDOWN, WM_LBUTTONUP, kMarker10, kMarker10);
    const std::vector<COLORREF> moved = Composition();
    EXPECT_TRUE(Dotted(TopEdge(moved, kPackageMark10)));
    EXPECT_FALSE(Dotted(TopEdge(moved, kInstallMark)));

    // The mark goes with the window's focus and comes back with it.
    SetFocus(nullptr);
    EXPECT_FALSE(Dotted(TopEdge(Composition(), kPackageMark10)));
    SetFocus(Form1->Handle());
    EXPECT_TRUE(Dotted(TopEdge(Composition(), kPackageMark10)));
    SystemParametersInfoW(SPI_SETKEYBOARDCUES, 0, reinterpret_cast<void*>(static_cast<INT_PTR>(cuesAlways)),
                          0);
}

TEST_F(KeyboardAndReaders, FocusMarkTakesAHighContrastThemesColours) {
    // A high-contrast theme's window and window text colours, black and yellow; the mark's dots are of
    // these, and twice as wide where the system says high contrast is on.
    const INT elements[] = {COLOR_WINDOW, COLOR_WINDOWTEXT};
    // System colours are shared by the whole desktop, so the old ones are kept here and put back
    // at the end.
    const COLORREF saved[] = {GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_WINDOWTEXT)};
    const COLORREF theme[] = {RGB(0, 0, 0), RGB(255, 255, 0)};
    ASSERT_TRUE(SetSysColors(2, elements, theme));
    HIGHCONTRASTW contrast{};
    contrast.cbSize = sizeof contrast;
    contrast.dwFlags = HCF_HIGHCONTRASTON;
    // Sets high contrast, then reads it back into the same structure: a system can accept the call
    // and keep nothing. Where the flag did not stay, the mark is expected with one-pixel dots in
    // the theme's colours.
    const bool themed = SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
                        SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
                        (contrast.dwFlags & HCF_HIGHCONTRASTON);
    Pump();

    Keys("S-Tab S-Tab");
    EXPECT_EQ(Focused(), L"Instalar");
    // The dots begin with the window text colour, yellow, followed by the black of the window.
    // Both are written 0xRRGGBB, as At returns them.
    EXPECT_TRUE(Dotted(TopEdge(Composition(), kInstallMark), 0xFFFF00, 0x000000, themed ? 2 : 1))
        << (themed ? "high contrast on" : "this system keeps no high-contrast setting: the colours alone");

    contrast.dwFlags = 0;
    SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof contrast, &contrast, 0);
    SetSysColors(2, elements, saved);
}

} // namespace
