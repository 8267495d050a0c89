#include "app/registration.h"

#include "app/installer_state.h"
#include "base/folder_files.h"
#include "base/text.h"
#include "base/win32_owners.h"
#include "build_config.h"
#include "install/registration/installation_names.h"
#include "install/registration/record_file.h"
#include "install/registration/registration_error.h"
#include "install/registration/uninstall_entry.h"
#include "resources/resource_ids.h"

#include <windows.h>

#include <span>
#include <stdexcept>
#include <system_error>

namespace {

std::span<const char> UninstallerBytes() {
    const HMODULE module = GetModuleHandleW(nullptr);
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(IDR_UNINSTALLER), RT_RCDATA);
    HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) throw std::runtime_error("the uninstaller resource is missing");
    // Resource memory belongs to the module and needs no freeing.
    return {static_cast<const char*>(data), SizeofResource(module, resource)};
}

// The install folder as the entry names it: without the trailing separators a typed folder brings, but a
// drive root keeps its own ("C:" alone names the drive's current folder).
std::wstring InstallLocation() {
    const std::wstring folder = WithoutTrailingSeparators(InstallFolder);
    return folder.ends_with(L':') ? folder + L"\\" : folder;
}

std::wstring InFolder(const std::wstring& name) {
    return PathInFolder(InstallFolder, name);
}

// Written through the install folder held open, replacing an earlier one, never through a link.
void WriteUninstaller() {
    const UniqueHandle folder = OpenFolderForWork(InstallFolder);
    if (!folder.Valid()) throw std::system_error(static_cast<int>(GetLastError()), std::system_category());
    // Opened as it is, and emptied only once it is known to be no link: Wine would empty what one names.
    const OpenedIn opened = OpenIn(folder.Get(), kUninstallerFileName, GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                   0, FILE_OPEN_IF, FILE_NON_DIRECTORY_FILE);
    if (!NT_SUCCESS(opened.status))
        throw std::system_error(ErrorCodeOf(opened.status), std::system_category());
    const UniqueHandle& file = opened.handle;
    if (IsLinkInPlace(folder.Get(), file.Get(), kUninstallerFileName, InFolder(kUninstallerFileName))) {
        throw ELinkInPlace(InFolder(kUninstallerFileName));
    }
    if (!SetEndOfFile(file.Get()))
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category());
    std::span<const char> bytes = UninstallerBytes();
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
            written == 0) {
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category());
        }
        bytes = bytes.subspan(written);
    }
}

} // namespace

void RegisterInstallation(RecordFileWriter& record) {
    WriteUninstaller();
    record.MakeDurable();
    UninstallEntry entry{
        .displayName = VALDERA_DISPLAY_NAME,
        .displayVersion = VALDERA_DISPLAY_VERSION,
        .publisher = VALDERA_PUBLISHER,
        .installLocation = InstallLocation(),
        .displayIcon = InFolder(LauncherName),
        .uninstaller = InFolder(kUninstallerFileName),
        .installedBytes = record.Record().FileBytes() + UninstallerBytes().size(),
    };
    RegisterUninstallEntry(entry, RunsAsAdministrator());
}
