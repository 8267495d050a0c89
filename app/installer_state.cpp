// The installer state's storage.
#include "app/installer_state.h"

std::wstring InstallFolder;
std::wstring PackageName;
std::int64_t DownloadSize = 0;
