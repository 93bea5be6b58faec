// The shell's folder chooser: the dialog, its callback, and identifier lists made from paths.
#include "app/FolderChooser.h"

#include "rtl/Shell.h"
#include "rtl/win32/Handles.h"
#include "rtl/win32/Text.h"
#include "rtl/win32/WinApi.h"

#include <shlobj.h>

#include <cwctype>
#include <optional>
#include <string>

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

// What the dialog needs from BrowseForFolder for as long as it is open: the folder to preselect
// and, when the dialog has a text field, the window procedure that its own one wraps, whether the
// tree's selection is a folder that OK may take, and the folder typed into the field.
struct ChooserState {
    const char* initialPath;
    bool typing;
    WNDPROC shellProcedure = nullptr;
    bool treeChoosesFolder = false;
    std::string typed;
};

const wchar_t kStateProperty[] = L"velkinPatch.ChooserState";

// The typed text as a folder path when it is an absolute path (a drive or a UNC share) of an
// existing folder, in the ANSI code page, with at most one trailing backslash; false otherwise.
bool TypedFolder(const std::wstring& text, std::string& folder) {
    const bool drive = text.size() >= 3 && iswalpha(text[0]) && text[1] == L':' && text[2] == L'\\';
    const bool share = text.size() > 2 && text[0] == L'\\' && text[1] == L'\\';
    if (!drive && !share) return false;
    const DWORD attributes = GetFileAttributesW(text.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    bool lossy = false;
    std::string ansi = AnsiText(text.c_str(), &lossy);
    if (lossy || ansi.empty()) return false;
    while (ansi.size() > 3 && ansi.compare(ansi.size() - 2, 2, "\\\\") == 0) ansi.pop_back();
    folder = std::move(ansi);
    return true;
}

// The text of the dialog's field.
std::wstring FieldText(HWND dialog) {
    wchar_t text[MAX_PATH * 2] = {};
    if (HWND field = FindWindowExW(dialog, nullptr, L"Edit", nullptr)) GetWindowTextW(field, text, MAX_PATH * 2);
    return text;
}

// Wraps the dialog's own procedure while it has a text field: OK with a typed absolute path takes
// that folder (the tree does not show hidden ones); a typed absolute path that names no folder
// keeps the dialog open with a beep; anything else goes on as the shell has it. A typed folder
// that exists makes OK available even when the tree selects nothing (the game was not found, so
// nothing was preselected); text that names no folder leaves OK as the tree has it.
LRESULT CALLBACK ChooserProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = static_cast<ChooserState*>(GetPropW(window, kStateProperty));
    if (!state) return DefWindowProcW(window, message, wParam, lParam);
    const WNDPROC shell = state->shellProcedure;
    if (message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE) {
        const LRESULT result = CallWindowProcW(shell, window, message, wParam, lParam);
        std::string folder;
        const bool typedFolder = TypedFolder(FieldText(window), folder);
        EnableWindow(GetDlgItem(window, IDOK), typedFolder || state->treeChoosesFolder);
        return result;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
        const std::wstring typed = FieldText(window);
        state->typed.clear();  // only what the field holds at this OK counts
        const bool absolute = (typed.size() >= 2 && typed[1] == L':') || typed.rfind(L"\\\\", 0) == 0;
        if (absolute && !TypedFolder(typed, state->typed)) {
            MessageBeep(MB_ICONWARNING);
            return 0;
        }
    }
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(shell));
        RemovePropW(window, kStateProperty);
    }
    return CallWindowProcW(shell, window, message, wParam, lParam);
}

// Preselects the initial folder when the dialog has been created, and wraps the dialog's
// procedure when it has a text field; follows whether the tree's selection is a folder of the
// file system (only such a one may be chosen); always 0.
int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM parameter, LPARAM data) {
    auto* state = reinterpret_cast<ChooserState*>(data);
    if (message == BFFM_SELCHANGED) {
        wchar_t path[MAX_PATH] = {};
        const auto* selected = reinterpret_cast<LPCITEMIDLIST>(parameter);
        state->treeChoosesFolder = selected != nullptr && SHGetPathFromIDListW(selected, path) == TRUE;
        return 0;
    }
    if (message != BFFM_INITIALIZED) return 0;
    const IdList list = PathToIdList(state->initialPath);
    if (list) SendMessageW(window, BFFM_SETSELECTIONW, FALSE, reinterpret_cast<LPARAM>(list.Get()));
    if (state->typing && SetPropW(window, kStateProperty, state)) {
        state->shellProcedure = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ChooserProcedure)));
        if (!state->shellProcedure) RemovePropW(window, kStateProperty);
    }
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
    // Under Wine (Linux, the Steam Deck) the tree hides every name that starts with a dot, where
    // Steam's libraries live: a field in which a path can be typed reaches them. Wine's dialog
    // has the field only in its newer style, which needs COM on the thread; no folder is made.
    const bool underWine = os::RunningUnderWine();
    std::optional<ComApartment> com;
    if (underWine) com.emplace();
    info.ulFlags = BIF_RETURNONLYFSDIRS | (underWine ? BIF_NEWDIALOGSTYLE | BIF_EDITBOX | BIF_NONEWFOLDERBUTTON : 0);
    info.lpfn = BrowseCallback;
    ChooserState state{initialPath, underWine, nullptr, false, std::string()};
    info.lParam = reinterpret_cast<LPARAM>(&state);
    info.iImage = 0;
    // The chosen folder's list is the caller's to free.
    const IdList chosen(SHBrowseForFolderW(&info));
    wchar_t buffer[MAX_PATH] = {};
    // A typed folder is the choice even when the tree selects nothing.
    if (!state.typed.empty()) return state.typed;
    if (chosen && SHGetPathFromIDListW(chosen.Get(), buffer) == TRUE) return AnsiText(buffer);
    return std::string();
}
