// Reading the windows of the program under test: texts, classes, places, descendants.
#pragma once

#include "rtl/win32/WinApi.h"

#include <string>
#include <vector>

#include "Json.h"

namespace uidriver {

struct WindowText {
    bool ok = false;
    std::string utf8;
    std::string ansi;
};

// Both sides of WM_GETTEXT; a window that does not answer in time gives ok == false.
WindowText ReadText(HWND hwnd);
// Adds "text" (UTF-8) and "text_a" (hex of the ANSI bytes), null when the window did not answer.
JsonObject& AddText(JsonObject& json, HWND hwnd);
std::string ClassName(HWND hwnd);

// hwnd class text text_a rect client (screen) visible enabled style exstyle owner
std::string TopLevelJson(HWND hwnd);
// hwnd id class text text_a rect (in top's client area) enabled visible style exstyle parent
std::string ControlJson(HWND top, HWND control);

// Descendants of a window, depth first, each level in z order (which is the dialog tab order).
void CollectChildren(HWND parent, std::vector<HWND>& out);
// The descendant with that control id, or with that class; fails the command when there is none.
HWND FindControl(HWND top, int id);
HWND FindChildOfClass(HWND top, const char* cls);
// The visible child (at any depth) that lies at a client point of top, or top itself.
HWND WindowAt(HWND top, POINT clientPoint);

// Posted input skips the check by which the system keeps a user's clicks from a disabled
// window (a main window under a modal box, say), so the driver makes that check itself.
void RequireClickable(HWND hwnd, const std::string& what);

// The LPARAM of a mouse message at a client point.
LPARAM PointParam(long long x, long long y);

}  // namespace uidriver
