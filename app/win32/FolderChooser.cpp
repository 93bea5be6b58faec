// The shell's folder chooser: the dialog, its callback, and identifier lists made from paths.
#include "app/FolderChooser.h"

#include "rtl/win32/Handles.h"
#include "rtl/win32/Text.h"
#include "rtl/win32/WinApi.h"

#include <shlobj.h>

namespace {

using IdList = ScopedCoTaskMemory<ITEMIDLIST>;

// The identifier list of a path as the desktop folder parses it; none when it cannot.
IdList PathToIdList(const char* path) {
    ComPtr<IShellFolder> desktop;
    if (FAILED(SHGetDesktopFolder(desktop.Put())) || !desktop) return IdList();
    wchar_t wide[MAX_PATH];
    // A path that does not fit the buffer is not parsed at all.
    if (MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, path, -1, wide, MAX_PATH) == 0) return IdList();
    ULONG eaten = 0, attributes = 0;
    IdList list;
    if (FAILED(desktop->ParseDisplayName(nullptr, nullptr, wide, &eaten, list.Put(), &attributes))) list.Reset();
    return list;
}

// Preselects the initial folder when the dialog has been created; always 0.
int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM, LPARAM data) {
    if (message != BFFM_INITIALIZED) return 0;
    const IdList list = PathToIdList(reinterpret_cast<const char*>(data));
    if (list) SendMessageW(window, BFFM_SETSELECTIONW, FALSE, reinterpret_cast<LPARAM>(list.Get()));
    return 0;
}

}  // namespace

// The prompt is the product's text and goes to the wide dialog converted from code page 932, so
// that it reads right under any ANSI code page; the chosen path comes back in the ANSI code
// page, as the edit box and the file calls take it.
std::string BrowseForFolder(void* owner, const char* rootPath, const char* title, const char* initialPath) {
    const IdList root = rootPath ? PathToIdList(rootPath) : IdList();
    const std::wstring prompt = WideText(title, kProductCodePage);
    BROWSEINFOW info{};
    info.hwndOwner = static_cast<HWND>(owner);
    info.pidlRoot = root.Get();
    info.pszDisplayName = nullptr;
    info.lpszTitle = prompt.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    info.lpfn = BrowseCallback;
    info.lParam = reinterpret_cast<LPARAM>(initialPath);
    info.iImage = 0;
    // The chosen folder's list is the caller's to free.
    const IdList chosen(SHBrowseForFolderW(&info));
    wchar_t buffer[MAX_PATH] = {};
    if (chosen && SHGetPathFromIDListW(chosen.Get(), buffer) == TRUE) return AnsiText(buffer);
    return std::string();
}
