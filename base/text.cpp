/*
 * Converts between wide text, UTF-8 and ASCII, and cuts and joins Windows paths. The wide Utf8
 * overload decodes code points and has AppendUtf8 encode each one; on Windows the path overload
 * goes through it too. PathInFolder relies on WithoutTrailingSeparators to join with a single
 * separator.
 */
#include "base/text.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

} // namespace

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC gives E2 82 AC: the top 4 bits, then 6 and 6.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string Utf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<char32_t>(text[i]);
        // wchar_t is UTF-16 on Windows (surrogate pairs) and UTF-32 on Linux.
        if (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() &&
            static_cast<char32_t>(text[i + 1]) >= 0xDC00 && static_cast<char32_t>(text[i + 1]) <= 0xDFFF) {
            // D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = U+1F600. The increment consumes the low
            // half, which would otherwise be taken for a lone surrogate on the next round.
            AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[++i]) - 0xDC00));
        } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

std::string Utf8(const std::filesystem::path& path) {
#ifdef _WIN32
    return Utf8(std::wstring_view(path.native()));
#else
    return path.native(); // Linux paths are bytes, UTF-8 by convention
#endif
}

NativeText FromUtf8(std::string_view utf8) {
    // The char8_t string makes the path constructor read the bytes as UTF-8; from plain char,
    // Windows would use the narrow code page.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).native();
}

std::wstring WithoutTrailingSeparators(std::wstring_view folder) {
    // "C:\" becomes "C:", and a folder of nothing but separators becomes empty.
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/'))
        folder.remove_suffix(1);
    return std::wstring(folder);
}

std::wstring PathInFolder(std::wstring_view folder, std::wstring_view name) {
    return WithoutTrailingSeparators(folder) + L"\\" + std::wstring(name);
}

std::wstring ExtractFilePath(std::wstring_view path) {
    // "C:\a\b.txt" gives "C:\a\" and "C:b.txt" gives "C:"; a "/" does not count as a separator
    // here.
    const auto cut = path.find_last_of(L"\\:");
    return cut == std::wstring_view::npos ? std::wstring() : std::wstring(path.substr(0, cut + 1));
}

std::string ToAscii(std::wstring_view text) {
    std::string ascii;
    ascii.reserve(text.size());
    for (const wchar_t c : text)
        ascii += c < 0x80 ? static_cast<char>(c) : '?';
    return ascii;
}
