// The values the install sequence works from: where to install, which package to fetch, and how big
// the server says the download is. Used on the main thread only.
#pragma once

#include "install/registration/installation_names.h"
#include "install/trust/package_names.h"

#include <cstdint>
#include <string>

extern std::wstring InstallFolder;
extern std::wstring PackageName;
extern std::int64_t DownloadSize;

inline constexpr const wchar_t* DefaultInstallFolder = L"C:\\Valdera QX 1.0h";
// The root of the download server, http or https; the build chooses it (VALDERA_SERVER_URL).
extern const wchar_t* const ServerBaseUrl;
// Whichever package is fetched, it is stored under this one name in the install folder.
inline constexpr const wchar_t* LocalArchiveName = L"Cliente.zip";
inline constexpr const wchar_t* LauncherName = kLauncherFileName; // "Jogar.exe"

// The packages the player can choose (kPackageNames), in the order of their markers (Image9, Image10,
// Image11), live with the signature check, which the publisher's tool shares.
