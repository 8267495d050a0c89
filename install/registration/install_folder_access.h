// Who may change the install folder. The launcher and what it loads come from there and run as the player;
// whoever else may change the folder could replace them, or plant a library the launcher loads.
#pragma once

#include "install/registration/registration_error.h"

#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

// An existing install folder that others than the installing user, administrators and the system may change.
class EFolderRefused : public ERegistrationError {
public:
    using ERegistrationError::ERegistrationError;
};

// Creates the folder and the parents it lacks as ForceDirectories does (the same result, the same errors,
// and a system error when this process's user cannot be read),
// each with an access list of its own, not inherited from its parent: full control for the installing
// user, Administrators and SYSTEM, reading and running for Users; what is created below inherits it.
bool CreateInstallFolder(const std::wstring& path);

// Raises EFolderRefused unless the folder at path is owned by, and lets change it, none but the installing
// user, this process's user, Administrators, SYSTEM and TrustedInstaller; also when its access list cannot
// be read. Returns quietly when there is no folder at path.
void CheckInstallFolder(const std::wstring& path);

// The rule CheckInstallFolder applies, over a descriptor with its owner and access list: what lets others
// change the folder, in words, or nothing. trustedUsers: the users' SID strings besides the built-in ones.
std::string WhoElseMayChange(PSECURITY_DESCRIPTOR descriptor, const std::vector<std::wstring>& trustedUsers);
