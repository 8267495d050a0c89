// Reads what an installation left behind, from inside the same Wine session.
//
//   e2e_probe shortcut FILE   the shell link's target and working folder, one a line (UTF-8)
//   e2e_probe message         the caption of the installer's visible dialog, then the texts of its
//                             static controls, one a line (UTF-8); exit code 2 when there is none
//   e2e_probe ping MS         exit code 0 when the installer's window answers WM_NULL within MS
//                             milliseconds, 1 when it does not, 2 when there is no window
#include <windows.h>

#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

template <class T> struct Releaser {
    T* object = nullptr;
    ~Releaser() {
        if (object) object->Release();
    }
};

struct ComApartment {
    const HRESULT result = CoInitialize(nullptr);
    ~ComApartment() {
        if (SUCCEEDED(result)) CoUninitialize();
    }
};

int Shortcut(const wchar_t* file) {
    const ComApartment apartment;
    Releaser<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link.object))))
        return 3;
    Releaser<IPersistFile> persist;
    if (FAILED(link.object->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist.object))))
        return 3;
    if (FAILED(persist.object->Load(file, STGM_READ))) return 4;
    wchar_t target[MAX_PATH + 1] = {}, folder[MAX_PATH + 1] = {};
    // Raw path: no resolving, the target's drive may differ from the one the link was made on.
    if (FAILED(link.object->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH))) return 5;
    if (FAILED(link.object->GetWorkingDirectory(folder, MAX_PATH))) return 5;
    std::printf("%s\n%s\n", Utf8(target).c_str(), Utf8(folder).c_str());
    return 0;
}

int Ping(const wchar_t* milliseconds) {
    HWND main = FindWindowW(L"ValderaForm", nullptr);
    if (!main) return 2;
    DWORD_PTR result = 0;
    const LRESULT answered =
        SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK,
                            static_cast<UINT>(std::wcstoul(milliseconds, nullptr, 10)), &result);
    return answered ? 0 : 1;
}

struct DialogSearch {
    DWORD process;
    HWND dialog;
};

int Message() {
    HWND main = FindWindowW(L"ValderaForm", nullptr);
    if (!main) return 2;
    DialogSearch search{0, nullptr};
    GetWindowThreadProcessId(main, &search.process);
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto* search = reinterpret_cast<DialogSearch*>(parameter);
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            wchar_t className[16] = {};
            GetClassNameW(window, className, 16);
            if (process != search->process || !IsWindowVisible(window) ||
                std::wcscmp(className, L"#32770") != 0)
                return TRUE;
            search->dialog = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (!search.dialog) return 2;
    wchar_t caption[256] = {};
    GetWindowTextW(search.dialog, caption, 256);
    std::printf("%s\n", Utf8(caption).c_str());
    EnumChildWindows(
        search.dialog,
        [](HWND child, LPARAM) -> BOOL {
            wchar_t className[16] = {}, text[512] = {};
            GetClassNameW(child, className, 16);
            if (_wcsicmp(className, L"Static") != 0) return TRUE;
            GetWindowTextW(child, text, 512);
            if (text[0] != L'\0') std::printf("%s\n", Utf8(text).c_str());
            return TRUE;
        },
        0);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"shortcut" && argc == 3) return Shortcut(argv[2]);
    if (command == L"message" && argc == 2) return Message();
    if (command == L"ping" && argc == 3) return Ping(argv[2]);
    std::fprintf(stderr, "usage: e2e_probe shortcut FILE | message | ping MILLISECONDS\n");
    return 64;
}
