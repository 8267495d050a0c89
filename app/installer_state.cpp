// The installer state's storage, and the server address the build chooses.
#include "app/installer_state.h"

#include "build_config.h"

#define VALDERA_WIDEN2(text) L##text
#define VALDERA_WIDEN(text) VALDERA_WIDEN2(text)

std::wstring InstallFolder;
std::wstring PackageName;
std::int64_t DownloadSize = 0;

const wchar_t* const ServerBaseUrl = VALDERA_WIDEN(VALDERA_SERVER_URL);
