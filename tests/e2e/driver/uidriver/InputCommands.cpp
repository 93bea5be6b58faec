// The driver's commands that act as a user would: buttons, clicks, keys, the pointer, the screen.
#include "rtl/win32/Handles.h"
#include "rtl/win32/WinApi.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <vector>

#include "Commands.h"
#include "Errors.h"
#include "Json.h"
#include "Windows.h"

namespace uidriver {

namespace {

// Shares this thread's input state with a thread of the target, so GetCursor reads the target's
// cursor; the attachment ends with the holder.
struct InputAttachmentTraits {
    using Handle = DWORD;  // the target's thread
    static Handle Invalid() noexcept { return 0; }
    static bool Close(Handle thread) noexcept { return AttachThreadInput(GetCurrentThreadId(), thread, FALSE) != 0; }
};
using InputAttachment = ScopedHandle<InputAttachmentTraits>;

InputAttachment AttachInput(DWORD thread) {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // this thread needs a message queue
    if (!AttachThreadInput(GetCurrentThreadId(), thread, TRUE)) Fail(LastErrorText("AttachThreadInput"));
    return InputAttachment(thread);
}

WORD VirtualKey(const std::string& token) {
    static const std::map<std::string, WORD> names = {
        {"VK_RETURN", VK_RETURN}, {"VK_ESCAPE", VK_ESCAPE}, {"VK_TAB", VK_TAB},
        {"VK_SPACE", VK_SPACE},   {"VK_F4", VK_F4},         {"VK_LEFT", VK_LEFT},
        {"VK_RIGHT", VK_RIGHT},   {"VK_UP", VK_UP},         {"VK_DOWN", VK_DOWN},
    };
    auto named = names.find(token);
    if (named != names.end()) return named->second;
    if (token.size() == 1 && isalnum(static_cast<unsigned char>(token[0]))) {
        return static_cast<WORD>(toupper(static_cast<unsigned char>(token[0])));
    }
    long long code = std::stoll(token, nullptr, 0);
    if (code <= 0 || code > 0xFE) Fail("not a virtual key: " + token);
    return static_cast<WORD>(code);
}

}  // namespace

std::string CmdPress(Target& target, const Args& args) {
    HWND top = target.Own(args.At(1));
    HWND control = FindControl(top, static_cast<int>(args.Number(2)));
    RequireClickable(control, "control " + args.At(2));
    if (!PostMessageW(control, BM_CLICK, 0, 0)) Fail(LastErrorText("PostMessage"));
    return JsonObject().Flag("ok", true).Done();
}

std::string CmdSetText(Target& target, const Args& args) {
    HWND top = target.Own(args.At(1));
    HWND control = FindControl(top, static_cast<int>(args.Number(2)));
    const std::wstring text = FromUtf8(args.At(3));
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 5000,
                             &result)) {
        Fail(LastErrorText("SendMessageTimeout"));
    }
    return JsonObject().Flag("ok", result != 0).Done();
}

std::string CmdClick(Target& target, const Args& args) {
    HWND top = target.Own(args.At(1));
    RequireClickable(top, "window " + args.At(1));
    long long x = args.Number(2), y = args.Number(3);
    LPARAM at = PointParam(x, y);
    PostMessageW(top, WM_MOUSEMOVE, 0, at);
    PostMessageW(top, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(top, WM_LBUTTONUP, 0, at);
    HWND under = WindowAt(top, POINT{static_cast<LONG>(x), static_cast<LONG>(y)});
    return JsonObject().Flag("ok", true).Handle("covered_by", under == top ? nullptr : under).Done();
}

std::string CmdClose(Target& target, const Args& args) {
    if (!PostMessageW(target.Own(args.At(1)), WM_CLOSE, 0, 0)) Fail(LastErrorText("PostMessage"));
    return JsonObject().Flag("ok", true).Done();
}

std::string CmdSyscommand(Target& target, const Args& args) {
    static const std::map<std::string, WPARAM> names = {
        {"SC_CLOSE", SC_CLOSE},       {"SC_MINIMIZE", SC_MINIMIZE},
        {"SC_MAXIMIZE", SC_MAXIMIZE}, {"SC_RESTORE", SC_RESTORE},
        {"SC_MOVE", SC_MOVE},         {"SC_SIZE", SC_SIZE},
        {"SC_KEYMENU", SC_KEYMENU},   {"SC_CONTEXTHELP", SC_CONTEXTHELP},
    };
    HWND hwnd = target.Own(args.At(1));
    RequireClickable(hwnd, "window " + args.At(1));
    auto named = names.find(args.At(2));
    WPARAM command = named != names.end() ? named->second : static_cast<WPARAM>(args.Number(2));
    if (!PostMessageW(hwnd, WM_SYSCOMMAND, command, 0)) Fail(LastErrorText("PostMessage"));
    return JsonObject().Flag("ok", true).Done();
}

// key <hwnd> <vk> [alt]: real keyboard input (SendInput) to the window, made the foreground
// window first, so the program sees the keys as a user's: its own message loop translates them.
std::string CmdKey(Target& target, const Args& args) {
    HWND hwnd = target.Own(args.At(1));
    WORD vk = VirtualKey(args.At(2));
    bool alt = args.Size() > 3 && args.At(3) == "alt";
    HWND top = GetAncestor(hwnd, GA_ROOT);
    SetForegroundWindow(top);
    DWORD begin = GetTickCount();
    while (GetForegroundWindow() != top && GetTickCount() - begin < 1000) Sleep(kPollMs);
    if (GetForegroundWindow() != top) Fail("the window could not be made the foreground window");

    std::vector<INPUT> inputs;
    auto add = [&](WORD key, bool up) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    };
    if (alt) add(VK_MENU, false);
    add(vk, false);
    add(vk, true);
    if (alt) add(VK_MENU, true);
    if (SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) != inputs.size()) {
        Fail(LastErrorText("SendInput"));
    }
    return JsonObject().Flag("ok", true).Done();
}

