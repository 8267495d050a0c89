#include "install/desktop_shortcut.h"

#include "base/com_ptr.h"

#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <memory>

namespace {

constexpr wchar_t kShortcutName[] = L"\\ValderaQX - OLD - Clássico.lnk";

std::string SystemMessage(HRESULT code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (length != 0) {
        const int size =
            WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        message.resize(static_cast<size_t>(size));
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), message.data(), size, nullptr,
                            nullptr);
        while (!message.empty() &&
               (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
            message.pop_back();
    }
    LocalFree(text);
    if (message.empty()) {
        char fallback[32];
        wsprintfA(fallback, "OLE error %08X", static_cast<unsigned>(code));
        message = fallback;
    }
    return message;
}

// Everything up to and including the last "\" or ":", or nothing when there is neither.
std::wstring FolderPart(const std::wstring& path) {
    const size_t last = path.find_last_of(L"\\:");
    return last == std::wstring::npos ? std::wstring() : path.substr(0, last + 1);
}

struct ItemListDeleter {
    void operator()(ITEMIDLIST* list) const { CoTaskMemFree(list); }
};

// The file-system path of the user's desktop folder; empty when the shell cannot tell.
std::wstring DesktopFolder() {
    LPITEMIDLIST raw = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOPDIRECTORY, &raw))) return {};
    const std::unique_ptr<ITEMIDLIST, ItemListDeleter> list(raw);
    wchar_t buffer[MAX_PATH + 1] = {};
    if (list == nullptr || !SHGetPathFromIDListW(list.get(), buffer)) return {};
    return buffer;
}

} // namespace

EOleSysError::EOleSysError(HRESULT code) : std::runtime_error(SystemMessage(code)), code_(code) {}

void CreateDesktopShortcut(const std::wstring& target) {
    ComPtr<IUnknown> object;
    const HRESULT created = CoCreateInstance(
        CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown, object.PutVoid());
    if (FAILED(created)) throw EOleSysError(created);
    ComPtr<IShellLinkW> link;
    ComPtr<IPersistFile> file;
    if (FAILED(object->QueryInterface(IID_IShellLinkW, link.PutVoid()))) throw EIntfCastError();
    if (FAILED(object->QueryInterface(IID_IPersistFile, file.PutVoid()))) throw EIntfCastError();

    link->SetPath(target.c_str());
    link->SetWorkingDirectory(FolderPart(target).c_str());

    // Without a desktop path there is no file name to save under: no shortcut then.
    const std::wstring desktop = DesktopFolder();
    if (desktop.empty()) return;
    // Remember flag false: the object must not take the file as its current file.
    file->Save((desktop + kShortcutName).c_str(), FALSE);
}
