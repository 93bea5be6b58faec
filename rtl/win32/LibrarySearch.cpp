// Library search restricted to the system folder.
#include "rtl/win32/LibrarySearch.h"

#include <string>

#include "rtl/win32/WinApi.h"

namespace {

// Libraries that the common controls pull in as dependencies of their own. A loader that
// still looked beside the program for such a dependency (Wine does for this one, restriction
// or not) finds it already in the process.
const wchar_t* const kLateDependencies[] = {L"msimg32.dll"};

using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32

// Loads a library of the system folder by its full path; nothing when it is not there. With
// the restriction in place its own dependencies come from the system folder; without it they
// are looked for beside it (in the system folder) first.
void LoadSystemLibrary(const wchar_t* name, bool restricted) {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    std::wstring path(folder, length);
    path += L'\\';
    path += name;
    LoadLibraryExW(path.c_str(), nullptr, restricted ? 0 : LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace

// Never fails: without the restriction call the current directory is taken out of the search.
void RestrictLibrarySearch() {
    SetDefaultDllDirectoriesFunction setDefaultDirectories = nullptr;
    if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
        setDefaultDirectories = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
    }
    const bool restricted = setDefaultDirectories && setDefaultDirectories(kSearchSystem32);
    if (!restricted) SetDllDirectoryW(L"");
    for (const wchar_t* name : kLateDependencies) LoadSystemLibrary(name, restricted);
}
