// Where the uninstaller of an installation made with administrator rights lives: the folder Desinstalar in
// "Valdera QX" in ProgramData, which only Administrators and SYSTEM may change. Its entry is machine-wide, so
// an administrator runs it, elevated: neither it nor the record it trusts may stand where the player, who may
// change the install folder, could replace them.
#pragma once

#include "install/registration/folder_chain.h"

#include <string>

// The folder's full path; empty when the system does not tell where ProgramData is.
std::wstring ProtectedUninstallerFolderPath();

// Holds the folder (FolderChain::Hold), made when missing with an access list of its own: full control for
// SYSTEM and Administrators, reading and running for Users. ProgramData and the drive's root are checked as
// the containers they are, the two folders of ours as owned and changeable by none but SYSTEM,
// Administrators, TrustedInstaller and this process's user (an administrator's, running elevated): one that
// a player made first, to plant a library beside the uninstaller, is refused (EFolderRefused). Raises
// std::system_error when it cannot be made.
FolderChain HoldProtectedUninstallerFolder();
