// Text as the program moves it between the system and its records and messages: UTF-8 and the system's own
// spelling, and the few path pieces the installer and the uninstaller both cut and join.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Appends one code point in UTF-8.
void AppendUtf8(std::string& out, char32_t c);

// UTF-8 for messages and records, whatever characters a path or a system text holds. Malformed UTF-16
// (a lone surrogate) becomes U+FFFD.
std::string Utf8(std::wstring_view text);
std::string Utf8(const std::filesystem::path& path);
// A wide string is text, not a path: these take the call away from the path overload.
inline std::string Utf8(const std::wstring& text) {
    return Utf8(std::wstring_view(text));
}
inline std::string Utf8(const wchar_t* text) {
    return Utf8(std::wstring_view(text));
}

// A name or path as the system spells it: UTF-16 on Windows, bytes (UTF-8 by convention) elsewhere.
using NativeText = std::filesystem::path::string_type;
// The system's spelling of a UTF-8 name, such as a record's or an archive's (already checked as UTF-8).
NativeText FromUtf8(std::string_view utf8);

// The folder part of a Windows path: everything up to and including its last "\" or ":", or nothing.
std::wstring ExtractFilePath(std::wstring_view path);

// A Windows folder's path without the separators ("\" or "/") that end it: a typed folder may bring
// them, and a drive root ("C:\") has one.
std::wstring WithoutTrailingSeparators(std::wstring_view folder);
// The path of `name` inside `folder`: one "\" between them, however the folder ends.
std::wstring PathInFolder(std::wstring_view folder, std::wstring_view name);

#ifdef _WIN32
// The full path of this program's own file.
std::wstring ProgramPath();
#endif

// A URL as it goes on the wire: the server address and the package names are ASCII, and anything else
// becomes "?".
std::string ToAscii(std::wstring_view text);
