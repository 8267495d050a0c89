// Looks at the installer from inside the same Wine session, where the X side cannot tell owners, styles,
// hidden windows, dialog texts or what a shell link holds. Texts are printed in UTF-8.
//
//   session_probe list           one line per top-level window of the installer's process:
//                                handle class visible owner taskbar "title"
//   session_probe close          posts WM_CLOSE to the installer's main window, as the system does
//   session_probe focus          the class of the window that holds the installer's keyboard focus
//   session_probe text           the text of the main window's edit box
//   session_probe buttons        one line per push button of the installer's other visible windows:
//                                left top right bottom "text" (screen pixels)
//   session_probe message        the caption of the installer's visible dialog, then the texts of its
//                                static controls, one a line; exit code 2 when there is none
//   session_probe ping MS        exit code 0 when the main window answers WM_NULL within MS milliseconds,
//                                1 when it does not
//   session_probe shortcut FILE  the shell link's target and working folder, one a line; exit code 3 when
//                                the shell cannot make a link object, 4 when FILE does not load, 5 when
//                                the link gives no path
//   session_probe hold FILE      opens FILE sharing reading alone, as a game holds its files, prints "held"
//                                and keeps it open until its standard input ends; exit code 6 when it
//                                cannot open it
//
// Exit code 2: the installer's main window is not there; 64: a command line it does not know.
#include "base/text.h"
#include "base/win32_owners.h"

#include <windows.h>

#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kFormClass[] = L"ValderaForm";
constexpr wchar_t kDialogClass[] = L"#32770";
// Room for longer class names and texts than the installer's windows have; a longer one would be cut short.
constexpr int kClassLength = 256;
constexpr int kTextLength = 1024;
// The edit box answers at once unless the installer hangs.
constexpr UINT kTextAnswerLimitMs = 5000;

constexpr int kNoWindow = 2;
constexpr int kNoLinkObject = 3;
constexpr int kLinkNotLoaded = 4;
constexpr int kNoLinkPath = 5;
constexpr int kNotHeld = 6;
constexpr int kUsage = 64;

struct Window {
    HWND handle;
    std::wstring className, title;
    bool visible;
    HWND owner;
    bool taskbar;
};

std::wstring ClassName(HWND window) {
    wchar_t name[kClassLength] = {};
    GetClassNameW(window, name, kClassLength);
    return name;
}

std::wstring Title(HWND window) {
    wchar_t text[kTextLength] = {};
    GetWindowTextW(window, text, kTextLength);
    return text;
}

// The shell's rule for a taskbar button: a visible window that is unowned or marked as an application
// window, and not a tool window.
bool HasTaskbarButton(HWND window) {
    const LONG_PTR exStyle = GetWindowLongPtrW(window, GWL_EXSTYLE);
    if (!IsWindowVisible(window) || (exStyle & WS_EX_TOOLWINDOW)) return false;
    return GetWindow(window, GW_OWNER) == nullptr || (exStyle & WS_EX_APPWINDOW);
}

HWND MainWindow() {
    return FindWindowW(kFormClass, nullptr);
}

// The top-level windows of the process that owns the installer's main window.
std::vector<Window> InstallerWindows(HWND main) {
    struct Search {
        DWORD process = 0;
        std::vector<Window> windows;
    } search;
    GetWindowThreadProcessId(main, &search.process);
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto* search = reinterpret_cast<Search*>(parameter);
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (process == search->process)
                search->windows.push_back({window, ClassName(window), Title(window),
                                           IsWindowVisible(window) != FALSE, GetWindow(window, GW_OWNER),
                                           HasTaskbarButton(window)});
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.windows;
}

// Calls `visit` for each child window of `parent` whose class is `className`.
template <class Visit> void ForEachChild(HWND parent, const wchar_t* className, Visit visit) {
    struct Search {
        const wchar_t* className;
        Visit* visit;
    } search{className, &visit};
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM parameter) -> BOOL {
            auto* search = reinterpret_cast<Search*>(parameter);
            if (_wcsicmp(ClassName(child).c_str(), search->className) == 0) (*search->visit)(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
}

unsigned long long Number(HWND window) {
    return reinterpret_cast<UINT_PTR>(window);
}

int List(HWND main) {
    for (const Window& window : InstallerWindows(main)) {
        std::printf("%llx %s %d %llx %d \"%s\"\n", Number(window.handle), Utf8(window.className).c_str(),
                    window.visible ? 1 : 0, Number(window.owner), window.taskbar ? 1 : 0,
                    Utf8(window.title).c_str());
    }
    return 0;
}

int Close(HWND main) {
    return PostMessageW(main, WM_CLOSE, 0, 0) ? 0 : 1;
}

int Focus(HWND main) {
    // The focus belongs to the installer's thread: borrow its input state to read it.
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(main, nullptr), &info)) return 1;
    std::printf("%s\n", info.hwndFocus ? Utf8(ClassName(info.hwndFocus)).c_str() : "none");
    return 0;
}

