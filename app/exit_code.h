// How the installer ends, as its exit code tells whoever started it (a script, a deployment tool, the
// tests); README.md lists them. Each failure that waiting will not mend has a code of its own, so that the
// one that might (1) can be told from the rest.
#pragma once

enum class ExitCode : int {
    Installed = 0,       // the game is installed (and its launcher started, unless unattended)
    Failed = 1,          // the server, the network or the package failed: trying again may help
    Closed = 2,          // the player closed the window before the end
    NoRoom = 3,          // not enough room on the install folder's drive
    FolderRefused = 4,   // the install folder may be changed by others, or cannot be made
    CertificateDate = 5, // the server's certificate is not valid at the computer's date
    BadCommandLine = 6,  // a switch of ours is malformed
};