// cursor <hwnd> <x> <y>: moves the real pointer there, has the window under it set its cursor
// (WM_SETCURSOR, as the system does on a move) and reads the cursor through shared input state.
// cursor <hwnd>: only reads the cursor that the window's thread shows now, which also works
// while the program is busy and handles no message.
std::string CmdCursor(Target& target, const Args& args) {
    HWND top = target.Own(args.At(1));
    if (args.Size() <= 2) {
        HCURSOR cursor = nullptr;
        {
            const InputAttachment attached = AttachInput(GetWindowThreadProcessId(top, nullptr));
            cursor = GetCursor();
        }
        return JsonObject()
            .Raw("name", CursorName(target, reinterpret_cast<uintptr_t>(cursor)))
            .Handle("handle", cursor)
            .Handle("window", top)
            .Done();
    }
    POINT client{static_cast<LONG>(args.Number(2)), static_cast<LONG>(args.Number(3))};
    POINT screen = client;
    ClientToScreen(top, &screen);
    SetCursorPos(screen.x, screen.y);
    // The pointer moves asynchronously under Wine: the window asks GetCursorPos where it is,
    // so wait until the system reports the new place.
    for (int waited = 0; waited < 1000; waited += 10) {
        POINT now{};
        if (GetCursorPos(&now) && now.x == screen.x && now.y == screen.y) break;
        Sleep(10);
    }
    HWND under = WindowAt(top, client);
    POINT local = screen;
    ScreenToClient(under, &local);
    PostMessageW(under, WM_MOUSEMOVE, 0, PointParam(local.x, local.y));
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE),
                        SMTO_ABORTIFHUNG, kMessageTimeoutMs, &ignored);
    SendMessageTimeoutW(under, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &ignored);

    HCURSOR cursor = nullptr;
    {
        const InputAttachment attached = AttachInput(GetWindowThreadProcessId(under, nullptr));
        cursor = GetCursor();
    }
    auto handle = reinterpret_cast<uintptr_t>(cursor);
    return JsonObject().Raw("name", CursorName(target, handle)).Handle("handle", cursor).Handle("window", under).Done();
}

// The colour of one pixel of a control as the screen shows it (default: 3 pixels in from the
// right edge of its client area, half-way down, where an edit box's text rarely reaches).
std::string CmdColor(Target& target, const Args& args) {
    HWND top = target.Own(args.At(1));
    HWND control = args.At(2) == "0" ? top : FindControl(top, static_cast<int>(args.Number(2)));
    RECT client{};
    GetClientRect(control, &client);
    POINT pt{client.right - 3, client.bottom / 2};
    if (args.Size() > 4) pt = POINT{static_cast<LONG>(args.Number(3)), static_cast<LONG>(args.Number(4))};
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(control, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &ignored);
    ClientToScreen(control, &pt);
    COLORREF color = CLR_INVALID;
    if (const ScopedWindowDc screen = GetWindowDc(nullptr)) color = GetPixel(screen.Get().dc, pt.x, pt.y);
    if (color == CLR_INVALID) Fail("the pixel could not be read");
    char hex[8];
    snprintf(hex, sizeof hex, "%02x%02x%02x", GetRValue(color), GetGValue(color), GetBValue(color));
    return JsonObject()
        .Str("rgb", hex)
        .Num("r", GetRValue(color))
        .Num("g", GetGValue(color))
        .Num("b", GetBValue(color))
        .Done();
}

}  // namespace uidriver
