#include "install/registration/install_folder_access.h"

#include "base/text.h"
#include "base/win32_owners.h"
#include "install/registration/desktop_user.h"
#include "install/registration/folder_chain.h"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <system_error>

namespace {

// Full control for SYSTEM, Administrators and the installing user (%s), reading and running for Users;
// "P" keeps the parent's grants out (C:\ lets every signed-in user add and change folders below it),
// "OICI" hands each grant down to what the extraction creates.
constexpr wchar_t kFolderAccessHead[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;";
constexpr wchar_t kFolderAccessTail[] = L")(A;OICI;0x1200a9;;;BU)";

// Owners and grantees that may change the folder besides the installing user and this process's user:
// SYSTEM, Administrators, TrustedInstaller (owns what Windows installs), and CREATOR OWNER, which an
// inherited grant turns into the owner of what is created below: one of these, since others may create
// nothing there.
constexpr const wchar_t* kTrustedSids[] = {L"S-1-5-18", L"S-1-5-32-544",
                                           L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
                                           L"S-1-3-0"};

// Every right that changes the folder or what is in it, or who may: writing, adding files and folders,
// attributes, deleting it or its children, and changing its access list or owner. Generic rights stand in
// inherited grants.
constexpr ACCESS_MASK kChangingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                        FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                        WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// What lets others replace a folder's children in a container that every signed-in user may add names to
// (the root of the system drive, ProgramData): removing or renaming what is in it, or changing who may.
// Adding new names replaces nothing, and a grant that applies only below does not apply to it: each folder
// below is checked on its own.
constexpr ACCESS_MASK kReplacingRights = FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;

std::wstring SidText(PSID sid) {
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return L"?";
    const LocalPtr<wchar_t> owned(text);
    return text;
}

bool Trusted(PSID sid, const std::vector<std::wstring>& trustedUsers) {
    const std::wstring text = SidText(sid);
    return std::find(std::begin(kTrustedSids), std::end(kTrustedSids), text) != std::end(kTrustedSids) ||
           std::find(trustedUsers.begin(), trustedUsers.end(), text) != trustedUsers.end();
}

std::vector<std::wstring> TrustedUsers() {
    return {InstallingUserSid(), ProcessUserSid()};
}

} // namespace

FolderRules InstallFolderRules() {
    const std::wstring user = InstallingUserSid();
    if (user.empty()) throw std::system_error(static_cast<int>(GetLastError()), std::system_category());
    return {TrustedUsers(), kFolderAccessHead + user + kFolderAccessTail, 0};
}

std::string WhoElseMayChange(PSECURITY_DESCRIPTOR descriptor, const std::vector<std::wstring>& trustedUsers) {
    return WhoElseMay(descriptor, trustedUsers, kChangingRights, true);
}

std::string WhoElseMayReplaceWhatIsIn(PSECURITY_DESCRIPTOR descriptor,
                                      const std::vector<std::wstring>& trustedUsers) {
    return WhoElseMay(descriptor, trustedUsers, kReplacingRights, false);
}

std::string WhoElseMay(PSECURITY_DESCRIPTOR descriptor, const std::vector<std::wstring>& trustedUsers,
                       ACCESS_MASK rights, bool countInheritOnly) {
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || owner == nullptr)
        return "it has no owner";
    // The owner may always change the access list.
    if (!Trusted(owner, trustedUsers)) return "it is owned by " + Utf8(SidText(owner));
    BOOL present = FALSE;
    PACL list = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted))
        return "its access list is unreadable";
    if (!present || list == nullptr) return "it has no access list, so everyone may change it";
    // Denials are not weighed against grants: a grant to another is refused whatever stands before it.
    // Inherit-only grants count too: what the extraction creates would get them.
    for (DWORD index = 0; index < list->AceCount; ++index) {
        void* entry = nullptr;
        if (!GetAce(list, index, &entry)) return "its access list is unreadable";
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE &&
            header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE) {
            continue;
        }
        if (!countInheritOnly && (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
        // Both kinds keep the mask and the SID in the same places.
        auto* grant = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        PSID grantee = &grant->SidStart;
        if ((grant->Mask & rights) != 0 && !Trusted(grantee, trustedUsers)) {
            return Utf8(SidText(grantee)) + " may change it";
        }
    }
    return {};
}
