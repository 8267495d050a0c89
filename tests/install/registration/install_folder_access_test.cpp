// Who may change the install folder: the rule over access lists written out, and under Wine the folder
// made and checked on the disk. Wine keeps no access list of its own: it maps the grants to Everyone onto
// the Unix permissions for others and reads back SYSTEM, the owner and Everyone from them.
#include "base/win32_owners.h"
#include "install/registration/desktop_user.h"
#include "install/registration/folder_chain.h"
#include "install/registration/install_folder_access.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr wchar_t kPlayer[] = L"S-1-5-21-1-2-3-1001";
constexpr wchar_t kOtherUser[] = L"S-1-5-21-1-2-3-1002";
constexpr wchar_t kEveryone[] = L"S-1-1-0";

using Descriptor = LocalPtr<void>;

Descriptor FromSddl(const std::wstring& sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                     &descriptor, nullptr))
        << "SDDL " << testing::PrintToString(sddl);
    return Descriptor(descriptor);
}

Descriptor ReadBack(const std::wstring& folder) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    EXPECT_EQ(GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT,
                                    OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    nullptr, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    return Descriptor(descriptor);
}

// Every access list entry's grantee, as SID strings.
std::vector<std::wstring> Grantees(PSECURITY_DESCRIPTOR descriptor) {
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL list = nullptr;
    std::vector<std::wstring> grantees;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted) || list == nullptr)
        return grantees;
    for (DWORD index = 0; index < list->AceCount; ++index) {
        void* entry = nullptr;
        GetAce(list, index, &entry);
        wchar_t* text = nullptr;
        ConvertSidToStringSidW(&static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart, &text);
        const LocalPtr<wchar_t> owned(text);
        grantees.emplace_back(text);
    }
    return grantees;
}

