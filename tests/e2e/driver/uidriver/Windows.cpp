// Reading the windows of the program under test.
#include "Windows.h"

#include <cstdint>
#include <cstring>

#include "Errors.h"

namespace uidriver {

namespace {

// The handle-sized value is cut to its low 32 bits as unsigned before widening, so a style with
// the high bit set is written as a positive number: 0x80000000 comes out as 2147483648, not as a
// negative one.
long long WindowLong(HWND hwnd, int index) {
    return static_cast<long long>(static_cast<uint32_t>(GetWindowLongPtrW(hwnd, index)));
}

// GetClientRect always starts at 0,0, and MapWindowPoints with a count of 2 treats the RECT as its
// two corner POINTs, so both corners move into screen coordinates.
RECT ClientRectOnScreen(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    MapWindowPoints(hwnd, HWND_DESKTOP, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

}  // namespace

// Asks for the text twice, through the wide and then the ANSI form of the messages, each with a
// timeout. SMTO_ABORTIFHUNG keeps a hung window from stalling the driver, and the first failed
// send returns with ok still false and both strings empty.
WindowText ReadText(HWND hwnd) {
    WindowText text;
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &length)) return text;
    // WM_GETTEXT takes the buffer size including the terminating null, hence the extra character.
    std::wstring wide(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, wide.size(), reinterpret_cast<LPARAM>(wide.data()), SMTO_ABORTIFHUNG,
                             kMessageTimeoutMs, &copied)) {
        return text;
    }
    // The window may copy fewer characters than it first reported, so the string is cut at the
    // first null.
    wide.resize(wcsnlen(wide.c_str(), wide.size()));
    // The length is asked again here because the ANSI count can differ from the wide one.
    if (!SendMessageTimeoutA(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &length)) return text;
    std::string ansi(length * 2 + 2, '\0');  // the length may count characters, not bytes
    if (!SendMessageTimeoutA(hwnd, WM_GETTEXT, ansi.size(), reinterpret_cast<LPARAM>(ansi.data()), SMTO_ABORTIFHUNG,
                             kMessageTimeoutMs, &copied)) {
        return text;
    }
    // ok is set only after all four sends have succeeded, so a window that answers the wide side
    // but not the ANSI side still reads as not answering.
    ansi.resize(strnlen(ansi.c_str(), ansi.size()));
    text.ok = true;
    text.utf8 = ToUtf8(wide);
    text.ansi = ansi;
    return text;
}

JsonObject& AddText(JsonObject& json, HWND hwnd) {
    WindowText text = ReadText(hwnd);
    // Null rather than empty strings, so a window that did not answer can be told apart from one
    // whose text is empty.
    if (!text.ok) return json.Raw("text", "null").Raw("text_a", "null");
    // The ANSI side goes out as hex so that its exact bytes in the window's code page reach the
    // caller without any conversion.
    return json.Str("text", text.utf8).Str("text_a", HexBytes(text.ansi));
}

std::string ClassName(HWND hwnd) {
    wchar_t buffer[256] = {};
    // GetClassNameW truncates a longer name to fit the 256-character buffer.
    GetClassNameW(hwnd, buffer, 256);
    return ToUtf8(buffer);
}

std::string TopLevelJson(HWND hwnd) {
    RECT window{};
    // GetWindowRect already gives screen coordinates, so only the client rectangle needs mapping.
    GetWindowRect(hwnd, &window);
    JsonObject json;
    json.Handle("hwnd", hwnd).Str("class", ClassName(hwnd));
    // The text fields go in between class and rect, keeping the order listed for this JSON in the
    // header.
    AddText(json, hwnd);
    return json.Raw("rect", RectJson(window))
        .Raw("client", RectJson(ClientRectOnScreen(hwnd)))
        .Flag("visible", IsWindowVisible(hwnd))
        .Flag("enabled", IsWindowEnabled(hwnd))
        .Num("style", WindowLong(hwnd, GWL_STYLE))
        .Num("exstyle", WindowLong(hwnd, GWL_EXSTYLE))
        .Handle("owner", GetWindow(hwnd, GW_OWNER))
        .Done();
}

std::string ControlJson(HWND top, HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    // Screen coordinates are mapped into top's client area, the coordinates that WindowAt and
    // PointParam take.
    MapWindowPoints(HWND_DESKTOP, top, reinterpret_cast<POINT*>(&r), 2);
    JsonObject json;
    json.Handle("hwnd", control).Num("id", GetDlgCtrlID(control)).Str("class", ClassName(control));
    AddText(json, control);
    return json.Raw("rect", RectJson(r))
        .Flag("enabled", IsWindowEnabled(control))
        .Flag("visible", IsWindowVisible(control))
        .Num("style", WindowLong(control, GWL_STYLE))
        .Num("exstyle", WindowLong(control, GWL_EXSTYLE))
        .Handle("parent", GetParent(control))
        .Done();
}

void CollectChildren(HWND parent, std::vector<HWND>& out) {
    // GW_CHILD gives the first child and GW_HWNDNEXT the next sibling; recursing before moving to
    // the sibling gives a depth-first preorder. The size test runs before every push at every
    // depth, so the list never holds more than 4096 handles.
    for (HWND child = GetWindow(parent, GW_CHILD); child && out.size() < 4096; child = GetWindow(child, GW_HWNDNEXT)) {
        out.push_back(child);
        CollectChildren(child, out);
    }
}

HWND FindControl(HWND top, int id) {
    std::vector<HWND> children;
    CollectChildren(top, children);
    for (HWND child : children) {
        // Control ids need only be unique among siblings, so when ids repeat, the first match in
        // depth-first order wins.
        if (GetDlgCtrlID(child) == id) return child;
    }
    Fail("no control with id " + std::to_string(id));
}

HWND FindChildOfClass(HWND top, const char* cls) {
    std::vector<HWND> children;
    CollectChildren(top, children);
    for (HWND child : children) {
        // An exact, case-sensitive comparison with the UTF-8 class name.
        if (ClassName(child) == cls) return child;
    }
    Fail(std::string("no ") + cls + " in this window");
}

HWND WindowAt(HWND top, POINT clientPoint) {
    HWND current = top;
    POINT pt = clientPoint;
    for (;;) {
        // ChildWindowFromPointEx looks only at direct children, so the loop descends one level
        // each time, skipping hidden and transparent children.
        HWND child = ChildWindowFromPointEx(current, pt, CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT);
        // Null means the point lies outside current; getting current back means no child holds it.
        // Either way the search ends at current.
        if (!child || child == current) return current;
        // The point moves into the child's client coordinates before the next level is searched.
        MapWindowPoints(current, child, &pt, 1);
        current = child;
    }
}

void RequireClickable(HWND hwnd, const std::string& what) {
    if (!IsWindowVisible(hwnd)) Fail(what + " is hidden");
    if (!IsWindowEnabled(hwnd)) Fail(what + " is disabled");
    HWND top = GetAncestor(hwnd, GA_ROOT);
    // A window that is its own root has already passed the enabled test above.
    if (top != hwnd && !IsWindowEnabled(top)) Fail(what + " is in a disabled window (is a modal box open?)");
}

LPARAM PointParam(long long x, long long y) {
    // Each coordinate is cast to short and then to WORD, so a negative value keeps its 16-bit
    // two's complement form: x = -5 becomes 0xFFFB, which reads back as -5. Values outside the
    // 16-bit range wrap.
    return MAKELPARAM(static_cast<WORD>(static_cast<short>(x)), static_cast<WORD>(static_cast<short>(y)));
}

}  // namespace uidriver
