// The driver's commands about sizes on screens of other DPIs: a control's font, a window's DPI,
// and a move to a screen of another DPI as the system tells a window of it.
#include "rtl/win32/WinApi.h"

#include <string>

#include "Commands.h"
#include "Errors.h"
#include "Json.h"
#include "Remote.h"
#include "Windows.h"

namespace uidriver {

namespace {

constexpr UINT kDpiChanged = 0x02E0;  // WM_DPICHANGED, missing from older headers

// The control named by its id, or the window itself for id 0.
HWND ControlOrWindow(Target& target, const Args& args) {
    HWND top = target.Own(args.At(1));
    return args.At(2) == "0" ? top : FindControl(top, static_cast<int>(args.Number(2)));
}

}  // namespace

std::string CmdFont(Target& target, const Args& args) {
    HWND control = ControlOrWindow(target, args);
    // Wine does not carry WM_GETFONT across processes, and a font handle means nothing outside
    // its process: both calls run inside the target.
    const uintptr_t font = CallInTarget(target.Process(), target.Pid(), L"user32.dll", "SendMessageW",
                                        {reinterpret_cast<uintptr_t>(control), WM_GETFONT, 0, 0});
    if (!font) return JsonObject().Raw("font", "null").Done();
    RemoteMemory buffer(target.Process(), sizeof(LOGFONTW), PAGE_READWRITE);
    const uintptr_t size = CallInTarget(target.Process(), target.Pid(), L"gdi32.dll", "GetObjectW",
                                        {font, sizeof(LOGFONTW), reinterpret_cast<uintptr_t>(buffer.Address())});
    if (size != sizeof(LOGFONTW)) Fail("GetObjectW failed in the program under test");
    LOGFONTW lf{};
    buffer.Read(&lf, sizeof lf);
    return JsonObject()
        .Num("height", lf.lfHeight)
        .Num("weight", lf.lfWeight)
        .Flag("underline", lf.lfUnderline != 0)
        .Num("charset", lf.lfCharSet)
        .Str("face", ToUtf8(lf.lfFaceName))
        .Done();
}

std::string CmdDpi(Target& target, const Args& args) {
    HWND window = target.Own(args.At(1));
    using DpiForWindow = UINT(WINAPI*)(HWND);
    auto dpiForWindow = reinterpret_cast<DpiForWindow>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (!dpiForWindow) Fail("this system has no GetDpiForWindow");
    return JsonObject().Num("dpi", dpiForWindow(window)).Done();
}

std::string CmdDpiChanged(Target& target, const Args& args) {
    HWND window = target.Own(args.At(1));
    const auto dpi = static_cast<WORD>(args.Number(2));
    const auto number = [&](size_t i) { return static_cast<LONG>(args.Number(i)); };
    const RECT suggested{number(3), number(4), number(3) + number(5), number(4) + number(6)};
    // The rectangle goes where the window's own thread reads it: into the target's memory.
    RemoteMemory memory(target.Process(), sizeof suggested, PAGE_READWRITE);
    memory.Write(&suggested, sizeof suggested);
    DWORD_PTR result = 0;
    SetLastError(0);
    if (!SendMessageTimeoutW(window, kDpiChanged, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(memory.Address()),
                             SMTO_ABORTIFHUNG, kMessageTimeoutMs, &result) &&
        GetLastError() != 0) {
        Fail(LastErrorText("WM_DPICHANGED"));
    }
    return JsonObject().Num("result", static_cast<long long>(result)).Done();
}

}  // namespace uidriver
