// Who may change the install folder. The launcher and what it loads come from there and run as the player;
// whoever else may change the folder could replace them, or plant a library the launcher loads.
#pragma once

#include "install/registration/registration_error.h"

#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

// An existing install folder, or a folder on its way, that others than the installing user, administrators
// and the system may change.
class EFolderRefused : public ERegistrationError {
public:
    using ERegistrationError::ERegistrationError;
};

struct FolderRules;

// The install folder's rules for FolderChain::Hold: the installing user, this process's user, Administrators
// and SYSTEM may change the folder and every folder on its way (the drive's root checked as a container), and
// each level made gets an access list of its own, not inherited from its parent: full control for the
// installing user, Administrators and SYSTEM, reading and running for Users; what is created below inherits
// it. Raises std::system_error when this process's user cannot be read.
FolderRules InstallFolderRules();

// The rule an install folder and every folder on its way must pass (FolderChain::Hold), over a descriptor
// with its owner and access list: what lets others change the folder, in words, or nothing. trustedUsers: the
// users' SID strings besides the built-in ones.
std::string WhoElseMayChange(PSECURITY_DESCRIPTOR descriptor, const std::vector<std::wstring>& trustedUsers);

// The rule for a container that Windows lets every signed-in user add names to (a drive's root, ProgramData):
// what lets others remove, rename or replace what is in it, or change who may, in words, or nothing.
std::string WhoElseMayReplaceWhatIsIn(PSECURITY_DESCRIPTOR descriptor,
                                      const std::vector<std::wstring>& trustedUsers);

// Both rules: `rights` are those that let others change what counts, and inherit-only grants count when
// `countInheritOnly` (for a folder whose new children would get them).
std::string WhoElseMay(PSECURITY_DESCRIPTOR descriptor, const std::vector<std::wstring>& trustedUsers,
                       ACCESS_MASK rights, bool countInheritOnly);
