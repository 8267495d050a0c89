// The installer's command line: nothing, for the window as it always was, or the unattended install
//
//   valdera-installer.exe /S [/PACOTE=1|2|3] [/D=pasta]
//
// /S installs with no window and no message; /PACOTE chooses the package (in the markers' order), /D= the
// install folder. The switches are ours in any case of letters; /D= takes the rest of the line, blanks
// included, as installers have long done, so it comes last. Any other word is left alone, as the program
// has always left its command line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct CommandLine {
    bool unattended = false;            // /S
    std::optional<std::size_t> package; // /PACOTE=N: index N - 1 of kPackageNames
    std::optional<std::wstring> folder; // /D=
    // Empty, or what is wrong with a switch of ours (in Portuguese, for the usage message and the log).
    std::wstring problem;
};

// Reads the whole command line as GetCommandLineW gives it, the program's own path first.
CommandLine ParseCommandLine(std::wstring_view line);
