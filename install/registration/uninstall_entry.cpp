/*
 * Writes, reads and removes the program's uninstall key, in HKLM or HKCU, at the one path
 * UninstallKeyPath gives. The InstallLocation value ties a key to its installation:
 * RegisterUninstallEntry stores it, and both removal functions compare it with the caller's folder
 * before they delete anything. Writing raises an exception when the registry refuses, while
 * reading and removing answer with an empty text or false.
 */
#include "install/registration/uninstall_entry.h"

#include "base/text.h"
#include "base/win32_owners.h"
#include "install/registration/installation_names.h"

#include <windows.h>

#include <cwchar>
#include <system_error>

namespace {

// Windows shows the size in KiB; a DWORD holds 4 TiB of them.
constexpr std::uint64_t kBytesPerKiB = 1024;
constexpr std::uint64_t kMaxKiB = 0xFFFFFFFF;

// Registry functions return their error code instead of setting the last error, so the code is
// taken from `status`.
void Check(LSTATUS status) {
    if (status != ERROR_SUCCESS) throw std::system_error(static_cast<int>(status), std::system_category());
}

// The size is in bytes and includes the closing zero: "1.0" is stored as (3 + 1) * 2 = 8 bytes.
void SetText(HKEY key, const wchar_t* name, const std::wstring& value) {
    Check(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))));
}

void SetNumber(HKEY key, const wchar_t* name, DWORD value) {
    Check(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value));
}

std::wstring Quoted(const std::wstring& path) {
    return L"\"" + path + L"\"";
}

// Eight digits, year then month then day, padded with zeros so that March is 03; the local date,
// not UTC.
std::wstring Today() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    wchar_t text[16];
    swprintf(text, 16, L"%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
    return text;
}

// The entry's InstallLocation in `hive`, whatever its length; empty when there is none.
std::wstring InstallLocation(HKEY hive) {
    RegistryKey key;
    if (RegOpenKeyExW(hive, UninstallKeyPath().c_str(), 0, KEY_QUERY_VALUE, key.Put()) != ERROR_SUCCESS) {
        return {};
    }
    // Asked for its size first; a value rewritten longer in between is asked for again.
    for (;;) {
        DWORD type = 0;
        DWORD size = 0;
        // Without a buffer the call only reports type and size. A value of another type counts as
        // none.
        if (RegQueryValueExW(key.Get(), L"InstallLocation", nullptr, &type, nullptr, &size) !=
                ERROR_SUCCESS ||
            type != REG_SZ) {
            return {};
        }
        // One character more for the end the value may lack.
        std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
        // In bytes, for the whole buffer. C:\G stored with its closing zero is 10 bytes, so the
        // buffer has 6 characters and offers 12.
        DWORD read = static_cast<DWORD>(value.size() * sizeof(wchar_t));
        const LSTATUS status = RegQueryValueExW(key.Get(), L"InstallLocation", nullptr, &type,
                                                reinterpret_cast<BYTE*>(value.data()), &read);
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS || type != REG_SZ) return {};
        // `read` now holds the bytes received, 10 in that example: 5 characters, of which the loop
        // below drops the closing zero.
        value.resize(read / sizeof(wchar_t));
        while (!value.empty() && value.back() == L'\0')
            value.pop_back();
        return value;
    }
}

// The entry in `hive` names this folder.
bool NamesFolder(HKEY hive, const std::wstring& installFolder) {
    // A key without a usable InstallLocation matches no folder, so it is never deleted on a guess.
    const std::wstring location = InstallLocation(hive);
    return !location.empty() &&
           CompareStringOrdinal(WithoutTrailingSeparators(location).c_str(), -1,
                                WithoutTrailingSeparators(installFolder).c_str(), -1, TRUE) == CSTR_EQUAL;
}

