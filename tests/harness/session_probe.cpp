// Looks at the installer's windows from inside the same Wine session, where the X side cannot tell
// owners, styles or hidden windows.
//
//   window_probe list    one line per top-level window of the installer's process:
//                        handle class visible owner taskbar "title"
//   window_probe close   posts WM_CLOSE to the installer's main window, as the system does
//   window_probe focus   the class of the window that holds the installer's keyboard focus
//   window_probe text    the text of the main window's edit box
//   window_probe buttons one line per push button of the installer's other visible windows:
//                        left top right bottom "text" (screen pixels)
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kFormClass[] = L"ValderaForm";

struct Window {
    HWND handle;
    std::wstring className, title;
    bool visible;
    HWND owner;
    bool taskbar;
};

// The shell's rule for a taskbar button: a visible window that is unowned or marked as an application
// window, and not a tool window.
bool HasTaskbarButton(HWND window) {
    const LONG_PTR exStyle = GetWindowLongPtrW(window, GWL_EXSTYLE);
    if (!IsWindowVisible(window) || (exStyle & WS_EX_TOOLWINDOW)) return false;
    return GetWindow(window, GW_OWNER) == nullptr || (exStyle & WS_EX_APPWINDOW);
}

std::vector<Window> WindowsOfProcess(DWORD process) {
    std::vector<Window> windows;
    struct Context {
        DWORD process;
        std::vector<Window>* windows;
    } context{process, &windows};
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto* context = reinterpret_cast<Context*>(parameter);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner != context->process) return TRUE;
            wchar_t className[256] = {}, title[512] = {};
            GetClassNameW(window, className, 256);
            GetWindowTextW(window, title, 512);
            context->windows->push_back({window, className, title, IsWindowVisible(window) != FALSE,
                                         GetWindow(window, GW_OWNER), HasTaskbarButton(window)});
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&context));
    return windows;
}

HWND MainWindow() {
    return FindWindowW(kFormClass, nullptr);
}

std::string Utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
    return out;
}

int List() {
    HWND main = MainWindow();
    if (!main) return 2;
    DWORD process = 0;
    GetWindowThreadProcessId(main, &process);
    for (const Window& window : WindowsOfProcess(process)) {
        std::printf("%llx %s %d %llx %d \"%s\"\n",
                    static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window.handle)),
                    Utf8(window.className).c_str(), window.visible ? 1 : 0,
                    static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window.owner)),
                    window.taskbar ? 1 : 0, Utf8(window.title).c_str());
    }
    return 0;
}

int Close() {
    HWND main = MainWindow();
    if (!main) return 2;
    return PostMessageW(main, WM_CLOSE, 0, 0) ? 0 : 1;
}

int Focus() {
    HWND main = MainWindow();
    if (!main) return 2;
    // The focus belongs to the installer's thread: borrow its input state to read it.
    const DWORD thread = GetWindowThreadProcessId(main, nullptr);
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(thread, &info)) return 1;
    wchar_t className[256] = L"none";
    if (info.hwndFocus) GetClassNameW(info.hwndFocus, className, 256);
    std::printf("%s\n", Utf8(className).c_str());
    return 0;
}

int Text() {
    HWND main = MainWindow();
    HWND edit = main ? FindWindowExW(main, nullptr, L"Edit", nullptr) : nullptr;
    if (!edit) return 2;
    wchar_t text[1024] = {};
    SendMessageTimeoutW(edit, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000,
                        nullptr);
    std::printf("%s\n", Utf8(text).c_str());
    return 0;
}

int Buttons() {
    HWND main = MainWindow();
    if (!main) return 2;
    DWORD process = 0;
    GetWindowThreadProcessId(main, &process);
    for (const Window& window : WindowsOfProcess(process)) {
        if (window.handle == main || !window.visible) continue;
        EnumChildWindows(
            window.handle,
            [](HWND child, LPARAM) -> BOOL {
                wchar_t className[64] = {}, title[256] = {};
                GetClassNameW(child, className, 64);
                if (_wcsicmp(className, L"Button") != 0 || !IsWindowVisible(child)) return TRUE;
                GetWindowTextW(child, title, 256);
                RECT box;
                GetWindowRect(child, &box);
                std::printf("%ld %ld %ld %ld \"%s\"\n", box.left, box.top, box.right, box.bottom,
                            Utf8(title).c_str());
                return TRUE;
            },
            0);
    }
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"list") return List();
    if (command == L"close") return Close();
    if (command == L"focus") return Focus();
    if (command == L"text") return Text();
    if (command == L"buttons") return Buttons();
    std::fprintf(stderr, "usage: window_probe list|close|focus|text|buttons\n");
    return 64;
}
