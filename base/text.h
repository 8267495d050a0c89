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

// The folder part of a Windows path: everything up to and including its last "\" or ":", or nothing.
std::wstring ExtractFilePath(std::wstring_view path);

// A URL as it goes on the wire: the server address and the package names are ASCII, and anything else
// becomes "?".
std::string ToAscii(std::wstring_view text);
