#pragma once

#include <string>

// The URL of a request as it goes on the wire. The server address and the package names are ASCII.
std::string ToAscii(const std::wstring& text);
