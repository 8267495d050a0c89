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
//   session_probe trust-root FILE  adds the certificate in FILE (DER) to the machine's trusted roots (the
//                                LocalMachine "Root" store of the session's prefix), as a test's throwaway
//                                TLS root; exit code 6 when FILE does not read or the store refuses it
//   session_probe hold FILE      opens FILE sharing reading alone, as a game holds its files, prints "held"
//                                and keeps it open until its standard input ends; exit code 7 when it
//                                cannot open it
//   session_probe accessible     what a screen reader reads of the main window (MSAA): one line per child
//                                of its client area, found with AccessibleObjectFromWindow and
//                                AccessibleChildren: role state left top width height "name" "value"
//                                "default action" (role and state as numbers, the state in hex, the box in
//                                screen pixels, an empty text where there is none); exit code 8 when the
//                                window gives no accessible object
//   session_probe accessible-do NAME  runs the default action of the child named NAME; exit code 9 when
//                                no child has that name or it refuses
//   session_probe events         prints "listening", then one line per event the installer announces
//                                (NotifyWinEvent) until its standard input ends: event role "name" "value"
//                                with event one of focus, selection, state, value, reorder
//
// Exit code 2: the installer's main window is not there; 64: a command line it does not know.
#include "base/text.h"
#include "base/win32_owners.h"

#include <windows.h>

#include <objidl.h>
#include <oleacc.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <wincrypt.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <thread>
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
constexpr int kRootNotAdded = 6;
constexpr int kNotHeld = 7;
constexpr int kNoAccessibleObject = 8;
constexpr int kNoSuchChild = 9;
// Far more children than the installer's window has; more would be left out.
constexpr LONG kMaxChildren = 64;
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

