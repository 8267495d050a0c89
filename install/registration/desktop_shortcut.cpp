#include "install/registration/desktop_shortcut.h"

#include "base/system_error.h"
#include "base/text.h"
#include "base/win32_owners.h"
#include "install/registration/installation_names.h"

#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <memory>

namespace {

// The file-system path of one of the user's shell folders; empty when the shell cannot tell.
std::wstring ShellFolder(int csidl) {
    LPITEMIDLIST raw = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &raw))) return {};
    const ShellItemList list(raw);
    wchar_t buffer[MAX_PATH + 1] = {};
    if (list == nullptr || !SHGetPathFromIDListW(list.get(), buffer)) return {};
    return buffer;
}

std::wstring StartMenuFolder() {
    const std::wstring programs = ShellFolder(CSIDL_PROGRAMS);
    return programs.empty() ? programs : PathInFolder(programs, kStartMenuFolderName);
}

struct ShellLink {
    ComPtr<IShellLinkW> link;
    ComPtr<IPersistFile> file;
};

ShellLink NewShellLink() {
    ComPtr<IUnknown> object;
    const HRESULT created = CoCreateInstance(
        CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown, object.PutVoid());
    if (FAILED(created)) throw EOleSysError(created);
    ShellLink shell;
    if (FAILED(object->QueryInterface(IID_IShellLinkW, shell.link.PutVoid()))) throw EIntfCastError();
    if (FAILED(object->QueryInterface(IID_IPersistFile, shell.file.PutVoid()))) throw EIntfCastError();
    return shell;
}

// The shortcut into `folder`, which is left without one when it is empty (the shell could not tell it).
// Returns the shortcut's path, or nothing when it was not saved.
std::wstring SaveShortcut(const std::wstring& target, const std::wstring& folder) {
    const ShellLink shell = NewShellLink();
    shell.link->SetPath(target.c_str());
    shell.link->SetWorkingDirectory(ExtractFilePath(target).c_str());

    // Without a folder path there is no file name to save under: no shortcut then.
    if (folder.empty()) return {};
    // Remember flag false: the object must not take the file as its current file.
    const std::wstring path = PathInFolder(folder, kShortcutFileName);
    return SUCCEEDED(shell.file->Save(path.c_str(), FALSE)) ? path : std::wstring();
}

// A path as the system reads it: repeated separators are one (a folder typed with a trailing backslash
// gives the launcher's path a doubled one).
std::wstring Collapsed(const std::wstring& path) {
    std::wstring out;
    for (const wchar_t c : path)
        if (c != L'\\' || out.empty() || out.back() != L'\\') out += c;
    return out;
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(Collapsed(a).c_str(), -1, Collapsed(b).c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Removes the shortcut at `path` when it points at `launcher`. False when it does and stays.
bool RemoveIfOurs(const std::wstring& path, const std::wstring& launcher) {
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    const ShellLink shell = NewShellLink();
    if (FAILED(shell.file->Load(path.c_str(), STGM_READ))) return true;
    wchar_t target[MAX_PATH + 1] = {};
    // The raw path, as it was saved, without the shell's search for a target that moved.
    if (FAILED(shell.link->GetPath(target, MAX_PATH + 1, nullptr, SLGP_RAWPATH))) return true;
    if (!SamePath(target, launcher)) return true;
    return DeleteFileW(path.c_str()) != 0 || GetLastError() == ERROR_FILE_NOT_FOUND;
}

} // namespace

EOleSysError::EOleSysError(HRESULT code)
    : std::runtime_error(SystemErrorText(static_cast<int>(code))), code_(code) {}

std::wstring CreateDesktopShortcut(const std::wstring& target) {
    return SaveShortcut(target, ShellFolder(CSIDL_DESKTOPDIRECTORY));
}

std::wstring CreateStartMenuShortcut(const std::wstring& target) {
    const std::wstring folder = StartMenuFolder();
    if (!folder.empty()) CreateDirectoryW(folder.c_str(), nullptr);
    return SaveShortcut(target, folder);
}

std::wstring DesktopShortcutPath() {
    const std::wstring desktop = ShellFolder(CSIDL_DESKTOPDIRECTORY);
    return desktop.empty() ? desktop : PathInFolder(desktop, kShortcutFileName);
}

std::wstring StartMenuShortcutPath() {
    const std::wstring folder = StartMenuFolder();
    return folder.empty() ? folder : PathInFolder(folder, kShortcutFileName);
}

bool RemoveShortcuts(const std::vector<std::wstring>& recorded, const std::wstring& launcher) {
    const std::wstring desktop = ShellFolder(CSIDL_DESKTOPDIRECTORY);
    const std::wstring startMenu = StartMenuFolder();
    bool removed = true;
    for (const std::wstring& path : recorded) {
        const std::wstring folder = ExtractFilePath(path);
        const bool inItsPlace = (!desktop.empty() && SamePath(folder, desktop + L"\\")) ||
                                (!startMenu.empty() && SamePath(folder, startMenu + L"\\"));
        if (inItsPlace) removed = RemoveIfOurs(path, launcher) && removed;
    }
    // Only when empty: the system refuses otherwise.
    if (!startMenu.empty()) RemoveDirectoryW(startMenu.c_str());
    return removed;
}
