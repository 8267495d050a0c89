// The window toolkit under Wine: mouse routing as the toolkit does it, the composition of pictures and
// labels, and DPI scaling. Mouse input is sent as messages, so the results do not depend on timing.
#include "base/win32_owners.h"
#include "tests/ui/png/png_writer.h"
#include "ui/controls/label.h"
#include "ui/controls/picture.h"
#include "ui/controls/progress_bar.h"
#include "ui/dpi.h"
#include "ui/form.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

PngImage SolidImage(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                    std::uint8_t a = 255) {
    PngImage image;
    image.width = width;
    image.height = height;
    image.hasAlpha = a != 255;
    for (int i = 0; i < width * height; ++i)
        image.rgba.insert(image.rgba.end(), {r, g, b, a});
    return image;
}

// A picture drawn at 1x only.
std::shared_ptr<const PictureSet> Solid(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                        std::uint8_t a = 255) {
    return std::make_shared<const PictureSet>(SolidImage(width, height, r, g, b, a));
}

class TestForm : public TForm {
public:
    explicit TestForm(TApplication& application)
        : TForm(application, {.Caption = L"Test", .ClientWidth = 100, .ClientHeight = 80}) {}
};

struct Colour {
    int r, g, b;
    bool operator==(const Colour&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Colour& c) {
    return out << "(" << c.r << "," << c.g << "," << c.b << ")";
}

class Toolkit : public testing::Test {
protected:
    void SetUp() override {
        application = std::make_unique<TApplication>(GetModuleHandleW(nullptr));
        application->CreateForm(form);
        // Bottom to top: a background A, B with a hidden C in the same box, and D apart.
        a = Add(0, 0, Solid(100, 80, 0, 0, 255), true, "A");
        b = Add(10, 10, Solid(20, 20, 255, 0, 0), true, "B");
        c = Add(10, 10, Solid(20, 20, 0, 255, 0), false, "C");
        d = Add(50, 50, Solid(20, 20, 255, 255, 0, 128), true, "D");
    }

    std::unique_ptr<TImage> Add(int left, int top, std::shared_ptr<const PictureSet> picture, bool visible,
                                std::string name) {
        auto image = std::make_unique<TImage>(
            *form, ImageArgs{.Left = left, .Top = top, .Visible = visible, .Picture = std::move(picture)});
        TImage* self = image.get();
        image->onMouseDown = [this, name](TGraphicControl&, const MouseEventArgs& args) {
            log.push_back("down " + name + Button(args));
        };
        image->onMouseUp = [this, name](TGraphicControl&, const MouseEventArgs& args) {
            log.push_back("up " + name + Button(args));
        };
        image->onClick = [this, name](TGraphicControl&) { log.push_back("click " + name); };
        image->onMouseEnter = [this, name](TGraphicControl&) { log.push_back("enter " + name); };
        image->onMouseLeave = [this, name](TGraphicControl&) { log.push_back("leave " + name); };
        (void)self;
        return image;
    }

    static std::string Button(const MouseEventArgs& args) {
        switch (args.Button) {
        case TMouseButton::mbLeft:
            return "";
        case TMouseButton::mbRight:
            return " right";
        case TMouseButton::mbMiddle:
            return " middle";
        }
        return "?";
    }

    void Send(UINT message, int x, int y) {
        SendMessageW(form->Handle(), message, message == WM_MOUSEMOVE ? 0 : MK_LBUTTON, MAKELPARAM(x, y));
    }

    std::vector<std::string> Take() { return std::exchange(log, {}); }

    Colour Pixel(int x, int y) {
        const ScreenDc screen;
        const MemoryDc dc;
        RECT client;
        GetClientRect(form->Handle(), &client);
        const BitmapHandle bitmap(CreateCompatibleBitmap(screen.Get(), client.right, client.bottom));
        const SelectGuard selected(dc.Get(), bitmap.Get());
        SendMessageW(form->Handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.Get()), PRF_CLIENT);
        const COLORREF colour = GetPixel(dc.Get(), x, y);
        return {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
    }

