#include "app/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct Case {
    const wchar_t* line;
    bool unattended;
    std::optional<std::size_t> package;
    std::optional<std::wstring> folder;
    bool malformed;
};

const Case kCases[] = {
    // Nothing of ours: the window as it always was, whatever else the line holds.
    {L"valdera-installer.exe", false, {}, {}, false},
    {L"\"C:\\Downloads\\valdera installer.exe\"", false, {}, {}, false},
    {L"\"C:\\Downloads\\x.exe\" /SILENT -s /S1 /Dx=1 /PACOTEX=9 \"a /S b\" /? ", false, {}, {}, false},
    // The program's own path may hold what looks like a switch.
    {L"\"C:\\a /S\\valdera-installer.exe\"", false, {}, {}, false},
    // Ours, in any case, in any order; /D= last, with blanks in the folder.
    {L"v.exe /S", true, {}, {}, false},
    {L"v.exe /s /pacote=2", true, 1, {}, false},
    {L"v.exe /S /PACOTE=3 /D=C:\\Jogos\\Valdera QX", true, 2, L"C:\\Jogos\\Valdera QX", false},
    {L"v.exe /PACOTE=1 /d=D:\\  jogo  com  espaços \t ", false, 0, L"D:\\  jogo  com  espaços", false},
    {L"v.exe /D=C:\\Jogos /S", false, {}, L"C:\\Jogos /S", false}, // the rest of the line is the folder
    {L"v.exe /D=\\\\servidor\\jogos\\Valdera", false, {}, L"\\\\servidor\\jogos\\Valdera", false},
    {L"v.exe /D=C:/Jogos/Valdera", false, {}, L"C:/Jogos/Valdera", false},
    // Quoted as a program quotes one argument holding blanks.
    {L"v.exe /S \"/D=C:\\Jogos\\Valdera QX\"", true, {}, L"C:\\Jogos\\Valdera QX", false},
    {L"v.exe /S /D=\"C:\\Jogos\\Valdera QX\"", true, {}, L"C:\\Jogos\\Valdera QX", false},
    {L"v.exe \"/PACOTE=2\"", false, 1, {}, false},
    // Malformed switches of ours.
    {L"v.exe /PACOTE=4", false, {}, {}, true},
    {L"v.exe /S /PACOTE=0", true, {}, {}, true},
    {L"v.exe /PACOTE=", false, {}, {}, true},
    {L"v.exe /PACOTE=12", false, {}, {}, true},
    {L"v.exe /PACOTE", false, {}, {}, true},
    {L"v.exe /S=1", true, {}, {}, true},
    {L"v.exe /D", false, {}, {}, true},
    {L"v.exe /S /D=", true, {}, {}, true},
    {L"v.exe /D=   ", false, {}, {}, true},
    {L"v.exe /D=Jogos\\Valdera", false, {}, {}, true},
    {L"v.exe /D=C:Jogos", false, {}, {}, true},
    {L"v.exe /D=\\Jogos", false, {}, {}, true},
    {L"v.exe /D=\\\\?\\C:\\Jogos", false, {}, {}, true},
    {L"v.exe /D=C:\\Jo|gos", false, {}, {}, true},
    {L"v.exe /D=C:\\Jogos\\a:b", false, {}, {}, true},
    // A malformed switch still says whether the run is unattended, so that nothing shows then.
    {L"v.exe /PACOTE=9 /S", true, {}, {}, true},
};

TEST(CommandLine, SwitchesOfOursAndNothingElse) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::wstring(c.line));
        const CommandLine parsed = ParseCommandLine(c.line);
        EXPECT_EQ(parsed.unattended, c.unattended);
        EXPECT_EQ(!parsed.problem.empty(), c.malformed);
        if (c.malformed) continue;
        EXPECT_EQ(parsed.package, c.package);
        EXPECT_EQ(parsed.folder, c.folder);
    }
}

} // namespace
