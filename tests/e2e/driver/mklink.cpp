// Creates a real shell shortcut (.lnk) through IShellLinkA, so tests can lay out Start-menu
// entries the way an installed product would have them.
#include "rtl/win32/Handles.h"
#include "rtl/win32/WinApi.h"

#include <shlobj.h>

#include <cstdio>
#include <string>

namespace {

using IdList = ScopedCoTaskMemory<ITEMIDLIST>;

// The argument in the ANSI code page, as the product's own strings are; false when a character
// has no representation there.
bool ToAnsi(const wchar_t* wide, std::string& out) {
    BOOL lossy = FALSE;
    int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, nullptr, 0, nullptr, &lossy);
    if (size <= 0 || lossy) return false;
    out.assign(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, out.data(), size, nullptr, nullptr);
    out.pop_back();
    return true;
}

// The identifier list that the desktop folder makes of a name.
HRESULT ParseShellName(const wchar_t* name, IdList& out) {
    ComPtr<IShellFolder> desktop;
    HRESULT hr = SHGetDesktopFolder(desktop.Put());
    if (FAILED(hr)) return hr;
    std::wstring text = name;
    return desktop->ParseDisplayName(nullptr, nullptr, text.data(), nullptr, out.Put(), nullptr);
}

int FailWith(const char* what, HRESULT result) {
    fprintf(stderr, "mklink: %s failed (0x%08lx)\n", what, static_cast<unsigned long>(result));
    return 1;
}

}  // namespace

// mklink <shortcut.lnk> <target> [working directory] [arguments]: Windows paths; a target that
// begins with "::" names a shell namespace item ("::{CLSID}") instead of a file.
int wmain(int argc, wchar_t** argv) {
    if (argc < 3 || argc > 5) {
        fprintf(stderr, "usage: mklink <shortcut.lnk> <target> [working directory] [arguments]\n");
        return 2;
    }
    std::string texts[4];
    for (int i = 1; i < argc; ++i) {
        if (!ToAnsi(argv[i], texts[i - 1])) {
            fprintf(stderr, "mklink: argument %d has characters outside the ANSI code page\n", i);
            return 2;
        }
    }
    std::wstring shortcut = argv[1];

    const ComApartment com;
    if (!com.Initialized()) return FailWith("CoInitialize", com.Result());
    ComPtr<IShellLinkA> link;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.PutVoid());
    if (FAILED(hr)) return FailWith("CoCreateInstance(ShellLink)", hr);
    if (texts[1].rfind("::", 0) == 0) {
        // A shell namespace item such as "::{CLSID}": the shortcut holds only its identifier
        // list, with no file-system path (Wine's SetPath would keep the text as a path).
        IdList item;
        if (FAILED(hr = ParseShellName(argv[2], item))) return FailWith("IShellFolder::ParseDisplayName", hr);
        if (FAILED(hr = link->SetIDList(item.Get()))) return FailWith("IShellLinkA::SetIDList", hr);
    } else if (FAILED(hr = link->SetPath(texts[1].c_str()))) {
        return FailWith("IShellLinkA::SetPath", hr);
    }
    if (!texts[2].empty() && FAILED(hr = link->SetWorkingDirectory(texts[2].c_str()))) {
        return FailWith("IShellLinkA::SetWorkingDirectory", hr);
    }
    if (!texts[3].empty() && FAILED(hr = link->SetArguments(texts[3].c_str()))) {
        return FailWith("IShellLinkA::SetArguments", hr);
    }

    ComPtr<IPersistFile> file;
    if (FAILED(hr = link->QueryInterface(IID_IPersistFile, file.PutVoid()))) {
        return FailWith("QueryInterface(IPersistFile)", hr);
    }
    if (FAILED(hr = file->Save(shortcut.c_str(), TRUE))) return FailWith("IPersistFile::Save", hr);
    return 0;
}
