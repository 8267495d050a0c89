// The installation that follows the transfer. TDownload::InstallPackage runs it and then ends the
// program; a test runs it on its own.
#pragma once

#include <windows.h>

class LocalArchive;

// The installation's steps, on the main thread once the transfer into the local archive has ended: the
// extraction look, the check that the publisher signed the archive under the name it was asked for (a
// refused archive is deleted), the extraction into InstallFolder, read through the archive's own handle and
// recorded ahead in the install folder's record, the deletion of the archive, the registration with Windows
// (the uninstaller, the record made durable, the entry in the list of installed programs; its failure does
// not stop the installation), the desktop and Start menu shortcuts and the start of the launcher. Returns
// once the launcher has been started, whether it started or not; raises at the first step that fails, and the
// window stays in the extraction look.
// From the folder check on, the install folder is reached through `installFolder`, the handle that holds it,
// never through its path (but for the launcher's start and the shortcuts, which name it).
void InstallDownloadedPackage(LocalArchive& archive, HANDLE installFolder);
