#include "app/registration.h"

#include "app/installer_state.h"
#include "base/text.h"
#include "base/win32_owners.h"
#include "build_config.h"
#include "install/registration/link_check.h"
#include "install/registration/record_file.h"
#include "install/registration/uninstall_entry.h"
#include "install/zip/zip_error.h"
#include "install/zip/zip_open_in.h"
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

// The install folder without the trailing separators a typed folder or a picked drive root brings.
std::wstring InstallFolderPath() {
    std::wstring folder = InstallFolder;
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/'))
        folder.pop_back();
    return folder;
}

std::wstring InFolder(const std::wstring& name) {
    return InstallFolderPath() + L"\\" + name;
}

// Written through the install folder held open, replacing an earlier one, never through a link.
void WriteUninstaller() {
    const UniqueHandle folder = OpenFolderForWork(InstallFolder);
    if (!folder.Valid()) throw std::system_error(static_cast<int>(GetLastError()), std::system_category());
    HANDLE opened = nullptr;
    // Opened as it is, and emptied only once it is known to be no link: Wine would empty what one names.
    const NTSTATUS status = zip::OpenIn(folder.Get(), kUninstallerName, GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                        0, FILE_OPEN_IF, FILE_NON_DIRECTORY_FILE, &opened);
    if (!NT_SUCCESS(status)) {
        throw std::system_error(static_cast<int>(RtlNtStatusToDosError(status)), std::system_category());
    }
    const UniqueHandle file(opened);
    if (IsLinkInPlace(folder.Get(), file.Get(), kUninstallerName, InFolder(kUninstallerName))) {
        throw zip::LinkInTarget(InFolder(kUninstallerName));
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

std::string RegisterInstallation(RecordFileWriter& record) {
    WriteUninstaller();
    record.MakeDurable();
    UninstallEntry entry{
        .displayName = VALDERA_DISPLAY_NAME,
        .displayVersion = VALDERA_DISPLAY_VERSION,
        .publisher = VALDERA_PUBLISHER,
        .installLocation =
            InstallFolderPath().ends_with(L':') ? InstallFolderPath() + L"\\" : InstallFolderPath(),
        .displayIcon = InFolder(LauncherName),
        .uninstaller = InFolder(kUninstallerName),
        .installedBytes = record.Record().FileBytes() + UninstallerBytes().size(),
    };
    const bool machineWide = RunsAsAdministrator();
    RegisterUninstallEntry(entry, machineWide);
    return "uninstaller " + Utf8(InFolder(kUninstallerName)) + ", entry " +
           (machineWide ? "HKLM\\" : "HKCU\\") + Utf8(UninstallKeyPath()) + ", " +
           std::to_string(entry.installedBytes) + " bytes";
}
