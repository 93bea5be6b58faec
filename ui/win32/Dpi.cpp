// The screen's DPI, through the functions of newer systems where they exist.
#include "ui/win32/Dpi.h"

#include "rtl/win32/Handles.h"

namespace ui_backend {

namespace {

// Stores the export's address in the caller's pointer, null when user32 lacks it; each caller
// tests the pointer before calling.
template <class Function>
void Resolve(HMODULE library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

}  // namespace

const DpiFunctions& Dpi() {
    // Resolved once, on the first call, and shared by every later one; when user32 is not loaded,
    // all three stay null.
    static const DpiFunctions functions = [] {
        DpiFunctions f;
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        if (!user32) return f;
        Resolve(user32, "GetDpiForWindow", f.dpiForWindow);
        Resolve(user32, "GetDpiForSystem", f.dpiForSystem);
        Resolve(user32, "AdjustWindowRectExForDpi", f.adjustForDpi);
        return f;
    }();
    return functions;
}

int SystemDpi() {
    if (Dpi().dpiForSystem) return static_cast<int>(Dpi().dpiForSystem());
    // Without the newer function, the screen DC's vertical pixels per inch; 96 when no DC is got
    // or it reports 0.
    const ScopedWindowDc screen = GetWindowDc(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen.Get().dc, LOGPIXELSY) : 0;
    return dpi > 0 ? dpi : kLayoutDpi;
}

int WindowDpi(HWND hwnd) {
    // A 0 from the window query, or no such function, falls back to the system DPI.
    const int dpi = Dpi().dpiForWindow ? static_cast<int>(Dpi().dpiForWindow(hwnd)) : 0;
    return dpi > 0 ? dpi : SystemDpi();
}

}  // namespace ui_backend
