#include "app/command_line.h"

#include "install/trust/package_names.h"

#include <cwctype>
#include <string>

namespace {

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

bool SameText(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::towupper(a[i]) != std::towupper(b[i])) return false;
    return true;
}

// The program's path: quoted, or up to the first blank, as the system reads it.
std::size_t AfterProgram(std::wstring_view line) {
    std::size_t i = 0;
    if (!line.empty() && line[0] == L'"') {
        const std::size_t close = line.find(L'"', 1);
        i = close == std::wstring_view::npos ? line.size() : close + 1;
    }
    while (i < line.size() && !IsBlank(line[i]))
        ++i;
    return i;
}

// The next word: up to a blank outside quotes, so that a quoted word of someone else's holding a blank
// is one word, never taken for ours.
std::wstring_view NextWord(std::wstring_view line, std::size_t& at) {
    while (at < line.size() && IsBlank(line[at]))
        ++at;
    const std::size_t start = at;
    bool quoted = false;
    for (; at < line.size() && (quoted || !IsBlank(line[at])); ++at)
        if (line[at] == L'"') quoted = !quoted;
    return line.substr(start, at - start);
}

// A complete folder path: a drive's ("C:\...") or a network share's ("\\server\share..."). A path
// relative to where the installer happens to be started, or to the current folder of a drive, would put
// the game somewhere nobody chose; device paths ("\\?\", "\\.\") are no folder a player types.
bool IsAbsoluteFolder(std::wstring_view folder) {
    const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    if (folder.size() >= 3 && std::iswalpha(folder[0]) && folder[0] < 0x80 && folder[1] == L':' &&
        separator(folder[2]))
        return true;
    return folder.size() >= 5 && separator(folder[0]) && separator(folder[1]) && folder[2] != L'?' &&
           folder[2] != L'.' && !separator(folder[2]) &&
           folder.find_first_of(L"\\/", 2) != std::wstring_view::npos;
}

bool HasForbiddenCharacter(std::wstring_view folder) {
    for (std::size_t i = 0; i < folder.size(); ++i) {
        const wchar_t c = folder[i];
        if (c < 0x20 || c == L'"' || c == L'<' || c == L'>' || c == L'|' || c == L'?' || c == L'*' ||
            (c == L':' && i != 1))
            return true;
    }
    return false;
}

} // namespace

CommandLine ParseCommandLine(std::wstring_view line) {
    CommandLine parsed;
    const auto problem = [&](std::wstring text) {
        if (parsed.problem.empty()) parsed.problem = std::move(text);
    };
    std::size_t at = AfterProgram(line);
    for (;;) {
        const std::wstring_view raw = NextWord(line, at);
        if (raw.empty()) break;
        // A switch may come quoted, as a program passing the folder as one argument quotes it: the quotes
        // are no part of it (no folder name holds one).
        std::wstring unquoted(raw);
        std::erase(unquoted, L'"');
        const std::wstring_view word = unquoted;
        const std::size_t equals = word.find(L'=');
        const std::wstring_view name = word.substr(0, equals);
        if (SameText(name, L"/S")) {
            if (equals != std::wstring_view::npos) problem(L"O parâmetro /S não leva valor.");
            parsed.unattended = true;
        } else if (SameText(name, L"/PACOTE")) {
            const std::wstring_view value =
                equals == std::wstring_view::npos ? std::wstring_view() : word.substr(equals + 1);
            if (value.size() == 1 && value[0] >= L'1' &&
                value[0] < L'1' + static_cast<int>(kPackageNames.size()))
                parsed.package = static_cast<std::size_t>(value[0] - L'1');
            else
                problem(L"O pacote escolhido com /PACOTE= deve ser 1, 2 ou 3.");
        } else if (SameText(name, L"/D")) {
            if (equals == std::wstring_view::npos) {
                problem(L"A pasta vem logo depois de /D=, sem espaço.");
                continue;
            }
            // The rest of the line, blanks included; blanks after it are no part of a folder's name.
            std::wstring folder(line.substr(at - raw.size()));
            std::erase(folder, L'"');
            folder.erase(0, folder.find(L'=') + 1);
            while (!folder.empty() && IsBlank(folder.back()))
                folder.pop_back();
            if (folder.empty())
                problem(L"Falta a pasta depois de /D=.");
            else if (!IsAbsoluteFolder(folder) || HasForbiddenCharacter(folder))
                problem(L"A pasta dada com /D= deve ser completa, como C:\\Jogos\\Valdera QX.");
            else
                parsed.folder = std::move(folder);
            break;
        }
    }
    return parsed;
}
