// file_probe LIST FOLDER: what the system itself needs to create a package's files. A plain loop, none of
// the installer's code: LIST holds one "SIZE PATH" line per file (PATH relative, "\" separated, UTF-8);
// each file is created under FOLDER with its folders made as it goes, SIZE bytes written in 1 MiB pieces,
// its times set and closed. Prints "files=N seconds=S", S from the first folder to the last close, so
// that Wine's own start is not counted. Exit code 0 when every file was made.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

std::wstring Wide(const std::string& utf8) {
    std::wstring out(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(),
                                                             static_cast<int>(utf8.size()), nullptr, 0)),
                     L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(),
                        static_cast<int>(out.size()));
    return out;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fputs("usage: file_probe LIST FOLDER\n", stderr);
        return 2;
    }
    std::ifstream list(argv[1]);
    const std::wstring root = argv[2];
    const auto start = std::chrono::steady_clock::now();
    long long files = 0;
    CreateDirectoryW(root.c_str(), nullptr);
    std::set<std::wstring> made;
    const std::vector<char> piece(1 << 20, 'x');
    FILETIME stamp{};
    SYSTEMTIME time{2021, 6, 2, 15, 10, 30, 0, 0};
    SystemTimeToFileTime(&time, &stamp);
    long long size = 0;
    std::string name;
    while (list >> size && std::getline(list >> std::ws, name)) {
        const std::wstring path = root + L"\\" + Wide(name);
        for (size_t at = path.find(L'\\', root.size() + 1); at != std::wstring::npos;
             at = path.find(L'\\', at + 1)) {
            const std::wstring folder = path.substr(0, at);
            if (made.insert(folder).second) CreateDirectoryW(folder.c_str(), nullptr);
        }
        // Every name is new in the round's fresh folder, so it is created as new, as the installer creates
        // it: creating to replace (CREATE_ALWAYS) took 1.3 to 2 times as long for the same files under this
        // Wine, a ceiling slower than what the system can do.
        const HANDLE file =
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 1;
        for (long long left = size; left > 0;) {
            const DWORD count =
                static_cast<DWORD>(left < static_cast<long long>(piece.size()) ? left : piece.size());
            DWORD written = 0;
            if (!WriteFile(file, piece.data(), count, &written, nullptr)) return 1;
            left -= written;
        }
        SetFileTime(file, &stamp, nullptr, &stamp);
        CloseHandle(file);
        ++files;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("files=%lld seconds=%.3f\n", files, elapsed.count());
    return 0;
}
