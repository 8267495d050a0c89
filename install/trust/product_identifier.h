// The product that this program's packages are signed for. Every signature names it, so that a package the
// publisher signed with the same key for another product is refused here. It is part of the program's
// identity, not a text a player sees: it stays the same when the names shown to players change, and
// changing it makes every package signed so far unusable. tools/packages/package_signing.py reads it here.
#pragma once

#include <string_view>

inline constexpr std::string_view kProductIdentifier = "valdera-qx-client";