TEST(WhoElseMayChange, RefusesOwnersAndGranteesBeyondThePlayerAdministratorsAndTheSystem) {
    const std::wstring player = kPlayer;
    const struct {
        const char* what;
        std::wstring sddl;
        std::string expected; // empty: accepted
    } cases[] = {
        {"the list the installer writes",
         L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + player + L")(A;OICI;0x1200a9;;;BU)", ""},
        {"the player's own folder", L"O:" + player + L"D:(A;OICI;FA;;;" + player + L")(A;OICI;FA;;;SY)", ""},
        {"Windows' own, read by all",
         L"O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
         L"D:(A;;FA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)"
         L"(A;OICI;GR;;;WD)",
         ""},
        {"creator owner, inherited by what the trusted create", L"O:SYD:(A;OICIIO;GA;;;CO)(A;;FA;;;SY)", ""},
        {"an empty list: nobody at all", L"O:BAD:", ""},
        {"owned by another user", L"O:" + std::wstring(kOtherUser) + L"D:(A;;FA;;;SY)",
         "it is owned by S-1-5-21-1-2-3-1002"},
        {"everyone may write (a folder made under C:\\ by hand)",
         L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;WD)", "S-1-1-0 may change it"},
        {"signed-in users may change what is created below", L"O:BAD:(A;OICI;FA;;;BA)(A;OICIIO;GW;;;AU)",
         "S-1-5-11 may change it"},
        {"users may delete it", L"O:BAD:(A;;SD;;;BU)", "S-1-5-32-545 may change it"},
        {"users may rewrite its access list", L"O:BAD:(A;;WD;;;BU)", "S-1-5-32-545 may change it"},
        {"users may take it", L"O:BAD:(A;;WO;;;BU)", "S-1-5-32-545 may change it"},
        {"users may delete what is in it", L"O:BAD:(A;;DC;;;BU)", "S-1-5-32-545 may change it"},
        {"another user granted full control", L"O:BAD:(A;OICI;FA;;;" + std::wstring(kOtherUser) + L")",
         "S-1-5-21-1-2-3-1002 may change it"},
        {"a denial first does not excuse a grant", L"O:BAD:(D;;FA;;;WD)(A;;FA;;;WD)",
         "S-1-1-0 may change it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Descriptor descriptor = FromSddl(c.sddl);
        EXPECT_EQ(WhoElseMayChange(descriptor.get(), {player}), c.expected);
    }
    // No list at all (Wine's SDDL reader makes "D:NO_ACCESS_CONTROL" an empty one): built by hand.
    SECURITY_DESCRIPTOR open{};
    ASSERT_TRUE(InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
    const Descriptor administrators = FromSddl(L"O:BA");
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    ASSERT_TRUE(GetSecurityDescriptorOwner(administrators.get(), &owner, &defaulted));
    ASSERT_TRUE(SetSecurityDescriptorOwner(&open, owner, FALSE));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
    EXPECT_EQ(WhoElseMayChange(&open, {player}), "it has no access list, so everyone may change it");
    // The same user is trusted only when named: the player's folder is another's to the next player.
    const Descriptor players = FromSddl(L"O:" + player + L"D:(A;OICI;FA;;;" + player + L")");
    EXPECT_EQ(WhoElseMayChange(players.get(), {kOtherUser}), "it is owned by S-1-5-21-1-2-3-1001");
}

TEST(WhoElseMayReplaceWhatIsIn, AContainerMayTakeNewNamesFromAllButKeepsWhatIsInIt) {
    const std::wstring player = kPlayer;
    const struct {
        const char* what;
        std::wstring sddl;
        std::string expected; // empty: accepted
    } cases[] = {
        // Windows 10's C:\: signed-in users add folders, and may change the ones they make (inherit-only).
        {"the system drive's root",
         L"O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464D:(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)"
         L"(A;OICI;0x1200a9;;;BU)(A;OICIIO;SDGXGWGR;;;AU)(A;;LC;;;AU)",
         ""},
        {"a formatted drive's root: signed-in users may modify it",
         L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;AU)", ""},
        {"ProgramData", L"O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;CI;0x100116;;;BU)(A;OICIIO;GA;;;CO)", ""},
        {"users may delete what is in it", L"O:BAD:(A;;0x40;;;BU)", "S-1-5-32-545 may change it"},
        {"users may rewrite its access list", L"O:BAD:(A;;WD;;;BU)", "S-1-5-32-545 may change it"},
        {"everyone has full control", L"O:BAD:(A;;FA;;;WD)", "S-1-1-0 may change it"},
        {"owned by another user", L"O:" + std::wstring(kOtherUser) + L"D:(A;;FA;;;SY)",
         "it is owned by S-1-5-21-1-2-3-1002"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Descriptor descriptor = FromSddl(c.sddl);
        EXPECT_EQ(WhoElseMayReplaceWhatIsIn(descriptor.get(), {player}), c.expected);
    }
}

TEST(InstallFolder, IsMadeWithEveryLevelClosedToOthersAndHeld) {
    testsupport::TemporaryFolder temporary(L"valdera-access");
    const std::wstring parent = temporary.Path().native() + L"\\Jogos";
    const std::wstring folder = parent + L"\\Valdera QX 1.0h";
    {
        // A typed folder's trailing separator and doubled ones are the same folder.
        const FolderChain chain = FolderChain::Hold(parent + L"\\\\Valdera QX 1.0h\\", InstallFolderRules());
        EXPECT_EQ(chain.Path(), folder);
        for (const std::wstring& level : {parent, folder}) {
            SCOPED_TRACE(testing::PrintToString(level));
            const Descriptor written = ReadBack(level);
            EXPECT_EQ(WhoElseMayChange(written.get(), {ProcessUserSid()}), "");
            // Wine reads every other folder back with a grant to Everyone (reading, from the Unix
            // permissions): none here shows that the list written left Everyone out.
            const std::vector<std::wstring> grantees = Grantees(written.get());
            EXPECT_FALSE(grantees.empty());
            EXPECT_EQ(std::count(grantees.begin(), grantees.end(), kEveryone), 0);
            // Held: nobody renames it, or removes it, to put another in its place.
            EXPECT_FALSE(MoveFileW(level.c_str(), (level + L".outra").c_str()));
            EXPECT_FALSE(RemoveDirectoryW(level.c_str()));
        }
        // Checked again, the folders made pass as existing ones.
        EXPECT_NO_THROW(FolderChain::Hold(folder, InstallFolderRules()));
    }
    EXPECT_TRUE(MoveFileW(parent.c_str(), (parent + L".outra").c_str())) << "let go with the chain";
    // A folder relative to wherever the program was started is no place to install.
    for (const wchar_t* relative : {L"relativo\\pasta", L"C:relativo", L"\\relativo"}) {
        EXPECT_THROW(FolderChain::Hold(relative, InstallFolderRules()), std::system_error)
            << testing::PrintToString(std::wstring(relative));
    }
}

void LetEveryoneChange(const std::wstring& folder) {
    const Descriptor everyone = FromSddl(L"D:(A;OICI;FA;;;WD)(A;OICI;FA;;;SY)");
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL list = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(everyone.get(), &present, &list, &defaulted));
    ASSERT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION, nullptr, nullptr, list, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
}

TEST(InstallFolder, IsRefusedWhenEveryoneMayChangeItOrAFolderOnItsWay) {
    const struct {
        const char* what;
        std::wstring existing; // below the temporary folder, made as the player's own programs make them
        std::wstring opened;   // the level everyone may change
        std::wstring asked;    // the install folder
    } cases[] = {
        {"the install folder itself", L"Jogos\\Valdera", L"Jogos\\Valdera", L"Jogos\\Valdera"},
        {"its parent, the folder missing", L"Jogos", L"Jogos", L"Jogos\\Valdera"},
        {"its parent, the folder there", L"Jogos\\Valdera", L"Jogos", L"Jogos\\Valdera"},
        {"a level further up", L"Jogos\\Todos", L"Jogos", L"Jogos\\Todos\\Novo\\Valdera"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TemporaryFolder temporary(L"valdera-access");
        const std::wstring base = temporary.Path().native() + L"\\";
        std::wstring made = base;
        for (std::size_t at = 0; at != std::wstring::npos;) {
            const std::size_t end = c.existing.find(L'\\', at);
            made = base + c.existing.substr(0, end);
            ASSERT_TRUE(CreateDirectoryW(made.c_str(), nullptr));
            at = end == std::wstring::npos ? end : end + 1;
        }
        const std::wstring asked = base + c.asked;
        const bool askedExisted = GetFileAttributesW(asked.c_str()) != INVALID_FILE_ATTRIBUTES;
        LetEveryoneChange(base + c.opened);
        try {
            FolderChain::Hold(asked, InstallFolderRules());
            ADD_FAILURE() << "accepted";
        } catch (const EFolderRefused& refused) {
            EXPECT_NE(std::string(refused.what()).find("S-1-1-0 may change it"), std::string::npos)
                << refused.what();
        }
        EXPECT_EQ(GetFileAttributesW(asked.c_str()) != INVALID_FILE_ATTRIBUTES, askedExisted)
            << "nothing is made below a refused folder";
    }
}

} // namespace
