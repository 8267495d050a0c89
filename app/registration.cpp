#include "app/registration.h"

#include "app/installer_state.h"
#include "base/text.h"
#include "base/win32_owners.h"
#include "build_config.h"
#include "install/registration/installation_names.h"
#include "install/registration/record_file.h"
#include "install/registration/uninstall_entry.h"
#include "install/registration/uninstaller_folder.h"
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

} // namespace

std::string RegisterInstallation(RecordFileWriter& record, HANDLE installFolder) {
    const bool machineWide = RunsAsAdministrator();
    record.RecordProgramsEntry((machineWide ? L"HKLM\\" : L"HKCU\\") + UninstallKeyPath());
    record.MakeDurable();
    const std::span<const char> uninstaller = UninstallerBytes();
    std::wstring uninstallerPath;
    if (machineWide) {
        // An administrator removes a machine-wide installation, elevated: the uninstaller and the record it
        // trusts go where only administrators and the system may change them, not into the install folder,
        // which the player may.
        const FolderChain folder = HoldProtectedUninstallerFolder();
        ReplaceFileIn(folder.Folder(), folder.Path(), kUninstallerFileName,
                      {uninstaller.data(), uninstaller.size()});
        ReplaceFileIn(folder.Folder(), folder.Path(), kRecordFileName, FormatRecord(record.Record()));
        uninstallerPath = PathInFolder(folder.Path(), kUninstallerFileName);
    } else {
        ReplaceFileIn(installFolder, WithoutTrailingSeparators(InstallFolder), kUninstallerFileName,
                      {uninstaller.data(), uninstaller.size()});
        uninstallerPath = InFolder(kUninstallerFileName);
    }
    UninstallEntry entry{
        .displayName = VALDERA_DISPLAY_NAME,
        .displayVersion = VALDERA_DISPLAY_VERSION,
        .publisher = VALDERA_PUBLISHER,
        .installLocation = InstallLocation(),
        .displayIcon = InFolder(LauncherName),
        .uninstaller = uninstallerPath,
        .installedBytes = record.Record().FileBytes() + uninstaller.size(),
    };
    RegisterUninstallEntry(entry, machineWide);
    // One that a player's own installation left in the game folder goes, once the entry points elsewhere: the
    // player may replace it there, and that installation's entry would still start it. It was never recorded
    // (each installation writes its own), so the record stays as it is.
    std::string left;
    if (machineWide &&
        !DeleteFileIn(installFolder, WithoutTrailingSeparators(InstallFolder), kUninstallerFileName))
        left = ", the player's uninstaller in the install folder stays (system error " +
               std::to_string(GetLastError()) + ")";
    return "uninstaller " + Utf8(uninstallerPath) + ", entry " + (machineWide ? "HKLM\\" : "HKCU\\") +
           Utf8(UninstallKeyPath()) + ", " + std::to_string(entry.installedBytes) + " bytes" + left;
}
