// The driver's commands about the program under test and its windows.
#include "rtl/win32/Handles.h"
#include "rtl/win32/WinApi.h"

#include <map>
#include <vector>

#include "Commands.h"
#include "Errors.h"
#include "Json.h"
#include "Windows.h"

namespace uidriver {

namespace {

// Waits, checking every few milliseconds, until found() gives a window, the time is up or the
// program has ended.
template <typename Find>
HWND Poll(const Target& target, DWORD ms, Find found) {
    DWORD begin = GetTickCount();
    for (;;) {
        if (HWND hwnd = found()) return hwnd;
        if (GetTickCount() - begin >= ms || !target.Running()) return nullptr;
        Sleep(kPollMs);
    }
}

std::string WindowsJson(Target& target) {
    std::vector<std::string> windows;
    for (HWND hwnd : target.Windows()) windows.push_back(TopLevelJson(hwnd));
    return JsonArray(windows);
}

std::string TimeoutJson(Target& target) {
    const std::string windows = WindowsJson(target);
    return JsonObject().Flag("timeout", true).Flag("running", target.Running()).Raw("windows", windows).Done();
}

// The dialog box that takes input now: of several (a box over a box), the enabled one.
HWND CurrentDialog(Target& target) {
    HWND fallback = nullptr;
    for (HWND hwnd : target.Windows()) {
        if (!IsWindowVisible(hwnd) || ClassName(hwnd) != "#32770") continue;
        if (IsWindowEnabled(hwnd)) return hwnd;
        fallback = hwnd;
    }
    return fallback;
}

// Files that the driver holds open without sharing, as another program might: until release,
// or the driver's end.
std::map<std::wstring, ScopedFileHandle>& HeldFiles() {
    static std::map<std::wstring, ScopedFileHandle> files;
    return files;
}

}  // namespace

std::string CmdStart(Target& target, const Args& args) {
    std::wstring extra;
    for (size_t i = 3; i < args.Size(); ++i) extra += (i > 3 ? L" " : L"") + FromUtf8(args.At(i));
    target.Start(FromUtf8(args.At(1)), FromUtf8(args.At(2)), extra);
    return JsonObject().Num("pid", target.Pid()).Done();
}

std::string CmdWaitExit(Target& target, const Args& args) {
    DWORD result = WaitForSingleObject(target.Process(), args.Milliseconds(1));
    if (result == WAIT_TIMEOUT) return JsonObject().Flag("exited", false).Done();
    if (result != WAIT_OBJECT_0) Fail(LastErrorText("WaitForSingleObject"));
    DWORD code = 0;
    GetExitCodeProcess(target.Process(), &code);
    return JsonObject().Flag("exited", true).Num("exit_code", code).Done();
}

std::string CmdKill(Target& target, const Args&) {
    target.Kill();
    return JsonObject().Flag("ok", true).Done();
}

std::string CmdWindows(Target& target, const Args&) { return JsonObject().Raw("windows", WindowsJson(target)).Done(); }

// wait-window <ms> [class]: a visible top-level window; without a class, not a dialog box.
std::string CmdWaitWindow(Target& target, const Args& args) {
    std::string cls = args.Size() > 2 ? args.At(2) : "";
    HWND found = Poll(target, args.Milliseconds(1), [&]() -> HWND {
        for (HWND hwnd : target.Windows()) {
            if (!IsWindowVisible(hwnd)) continue;
            std::string name = ClassName(hwnd);
            if (cls.empty() ? name != "#32770" : name == cls) return hwnd;
        }
        return nullptr;
    });
    if (!found) return TimeoutJson(target);
    return JsonObject().Raw("window", TopLevelJson(found)).Done();
}

std::string CmdControls(Target& target, const Args& args) {
    HWND top = target.Own(args.At(1));
    std::vector<HWND> children;
    CollectChildren(top, children);
    std::vector<std::string> controls;
    for (HWND child : children) controls.push_back(ControlJson(top, child));

    std::vector<std::string> tabOrder;
    HWND first = GetNextDlgTabItem(top, nullptr, FALSE);
    for (HWND item = first; item && tabOrder.size() < children.size() + 1;) {
        tabOrder.push_back(JsonObject().Handle("hwnd", item).Num("id", GetDlgCtrlID(item)).Done());
        item = GetNextDlgTabItem(top, item, FALSE);
        if (item == first) break;
    }
    GUITHREADINFO gui{};
    gui.cbSize = sizeof gui;
    GetGUIThreadInfo(GetWindowThreadProcessId(top, nullptr), &gui);
    return JsonObject()
        .Raw("controls", JsonArray(controls))
        .Raw("tab_order", JsonArray(tabOrder))
        .Handle("focus", gui.hwndFocus)
        .Handle("active", gui.hwndActive)
        .Done();
}

std::string CmdWaitDialog(Target& target, const Args& args) {
    HWND dialog = Poll(target, args.Milliseconds(1), [&] { return CurrentDialog(target); });
    if (!dialog) return TimeoutJson(target);

    JsonObject json;
    json.Handle("hwnd", dialog).Handle("owner", GetWindow(dialog, GW_OWNER));
    WindowText caption = ReadText(dialog);
    json.Str("caption", caption.utf8).Str("caption_a", HexBytes(caption.ansi));
    if (HWND message = GetDlgItem(dialog, 0xFFFF)) {
        AddText(json, message);
    } else {
        json.Raw("text", "null").Raw("text_a", "null");
    }

    HWND iconStatic = GetDlgItem(dialog, 1088);
    DWORD_PTR icon = 0;
    if (iconStatic) SendMessageTimeoutW(iconStatic, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &icon);
    json.Flag("has_icon", icon != 0).Raw("icon", IconName(target, icon));

    std::vector<HWND> children;
    CollectChildren(dialog, children);
    std::vector<std::string> buttons, controls;
    for (HWND child : children) {
        controls.push_back(ControlJson(dialog, child));
        if (ClassName(child) != "Button" || !IsWindowVisible(child)) continue;
        JsonObject button;
        button.Num("id", GetDlgCtrlID(child));
        AddText(button, child);
        buttons.push_back(button.Flag("enabled", IsWindowEnabled(child)).Done());
    }
    RECT frame{};
    GetWindowRect(dialog, &frame);
    return json.Raw("buttons", JsonArray(buttons))
        .Raw("controls", JsonArray(controls))
        .Raw("rect", RectJson(frame))
        .Done();
}

// wait-gone <hwnd> <ms>: until the window is destroyed or hidden.
std::string CmdWaitGone(Target&, const Args& args) {
    HWND hwnd = ParseWindow(args.At(1));
    DWORD ms = args.Milliseconds(2);
    DWORD begin = GetTickCount();
    while (IsWindow(hwnd) && IsWindowVisible(hwnd)) {
        if (GetTickCount() - begin >= ms) return JsonObject().Flag("timeout", true).Done();
        Sleep(kPollMs);
    }
    return JsonObject().Flag("gone", true).Done();
}

// sync <hwnd>: returns once the window's thread has handled what was posted before (two round
// trips: the first reaches its next message check, the second one after the posted messages).
std::string CmdSync(Target& target, const Args& args) {
    HWND hwnd = target.Own(args.At(1));
    DWORD_PTR ignored = 0;
    for (int i = 0; i < 2; ++i) {
        if (!SendMessageTimeoutW(hwnd, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &ignored)) {
            return JsonObject().Flag("timeout", true).Done();
        }
    }
    return JsonObject().Flag("ok", true).Done();
}

// hold <path>: opens an existing file with no sharing, so that other programs cannot open it.
std::string CmdHold(Target&, const Args& args) {
    std::wstring path = FromUtf8(args.At(1));
    if (HeldFiles().count(path)) Fail("already held: " + args.At(1));
    ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) Fail(LastErrorText("CreateFile"));
    HeldFiles().emplace(path, std::move(file));
    return JsonObject().Flag("held", true).Done();
}

std::string CmdRelease(Target&, const Args& args) {
    if (!HeldFiles().erase(FromUtf8(args.At(1)))) Fail("not held: " + args.At(1));
    return JsonObject().Flag("released", true).Done();
}

}  // namespace uidriver