int Text(HWND main) {
    HWND edit = FindWindowExW(main, nullptr, L"Edit", nullptr);
    if (!edit) return kNoWindow;
    wchar_t text[kTextLength] = {};
    SendMessageTimeoutW(edit, WM_GETTEXT, kTextLength, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                        kTextAnswerLimitMs, nullptr);
    std::printf("%s\n", Utf8(text).c_str());
    return 0;
}

int Buttons(HWND main) {
    for (const Window& window : InstallerWindows(main)) {
        if (window.handle == main || !window.visible) continue;
        ForEachChild(window.handle, L"Button", [](HWND button) {
            if (!IsWindowVisible(button)) return;
            RECT box;
            GetWindowRect(button, &box);
            std::printf("%ld %ld %ld %ld \"%s\"\n", box.left, box.top, box.right, box.bottom,
                        Utf8(Title(button)).c_str());
        });
    }
    return 0;
}

int Message(HWND main) {
    for (const Window& window : InstallerWindows(main)) {
        if (!window.visible || window.className != kDialogClass) continue;
        std::printf("%s\n", Utf8(window.title).c_str());
        ForEachChild(window.handle, L"Static", [](HWND label) {
            const std::wstring text = Title(label);
            if (!text.empty()) std::printf("%s\n", Utf8(text).c_str());
        });
        return 0;
    }
    return kNoWindow;
}

int Ping(HWND main, const wchar_t* milliseconds) {
    DWORD_PTR result = 0;
    const LRESULT answered =
        SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK,
                            static_cast<UINT>(std::wcstoul(milliseconds, nullptr, 10)), &result);
    return answered ? 0 : 1;
}

struct ComApartment {
    const HRESULT result = CoInitialize(nullptr);
    ~ComApartment() {
        if (SUCCEEDED(result)) CoUninitialize();
    }
};

int Shortcut(const wchar_t* file) {
    const ComApartment apartment;
    ComPtr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                link.PutVoid())))
        return kNoLinkObject;
    ComPtr<IPersistFile> persist;
    if (FAILED(link->QueryInterface(IID_IPersistFile, persist.PutVoid()))) return kNoLinkObject;
    if (FAILED(persist->Load(file, STGM_READ))) return kLinkNotLoaded;
    wchar_t target[MAX_PATH + 1] = {}, folder[MAX_PATH + 1] = {};
    // Raw path: no resolving, the target's drive may differ from the one the link was made on.
    if (FAILED(link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH))) return kNoLinkPath;
    if (FAILED(link->GetWorkingDirectory(folder, MAX_PATH))) return kNoLinkPath;
    std::printf("%s\n%s\n", Utf8(target).c_str(), Utf8(folder).c_str());
    return 0;
}

// Keeps `file` open the way a running game keeps its data: others may read it, nobody may write, rename
// or delete it.
int Hold(const wchar_t* file) {
    const UniqueHandle held(CreateFileW(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!held.Valid()) return kNotHeld;
    std::printf("held\n");
    std::fflush(stdout);
    char ignored[64];
    while (std::fread(ignored, 1, sizeof ignored, stdin) > 0) {
    }
    return 0;
}

int Usage() {
    std::fputs("usage: session_probe list | close | focus | text | buttons | message | ping MILLISECONDS"
               " | shortcut FILE | hold FILE\n",
               stderr);
    return kUsage;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    // The only command that needs no window.
    if (command == L"shortcut") return argc == 3 ? Shortcut(argv[2]) : Usage();
    if (command == L"hold") return argc == 3 ? Hold(argv[2]) : Usage();

    using Command = int (*)(HWND);
    const struct {
        const wchar_t* name;
        Command run;
    } commands[] = {{L"list", List}, {L"close", Close},     {L"focus", Focus},
                    {L"text", Text}, {L"buttons", Buttons}, {L"message", Message}};
    const bool ping = command == L"ping" && argc == 3;
    Command run = nullptr;
    for (const auto& known : commands)
        if (command == known.name && argc == 2) run = known.run;
    if (!run && !ping) return Usage();

    HWND main = MainWindow();
    if (!main) return kNoWindow;
    return ping ? Ping(main, argv[2]) : run(main);
}
