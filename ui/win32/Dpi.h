// The screen's DPI, and the layout's sizes (pixels at 96 DPI) scaled to it.
#pragma once

#include "rtl/win32/WinApi.h"

namespace ui_backend {

// The DPI at which the layout gives its sizes.
inline constexpr int kLayoutDpi = 96;
// Messages of newer systems (Windows 8.1 and 10), missing from older headers.
inline constexpr UINT kDpiChanged = 0x02E0, kGetDpiScaledSize = 0x02E4;

// A layout size at a DPI, rounded as MulDiv rounds (halves away from zero).
inline int Scaled(int value, int dpi) { return dpi == kLayoutDpi ? value : MulDiv(value, dpi, kLayoutDpi); }

// The DPI functions of newer systems, resolved at run time: the installer also runs where
// user32 lacks them, and imports nothing that an old system does not have.
struct DpiFunctions {
    UINT(WINAPI* dpiForWindow)(HWND) = nullptr;                             // Windows 10 1607
    UINT(WINAPI* dpiForSystem)() = nullptr;                                 // Windows 10 1607
    BOOL(WINAPI* adjustForDpi)(RECT*, DWORD, BOOL, DWORD, UINT) = nullptr;  // Windows 10 1607
};
const DpiFunctions& Dpi();

// The screen's DPI as the process sees it: the system DPI (the primary screen's at log-on),
// 96 where the system scales the process as a bitmap.
int SystemDpi();
// The DPI of the screen that a window is on; the system DPI where the system knows no other.
int WindowDpi(HWND hwnd);

}  // namespace ui_backend
