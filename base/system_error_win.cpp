/*
 * Asks Windows for the message of a code, trims its end and converts it to UTF-8, or falls back to
 * the number.
 */
#include "base/system_error.h"

#include "base/text.h"
#include "base/win32_owners.h"

#include <windows.h>

#include <cstdio>

std::string SystemErrorText(int code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // FormatMessageW allocated the text, so it is owned here before the string copy below can
    // throw.
    const LocalPtr<wchar_t> owned(text);
    std::wstring wide = length != 0 ? std::wstring(text, length) : std::wstring();
    while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' '))
        wide.pop_back();
    if (!wide.empty()) return Utf8(wide);
    // HRESULTs read best in hexadecimal, as the system's documentation lists them.
    char number[16];
    // An HRESULT failure has its top bit set and is negative as an int: 0x80004005 is printed in
    // that form, a plain code 1234 as "1234".
    std::snprintf(number, sizeof number, code < 0 ? "0x%08X" : "%u", static_cast<unsigned>(code));
    return std::string("System error ") + number;
}
