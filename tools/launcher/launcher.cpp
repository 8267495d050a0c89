// Stands in for the game's launcher in demos and tests: records that it ran, with its command
// line and current folder, in "Jogar-ran.txt" beside itself, and exits.
#include "base/text.h"
#include "base/win32_owners.h"

#include <windows.h>

#include <string>

namespace {

std::wstring CurrentFolder() {
    std::wstring folder(GetCurrentDirectoryW(0, nullptr), L'\0');
    folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
    return folder;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const std::string record = Utf8(GetCommandLineW()) + "\n" + Utf8(CurrentFolder()) + "\n";
    const UniqueHandle file(CreateFileW((ExtractFilePath(ProgramPath()) + L"Jogar-ran.txt").c_str(),
                                        GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                        nullptr));
    if (!file.Valid()) return 1;
    DWORD written = 0;
    const BOOL ok =
        WriteFile(file.Get(), record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
    return ok && written == record.size() ? 0 : 1;
}