int TrustRoot(const wchar_t* file) {
    const UniqueHandle in(CreateFileW(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    // A certificate is a few hundred bytes; a root file larger than this is not one.
    std::vector<char> der(65536);
    DWORD size = 0;
    if (!in.Valid() || !ReadFile(in.Get(), der.data(), static_cast<DWORD>(der.size()), &size, nullptr) ||
        size == 0) {
        std::fprintf(stderr, "cannot read %s: %lu\n", Utf8(file).c_str(), GetLastError());
        return kRootNotAdded;
    }
    der.resize(size);
    HCERTSTORE store =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (!store) {
        std::fprintf(stderr, "cannot open the machine's root store: %lu\n", GetLastError());
        return kRootNotAdded;
    }
    const BOOL added = CertAddEncodedCertificateToStore(
        store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()),
        CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    if (!added) std::fprintf(stderr, "the store refuses the certificate: %lu\n", GetLastError());
    CertCloseStore(store, 0);
    return added ? 0 : kRootNotAdded;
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

// mingw's import library exports IID_IAccessible as data, which links as a jump into oleacc rather than the
// identifier; the header's own declaration of the interface carries the right one.
const IID& kIidAccessible = __uuidof(IAccessible);

// What a reader reads of one child: through its own object, or through its parent with its number.
struct AccessibleChild {
    ComPtr<IAccessible> object;
    VARIANT id;
};

std::wstring Take(BSTR text) {
    std::wstring taken = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
    SysFreeString(text);
    return taken;
}

std::wstring ChildName(const AccessibleChild& child) {
    BSTR name = nullptr;
    child.object->get_accName(child.id, &name);
    return Take(name);
}

void PrintChild(const AccessibleChild& child) {
    BSTR value = nullptr, action = nullptr;
    VARIANT role, state;
    VariantInit(&role);
    VariantInit(&state);
    child.object->get_accRole(child.id, &role);
    child.object->get_accState(child.id, &state);
    child.object->get_accValue(child.id, &value);
    child.object->get_accDefaultAction(child.id, &action);
    long left = 0, top = 0, width = 0, height = 0;
    child.object->accLocation(&left, &top, &width, &height, child.id);
    std::printf("%ld %lx %ld %ld %ld %ld \"%s\" \"%s\" \"%s\"\n", role.vt == VT_I4 ? role.lVal : -1L,
                state.vt == VT_I4 ? state.lVal : 0L, left, top, width, height, Utf8(ChildName(child)).c_str(),
                Utf8(Take(value)).c_str(), Utf8(Take(action)).c_str());
}

ComPtr<IAccessible> ClientObject(HWND main) {
    ComPtr<IAccessible> client;
    AccessibleObjectFromWindow(main, static_cast<DWORD>(OBJID_CLIENT), kIidAccessible, client.PutVoid());
    return client;
}

// The children of the client area, as AccessibleChildren hands them: simple children by number, children
// with objects of their own as IDispatch.
std::vector<AccessibleChild> Children(IAccessible* client) {
    std::vector<VARIANT> found(kMaxChildren);
    LONG count = 0;
    std::vector<AccessibleChild> children;
    if (FAILED(AccessibleChildren(client, 0, kMaxChildren, found.data(), &count))) return children;
    for (LONG i = 0; i < count; ++i) {
        VARIANT& item = found[static_cast<std::size_t>(i)];
        AccessibleChild child;
        VariantInit(&child.id);
        child.id.vt = VT_I4;
        if (item.vt == VT_DISPATCH && item.pdispVal) {
            item.pdispVal->QueryInterface(kIidAccessible, child.object.PutVoid());
            child.id.lVal = CHILDID_SELF;
        } else if (item.vt == VT_I4) {
            client->AddRef();
            *child.object.Put() = client;
            child.id.lVal = item.lVal;
        }
        VariantClear(&item);
        if (child.object) children.push_back(std::move(child));
    }
    return children;
}

int Accessible(HWND main) {
    const ComApartment apartment;
    const ComPtr<IAccessible> client = ClientObject(main);
    if (!client) return kNoAccessibleObject;
    for (const AccessibleChild& child : Children(client.Get()))
        PrintChild(child);
    return 0;
}

int AccessibleDo(HWND main, const wchar_t* name) {
    const ComApartment apartment;
    const ComPtr<IAccessible> client = ClientObject(main);
    if (!client) return kNoAccessibleObject;
    for (const AccessibleChild& child : Children(client.Get())) {
        if (ChildName(child) == name)
            return SUCCEEDED(child.object->accDoDefaultAction(child.id)) ? 0 : kNoSuchChild;
    }
    return kNoSuchChild;
}

const char* EventName(DWORD event) {
    switch (event) {
    case EVENT_OBJECT_FOCUS:
        return "focus";
    case EVENT_OBJECT_SELECTION:
        return "selection";
    case EVENT_OBJECT_STATECHANGE:
        return "state";
    case EVENT_OBJECT_VALUECHANGE:
        return "value";
    case EVENT_OBJECT_REORDER:
        return "reorder";
    default:
        return nullptr;
    }
}

DWORD gInstallerProcess = 0;

void CALLBACK OnEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD) {
    const char* name = EventName(event);
    if (!name || object != OBJID_CLIENT) return;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != gInstallerProcess) return;
    // As a reader does: the object the event names, asked at once.
    ComPtr<IAccessible> source;
    VARIANT id;
    VariantInit(&id);
    if (FAILED(AccessibleObjectFromEvent(window, static_cast<DWORD>(object), static_cast<DWORD>(child),
                                         source.Put(), &id))) {
        std::printf("%s ? \"\" \"\"\n", name);
    } else {
        AccessibleChild target{std::move(source), id};
        BSTR value = nullptr;
        VARIANT role;
        VariantInit(&role);
        target.object->get_accRole(target.id, &role);
        target.object->get_accValue(target.id, &value);
        std::printf("%s %ld \"%s\" \"%s\"\n", name, role.vt == VT_I4 ? role.lVal : -1L,
                    Utf8(ChildName(target)).c_str(), Utf8(Take(value)).c_str());
        VariantClear(&id);
    }
    std::fflush(stdout);
}

int Events(HWND main) {
    const ComApartment apartment;
    GetWindowThreadProcessId(main, &gInstallerProcess);
    const HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_REORDER, EVENT_OBJECT_VALUECHANGE, nullptr,
                                               OnEvent, gInstallerProcess, 0, WINEVENT_OUTOFCONTEXT);
    if (!hook) return 1;
    std::printf("listening\n");
    std::fflush(stdout);
    // The events come as this thread waits for messages; another one waits for the end of the standard
    // input, then ends the wait.
    const DWORD self = GetCurrentThreadId();
    std::thread([self] {
        char ignored[64];
        while (std::fread(ignored, 1, sizeof ignored, stdin) > 0) {
        }
        PostThreadMessageW(self, WM_QUIT, 0, 0);
    }).detach();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    UnhookWinEvent(hook);
    std::fflush(stdout);
    return 0;
}

int Usage() {
    std::fputs("usage: session_probe list | close | focus | text | buttons | message | ping MILLISECONDS"
               " | shortcut FILE | trust-root FILE | hold FILE | accessible | accessible-do NAME | events\n",
               stderr);
    return kUsage;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    // The commands that need no window.
    if (command == L"shortcut") return argc == 3 ? Shortcut(argv[2]) : Usage();
    if (command == L"trust-root") return argc == 3 ? TrustRoot(argv[2]) : Usage();
    if (command == L"hold") return argc == 3 ? Hold(argv[2]) : Usage();

    using Command = int (*)(HWND);
    const struct {
        const wchar_t* name;
        Command run;
    } commands[] = {
        {L"list", List},       {L"close", Close},     {L"focus", Focus},           {L"text", Text},
        {L"buttons", Buttons}, {L"message", Message}, {L"accessible", Accessible}, {L"events", Events}};
    const bool ping = command == L"ping" && argc == 3;
    const bool accessibleDo = command == L"accessible-do" && argc == 3;
    Command run = nullptr;
    for (const auto& known : commands)
        if (command == known.name && argc == 2) run = known.run;
    if (!run && !ping && !accessibleDo) return Usage();

    HWND main = MainWindow();
    if (!main) return kNoWindow;
    if (accessibleDo) return AccessibleDo(main, argv[2]);
    return ping ? Ping(main, argv[2]) : run(main);
}
