// The shell tasks of the install locator on Windows: special folders, environment expansion and
// shell links through the shell and COM, UTF-8 text, Wine. Every COM pointer,
// identifier list and handle has an owner that gives it back; a COM result counts as success
// only when it is exactly S_OK.
#include "rtl/Shell.h"
#include "rtl/win32/Handles.h"
#include "rtl/win32/WinApi.h"

#include <shlobj.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace os {

namespace {

static_assert(sizeof(FindData) == sizeof(WIN32_FIND_DATAA));
static_assert(offsetof(FindData, fileName) == offsetof(WIN32_FIND_DATAA, cFileName));
static_assert(offsetof(FindData, alternateFileName) == offsetof(WIN32_FIND_DATAA, cAlternateFileName));

// The text of a buffer up to its terminator, never past its end.
std::string BufferText(const char* buffer, std::size_t size) {
    return std::string(buffer, std::find(buffer, buffer + size, '\0'));
}

}  // namespace

// False unless every step reports S_OK and the item has a file-system path.
bool SpecialFolderPath(int csidl, std::string& path) {
    ScopedCoTaskMemory<ITEMIDLIST> list;
    if (SHGetSpecialFolderLocation(GetDesktopWindow(), csidl, list.Put()) != S_OK || !list) return false;
    char buffer[MAX_PATH] = {};
    if (!SHGetPathFromIDListA(list.Get(), buffer)) return false;
    path = BufferText(buffer, sizeof buffer);
    return true;
}

// False when ExpandEnvironmentStringsA reports 0, or the expansion still does not fit the
// buffer of the size it asked for (the environment changed between the calls).
bool ExpandEnvironmentText(const std::string& text, std::string& expanded) {
    std::vector<char> buffer(MAX_PATH);
    DWORD size = static_cast<DWORD>(buffer.size());
    DWORD n = ExpandEnvironmentStringsA(text.c_str(), buffer.data(), size);
    if (n > size) {
        buffer.assign(static_cast<std::size_t>(n) + 1, '\0');
        size = n + 1;
        n = ExpandEnvironmentStringsA(text.c_str(), buffer.data(), size);
    }
    if (n == 0 || n > size) return false;
    expanded = BufferText(buffer.data(), buffer.size());
    return true;
}

// False on any result but S_OK from creating, querying, loading or asking for the path, for a
// path too long for the 260 wide characters of the load, and for an empty or unterminated
// target. COM is uninitialised only when its initialisation succeeded.
bool ReadShellLink(const std::string& shortcutPath, ShortcutTarget& target) {
    const ComApartment com;
    ComPtr<IShellLinkA> link;
    if (CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.PutVoid()) != S_OK ||
        !link) {
        return false;
    }
    wchar_t wide[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, shortcutPath.c_str(), -1, wide, MAX_PATH) <= 0) return false;
    ComPtr<IPersistFile> persist;
    if (link->QueryInterface(IID_IPersistFile, persist.PutVoid()) != S_OK || !persist) return false;
    if (persist->Load(wide, STGM_READ) != S_OK) return false;
    char path[MAX_PATH] = {};
    WIN32_FIND_DATAA data{};
    if (link->GetPath(path, MAX_PATH, &data, SLGP_UNCPRIORITY) != S_OK) return false;
    const std::string text = BufferText(path, sizeof path);
    if (text.empty() || text.size() == sizeof path) return false;
    target.path = text;
    std::memcpy(&target.findData, &data, sizeof data);
    return true;
}

// False for invalid UTF-8 and for a character without a form in the ANSI code page.
bool Utf8ToAnsi(const std::string& utf8, std::string& ansi) {
    if (utf8.empty()) {
        ansi.clear();
        return true;
    }
    const int length = static_cast<int>(utf8.size());
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
    if (n <= 0) return false;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, wide.data(), n);
    BOOL lossy = FALSE;
    const int m = WideCharToMultiByte(CP_ACP, 0, wide.data(), n, nullptr, 0, nullptr, &lossy);
    if (m <= 0 || lossy) return false;
    std::string out(static_cast<std::size_t>(m), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), n, out.data(), m, nullptr, &lossy);
    if (lossy) return false;
    ansi = std::move(out);
    return true;
}

// Wine's ntdll exports wine_get_version; Windows' does not.
bool RunningUnderWine() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace os
