#include "install/desktop_shortcut.h"

#include "base/system_error.h"
#include "base/text.h"
#include "base/win32_owners.h"

#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <memory>

namespace {

constexpr wchar_t kShortcutName[] = L"\\ValderaQX - OLD - Clássico.lnk";

// The file-system path of the user's desktop folder; empty when the shell cannot tell.
std::wstring DesktopFolder() {
    LPITEMIDLIST raw = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOPDIRECTORY, &raw))) return {};
    const ShellItemList list(raw);
    wchar_t buffer[MAX_PATH + 1] = {};
    if (list == nullptr || !SHGetPathFromIDListW(list.get(), buffer)) return {};
    return buffer;
}

} // namespace

EOleSysError::EOleSysError(HRESULT code)
    : std::runtime_error(SystemErrorText(static_cast<int>(code))), code_(code) {}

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
    link->SetWorkingDirectory(ExtractFilePath(target).c_str());

    // Without a desktop path there is no file name to save under: no shortcut then.
    const std::wstring desktop = DesktopFolder();
    if (desktop.empty()) return;
    // Remember flag false: the object must not take the file as its current file.
    file->Save((desktop + kShortcutName).c_str(), FALSE);
}
