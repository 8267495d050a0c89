#pragma once

#include <cstdint>
#include <string>

// Renders a byte count as "1,5 KB", "250,36 MB", " bytes" (for 0) with the number pattern "#.##":
// each unit starts one byte above its power of two, the value is rounded half up on its exact
// decimal value, trailing zero decimals and a bare separator are dropped.
std::wstring FormatByteSize(std::int64_t count, wchar_t decimalSeparator);
