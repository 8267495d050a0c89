#include "base/library_search.h"

#include <string>

namespace {

// kernel32's, looked up: Vista and Windows 7 without the update do not have it.
using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);

std::wstring SystemFolder() {
    std::wstring folder(MAX_PATH, L'\0');
    for (;;) {
        const UINT length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
        if (length == 0) return {};
        if (length < folder.size()) {
            folder.resize(length);
            return folder;
        }
        folder.resize(length);
    }
}

bool RedirectedByManifest(const std::wstring& name) {
    ACTCTX_SECTION_KEYED_DATA data{};
    data.cbSize = sizeof data;
    return FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, name.c_str(),
                                    &data) != FALSE;
}

} // namespace

void LimitLibrarySearchToSystem() {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (setDefault != nullptr && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
    // The program's own folder stays in the search there: the loads of this program go through
    // LoadSystemLibrary, which names the system folder.
    SetDllDirectoryW(L"");
}

HMODULE LoadSystemLibrary(std::wstring_view name) {
    const std::wstring text(name);
    if (RedirectedByManifest(text)) return LoadLibraryW(text.c_str());
    const std::wstring folder = SystemFolder();
    if (folder.empty()) return nullptr;
    const std::wstring path = folder + L"\\" + text;
    // Its own dependencies are looked for in its folder, the system folder, first.
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}
