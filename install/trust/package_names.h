// The names of the packages a player can choose, as the server serves them and as the publisher signs them:
// the installer asks for one of these, and the publisher's tool warns about a package named otherwise.
#pragma once

#include <array>

// In the order of the window's package markers; the first is the choice at start.
inline constexpr std::array<const wchar_t*, 3> kPackageNames = {L"Cliente.zip", L"Cliente2.zip",
                                                                L"Cliente3.zip"};