bool SameText(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The hive of a recorded entry that is ours; null otherwise.
HKEY HiveOf(const std::wstring& recorded) {
    // The whole text must match, the short hive name included; a path to any other key gives null.
    if (SameText(recorded, L"HKLM\\" + UninstallKeyPath())) return HKEY_LOCAL_MACHINE;
    if (SameText(recorded, L"HKCU\\" + UninstallKeyPath())) return HKEY_CURRENT_USER;
    return nullptr;
}

// True means that no entry for this folder remains in the hive, so an entry that names another
// folder is left and still gives true. A key that vanishes between the check and the deletion
// counts as removed.
bool RemoveIfItNames(HKEY hive, const std::wstring& installFolder) {
    if (!NamesFolder(hive, installFolder)) return true;
    const LSTATUS status = RegDeleteKeyW(hive, UninstallKeyPath().c_str());
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

} // namespace

std::wstring UninstallKeyPath() {
    return std::wstring(L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + kUninstallKeyName;
}

bool RunsAsAdministrator() {
    SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
    AllocatedSid administrators;
    if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                  0, 0, 0, 0, administrators.Put())) {
        return false;
    }
    // Under UAC the group is in a limited token too, but only enabled once the token is elevated.
    BOOL member = FALSE;
    // The null token stands for the calling thread's own identity. A failed check is taken as
    // having no rights.
    if (!CheckTokenMembership(nullptr, administrators.Get(), &member)) member = FALSE;
    return member != FALSE;
}

void RegisterUninstallEntry(const UninstallEntry& entry, bool machineWide) {
    RegistryKey key;
    Check(RegCreateKeyExW(machineWide ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, UninstallKeyPath().c_str(), 0,
                          nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, key.Put(), nullptr));
    // Rounds up: 1024 bytes give 1, and 1025 give (1025 + 1023) / 1024 = 2.
    const std::uint64_t kib = (entry.installedBytes + kBytesPerKiB - 1) / kBytesPerKiB;
    SetText(key.Get(), L"DisplayName", entry.displayName);
    SetText(key.Get(), L"DisplayIcon", entry.displayIcon);
    SetText(key.Get(), L"DisplayVersion", entry.displayVersion);
    SetText(key.Get(), L"Publisher", entry.publisher);
    SetText(key.Get(), L"InstallLocation", entry.installLocation);
    SetText(key.Get(), L"InstallDate", Today());
    // Capped before the cast, which would otherwise keep only the low 32 bits and turn 0x100000000
    // KiB into 0.
    SetNumber(key.Get(), L"EstimatedSize", static_cast<DWORD>(kib > kMaxKiB ? kMaxKiB : kib));
    // Quoted because the path may hold spaces, which would otherwise split the command; the /S of
    // the quiet form stays outside the quotes.
    SetText(key.Get(), L"UninstallString", Quoted(entry.uninstaller));
    SetText(key.Get(), L"QuietUninstallString", Quoted(entry.uninstaller) + L" /S");
    SetNumber(key.Get(), L"NoModify", 1);
    SetNumber(key.Get(), L"NoRepair", 1);
}

bool RemoveUninstallEntry(const std::wstring& installFolder) {
    bool gone = true;
    // The removal stands before `gone` in the expression, so the second hive is handled even when
    // the first one failed.
    for (const HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
        gone = RemoveIfItNames(hive, installFolder) && gone;
    return gone;
}

std::wstring MachineWideInstallLocation() {
    return InstallLocation(HKEY_LOCAL_MACHINE);
}

bool IsOurEntry(const std::wstring& recorded) {
    return HiveOf(recorded) != nullptr;
}

bool RemoveRecordedEntries(const std::vector<std::wstring>& recorded, const std::wstring& installFolder) {
    bool gone = true;
    for (const std::wstring& entry : recorded) {
        const HKEY hive = HiveOf(entry);
        // An entry that is not ours is not touched but makes the result false. An empty list gives
        // true.
        gone = hive != nullptr && RemoveIfItNames(hive, installFolder) && gone;
    }
    return gone;
}
