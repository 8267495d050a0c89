// Whose rights what the installer leaves behind runs with. The program asks for the highest rights the user
// has, so an administrator runs it elevated, perhaps as another account than the one at the desktop (an
// administrator typing a password over a player's shoulder): the launcher and the install folder belong to
// the player at the desktop, with their ordinary rights.
#pragma once

#include "base/win32_owners.h"

#include <string>

// Whether this process runs with an elevated token.
bool RunsElevated();

// For an elevated process: a primary token with the ordinary rights of the desktop's user, to start their
// programs with. It is the token of the desktop's shell (the desktop user's, unelevated, whoever elevated
// this process); where no shell can be reached, the unelevated twin of this process's own token (the same
// account, so right when the desktop's user elevated). An invalid handle when neither can be had.
UniqueHandle DesktopUserToken();

// The account the install folder is made for, as a SID string: the desktop shell's user when this process
// runs elevated and the shell's token can be read, this process's user otherwise.
std::wstring InstallingUserSid();

// This process's user, as a SID string.
std::wstring ProcessUserSid();