    std::unique_ptr<TApplication> application;
    TestForm* form = nullptr;
    std::unique_ptr<TImage> a, b, c, d;
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;

TEST_F(Toolkit, ClickIsLeftPressAndReleaseInsideTheSameControl) {
    Send(WM_LBUTTONDOWN, 15, 15);
    Send(WM_LBUTTONUP, 25, 25);
    EXPECT_EQ(Take(), (Log{"enter B", "down B", "click B", "up B"}));

    // Released outside: the capturing control gets the release, and there is no click.
    Send(WM_LBUTTONDOWN, 15, 15);
    Send(WM_LBUTTONUP, 55, 55);
    EXPECT_EQ(Take(), (Log{"down B", "leave B", "enter D", "up B"}));

    // Right and middle buttons never click and do not capture: the release goes where the pointer is.
    Send(WM_RBUTTONDOWN, 15, 15);
    Send(WM_RBUTTONUP, 55, 55);
    Send(WM_MBUTTONDOWN, 55, 55);
    Send(WM_MBUTTONUP, 55, 55);
    EXPECT_EQ(Take(), (Log{"leave D", "enter B", "down B right", "leave B", "enter D", "up D right",
                           "down D middle", "up D middle"}));

    // The second press of a double click is a press, but never a second click.
    Send(WM_LBUTTONDOWN, 15, 15);
    Send(WM_LBUTTONUP, 15, 15);
    Send(WM_LBUTTONDBLCLK, 15, 15);
    Send(WM_LBUTTONUP, 15, 15);
    EXPECT_EQ(Take(), (Log{"leave D", "enter B", "down B", "click B", "up B", "down B", "up B"}));
}

TEST_F(Toolkit, TopmostVisibleControlUnderThePointerGetsTheEvents) {
    Send(WM_RBUTTONUP, 15, 15);
    c->SetVisible(true);
    Send(WM_RBUTTONUP, 15, 15);
    Send(WM_RBUTTONUP, 5, 5);
    Send(WM_RBUTTONUP, 150, 5); // outside the client area: nobody
    EXPECT_EQ(Take(), (Log{"enter B", "up B right", "leave B", "enter C", "up C right", "leave C", "enter A",
                           "up A right", "leave A"}));
    EXPECT_EQ(form->ControlAt({69, 69}), d.get());
    EXPECT_EQ(form->ControlAt({70, 70}), a.get()) << "the box's right and bottom edges are outside it";
}

TEST_F(Toolkit, EnterAndLeaveFollowThePointerAndTheWindowEdge) {
    Send(WM_MOUSEMOVE, 5, 5);
    Send(WM_MOUSEMOVE, 15, 15);
    Send(WM_MOUSEMOVE, 16, 16);
    SendMessageW(form->Handle(), WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(Take(), (Log{"enter A", "leave A", "enter B", "leave B"}));

    // A handler that shows a control under the pointer hands the pointer over to it at once.
    b->onMouseMove = [this](TGraphicControl&, const MouseEventArgs&) { c->SetVisible(true); };
    c->onMouseLeave = [this](TGraphicControl&) { c->SetVisible(false); };
    Send(WM_MOUSEMOVE, 15, 15);
    EXPECT_TRUE(c->Visible());
    Send(WM_MOUSEMOVE, 5, 5);
    EXPECT_FALSE(c->Visible());
    EXPECT_EQ(Take(), (Log{"enter B", "leave B", "enter C", "enter A"})) << "C's own leave handler hid it";
}

TEST_F(Toolkit, PicturesAreBlendedInStackingOrderAndHiddenOnesLeaveNoTrace) {
    EXPECT_EQ(Pixel(5, 5), (Colour{0, 0, 255}));
    EXPECT_EQ(Pixel(15, 15), (Colour{255, 0, 0}));
    // Half-transparent yellow over blue.
    const Colour blended = Pixel(55, 55);
    EXPECT_NEAR(blended.r, 128, 2);
    EXPECT_NEAR(blended.g, 128, 2);
    EXPECT_NEAR(blended.b, 127, 2);

    c->SetVisible(true);
    EXPECT_EQ(Pixel(15, 15), (Colour{0, 255, 0}));
    c->SetVisible(false);
    b->SetVisible(false);
    EXPECT_EQ(Pixel(15, 15), (Colour{0, 0, 255}));
    b->SetPicture(Solid(20, 20, 255, 255, 255));
    b->SetVisible(true);
    EXPECT_EQ(Pixel(15, 15), (Colour{255, 255, 255}));
    // Nothing covers the form's own colour at the bottom-right corner once A is gone.
    a->SetVisible(false);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    EXPECT_EQ(Pixel(99, 79), (Colour{GetRValue(face), GetGValue(face), GetBValue(face)}));
}

TEST_F(Toolkit, LabelsDrawTheirTextWithoutBackgroundAndRepaintOnCaptionChange) {
    TLabel label(*form, {.Bounds = {0, 30, 100, 20},
                         .Caption = L"",
                         .Font = {.Face = L"Arial", .EmHeight = 16, .Color = RGB(255, 255, 255)}});
    auto whitePixels = [&] {
        int count = 0;
        for (int y = 30; y < 50; ++y)
            for (int x = 0; x < 100; ++x)
                count += Pixel(x, y) == Colour{255, 255, 255};
        return count;
    };
    EXPECT_EQ(Pixel(2, 45), (Colour{0, 0, 255})) << "an empty label shows what lies below";
    label.SetCaption(L"WWW");
    const int text = whitePixels();
    EXPECT_GT(text, 20);
    EXPECT_EQ(Pixel(2, 45), (Colour{0, 0, 255})) << "no background around the text";
    label.SetCaption(L"");
    EXPECT_EQ(whitePixels(), 0) << "the old caption is gone";
}

TEST_F(Toolkit, LabelMovesAndChangesItsFontSize) {
    // Left of D, so that only the label puts anything but blue there.
    TLabel label(*form, {.Bounds = {0, 30, 50, 20},
                         .Caption = L"WWW",
                         .Font = {.Face = L"Arial", .EmHeight = 11, .Color = RGB(255, 255, 255)}});
    // Rows in which the text leaves ink on the blue background.
    auto inkRows = [&](int top, int bottom) {
        int rows = 0;
        for (int y = top; y < bottom; ++y) {
            bool ink = false;
            for (int x = 0; x < 50 && !ink; ++x)
                ink = !(Pixel(x, y) == Colour{0, 0, 255});
            rows += ink;
        }
        return rows;
    };
    const int small = inkRows(30, 50);
    EXPECT_GT(small, 4);
    label.SetTop(55);
    EXPECT_EQ(label.Top(), 55);
    EXPECT_EQ(inkRows(30, 50), 0) << "nothing stays where the label was";
    EXPECT_EQ(inkRows(55, 75), small);
    label.SetFontSize(14); // 14 pt = 19 px, against 11 px before
    EXPECT_GE(inkRows(55, 75), small + 4);
}

TEST_F(Toolkit, ProgressBarTakesA32BitRange) {
    TProgressBar bar(*form, {.Bounds = {0, 0, 100, 20}});
    EXPECT_EQ(bar.Max(), 100);
    EXPECT_EQ(bar.Position(), 0);
    bar.SetMax(3'000'000);
    bar.SetPosition(2'500'000);
    EXPECT_EQ(bar.Position(), 2'500'000);
    EXPECT_EQ(SendMessageW(bar.Handle(), PBM_GETRANGE, FALSE, 0), 3'000'000);
    bar.SetVisible(false);
    EXPECT_FALSE(bar.Visible());
}

// Positions given to a hidden bar reach the native bar when it is shown, the last one only; positions are
// kept inside the range as the native bar keeps them.
TEST_F(Toolkit, AHiddenProgressBarIsToldItsPositionWhenShown) {
    TProgressBar bar(*form, {.Bounds = {0, 0, 100, 20}, .Max = 1000});
    const auto native = [&] { return SendMessageW(bar.Handle(), PBM_GETPOS, 0, 0); };
    bar.SetVisible(false);
    bar.SetPosition(200);
    bar.SetPosition(400);
    EXPECT_EQ(bar.Position(), 400);
    EXPECT_EQ(native(), 0);
    bar.SetVisible(true);
    EXPECT_EQ(native(), 400);

    bar.SetPosition(5000);
    EXPECT_EQ(bar.Position(), 1000);
    EXPECT_EQ(native(), 1000);
    bar.SetMax(300);
    EXPECT_EQ(bar.Position(), 300);
    EXPECT_EQ(native(), 300);
    bar.SetPosition(-5);
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_EQ(native(), 0);
}

TEST_F(Toolkit, DpiChangeScalesTheWindowTheBoxesAndThePictures) {
    RECT suggested{10, 20, 10 + 200, 20 + 160};
    SendMessageW(form->Handle(), WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
    RECT client;
    GetClientRect(form->Handle(), &client);
    EXPECT_EQ(client.right, 200);
    EXPECT_EQ(client.bottom, 160);
    EXPECT_EQ(b->BoundsRect().left, 20);
    EXPECT_EQ(b->BoundsRect().right, 60);
    EXPECT_EQ(Pixel(25, 25), (Colour{255, 0, 0}));
    EXPECT_EQ(Pixel(59, 59), (Colour{255, 0, 0}));
    EXPECT_EQ(Pixel(61, 61), (Colour{0, 0, 255}));
    EXPECT_EQ(form->ControlAt({59, 59}), b.get());
}

// Up to 120 DPI a picture is drawn from its 1x art, above from its 2x art, scaled to the box either way: a
// red 1x picture, and a 2x one whose columns alternate between opaque black and transparent, finer than
// any enlargement of the 1x art, blended over the blue background.
TEST_F(Toolkit, PicturesAreDrawnFromThe1xArtUpTo120DpiAndFromThe2xArtAbove) {
    using pngtest::Bytes;
    Bytes red, stripes;
    for (int i = 0; i < 20 * 20; ++i)
        red.insert(red.end(), {255, 0, 0});
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            stripes.insert(stripes.end(), {0, 0, 0, static_cast<std::uint8_t>(x % 2 == 0 ? 255 : 0)});
    // Read in place by the set, so kept as long as it.
    const Bytes oneX = pngtest::Serialize(pngtest::MakePngChunks(20, 20, false, red, {0}));
    const Bytes twoX = pngtest::Serialize(pngtest::MakePngChunks(40, 40, true, stripes, {0}));
    const auto e = Add(70, 10, std::make_shared<const PictureSet>(oneX, twoX), true, "E");
    const auto changeDpi = [&](UINT dpi) {
        RECT suggested{0, 0, ScaleForDpi(100, dpi), ScaleForDpi(80, dpi)};
        SendMessageW(form->Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                     reinterpret_cast<LPARAM>(&suggested));
    };
    const Colour redColour{255, 0, 0}, black{0, 0, 0}, blue{0, 0, 255};

    EXPECT_EQ(Pixel(70, 10), redColour);
    EXPECT_EQ(Pixel(89, 29), redColour);
    changeDpi(120); // the box is 88..112 across
    EXPECT_EQ(Pixel(88, 13), redColour);
    EXPECT_EQ(Pixel(111, 36), redColour);
    EXPECT_EQ(form->ControlAt({111, 36}), e.get());

    changeDpi(192); // the 2x art fits the box 140..179 as it is: every column as drawn
    for (int x = 140; x < 180; ++x)
        EXPECT_EQ(Pixel(x, 30), (x % 2 == 0 ? black : blue)) << "column " << x;
    // A transparent column still belongs to the picture's box.
    EXPECT_EQ(form->ControlAt({141, 30}), e.get());

    changeDpi(144); // 40 columns of 2x art averaged into the 30 of the box 105..134: no red anywhere
    for (int x = 105; x < 135; ++x) {
        const Colour seen = Pixel(x, 25);
        EXPECT_EQ(seen.r + seen.g, 0) << "column " << x << " " << seen;
        EXPECT_GT(seen.b, 40) << "column " << x << " " << seen;
        EXPECT_LT(seen.b, 215) << "column " << x << " " << seen;
    }
    EXPECT_EQ(Pixel(135, 25), blue);

    changeDpi(96);
    EXPECT_EQ(Pixel(70, 10), redColour);
    EXPECT_EQ(Pixel(89, 29), redColour);
}

TEST(Application, LoopHooksAndNestedDispatch) {
    TApplication application(GetModuleHandleW(nullptr));
    int wakes = 0, idles = 0;
    application.onWake = [&] { ++wakes; };
    application.onIdle = [&] {
        // Idle comes once the queue is empty; a wake-up posted now is served before the next idle.
        if (++idles == 1)
            PostMessageW(application.Handle(), WM_NULL, 0, 0);
        else
            application.Terminate();
    };
    // Another thread wakes the main thread the way the hand-over does.
    std::thread([&] { PostMessageW(application.Handle(), WM_NULL, 0, 0); }).join();
    application.ProcessMessages();
    EXPECT_EQ(wakes, 1) << "ProcessMessages serves what is waiting";
    EXPECT_EQ(idles, 0) << "ProcessMessages is no idle";
    application.Run();
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(idles, 2);
    EXPECT_TRUE(application.Terminated());
}

// A busy loop (the blocks of a transfer) calls for the window's turn far more often than it is due:
// within 10 ms of a turn nothing is dispatched, and once they have passed what waits is served.
TEST(Application, BusyLoopServesTheWindowWhenDue) {
    TApplication application(GetModuleHandleW(nullptr));
    int wakes = 0;
    application.onWake = [&] { ++wakes; };
    const ULONGLONG before = GetTickCount64();
    application.ProcessMessages();
    PostMessageW(application.Handle(), WM_NULL, 0, 0);
    application.ProcessMessagesWhenDue();
    if (GetTickCount64() - before < 10) {
        EXPECT_EQ(wakes, 0) << "only the clock is read within 10 ms";
    }
    Sleep(30);
    application.ProcessMessagesWhenDue();
    EXPECT_EQ(wakes, 1);
}

} // namespace
