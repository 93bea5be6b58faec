// What the widget layer asks of real Windows windows (ui/Backend.h): the form's window made,
// shown and closed, the captions and states of its controls, painting and measuring, message
// boxes.
#include "ui/win32/FormWindow.h"

#include "rtl/win32/Text.h"
#include "ui/win32/Fonts.h"

namespace ui_backend {

// The window's Create is called before the pointer is handed back.
FormWindowPtr CreateFormWindow(TForm& form) {
    FormWindowPtr window(new FormWindow(form));
    window->Create();
    return window;
}

void* WindowHandle(const FormWindow& window) { return window.Hwnd(); }

// Shows the window, puts the focus on the first tab stop, and runs messages until GetMessageW
// returns 0 on WM_QUIT or -1 on error. A window without a handle returns at once.
void RunMessageLoop(FormWindow& window) {
    HWND hwnd = window.Hwnd();
    if (!hwnd) return;
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    HWND first = GetNextDlgTabItem(hwnd, nullptr, FALSE);
    if (first) SetFocus(first);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // Read again for each message, since the window may be destroyed while the loop runs.
        // IsDialogMessageW gives it Tab and Enter handling between the controls.
        HWND main = window.Hwnd();
        if (main && IsDialogMessageW(main, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void SetBusy(FormWindow& window, bool busy) { window.SetBusy(busy); }

void ShowProgress(FormWindow& window, std::uint64_t done, std::uint64_t total) { window.ShowProgress(done, total); }

void Close(FormWindow& window) {
    // Posted, not sent: the close takes place when the message loop reaches it.
    if (window.Hwnd()) PostMessageW(window.Hwnd(), WM_CLOSE, 0, 0);
}

void UpdateText(FormWindow& window, TControl& control) {
    if (!window.Hwnd()) return;
    // The form shows its text as its own caption, and a control with its own child window as that
    // window's text. A control with no window, such as a label, has its area repainted instead, so
    // its new caption is drawn.
    if (HWND shown = dynamic_cast<TForm*>(&control) ? window.Hwnd() : window.ChildOf(control)) {
        SetWindowTextW(shown, ControlText(control).c_str());
        return;
    }
    // A windowed control whose child window is not found is left alone.
    if (control.Windowed()) return;
    const RECT r = window.Bounds(control);
    InvalidateRect(window.Hwnd(), &r, TRUE);
}

void UpdateEnabled(FormWindow& window, TControl& control) {
    HWND shown = dynamic_cast<TForm*>(&control) ? window.Hwnd() : window.ChildOf(control);
    if (shown) EnableWindow(shown, control.Enabled() ? TRUE : FALSE);
}

void DrawBitmap(FormWindow& window, int x, int y, const TBitmap& picture) {
    HDC dc = window.PaintDc();
    // Draws only while painting, when PaintDc gives a device context; an empty picture draws
    // nothing.
    if (!dc || picture.Empty()) return;
    const BitmapLayout& layout = picture.Layout();
    const auto* info = reinterpret_cast<const BITMAPINFO*>(picture.Image() + layout.infoOffset);
    const BYTE* bits = picture.Image() + layout.bitsOffset;
    const int dpi = window.DpiNow();
    // At the layout's DPI the picture is copied pixel for pixel.
    if (dpi == kLayoutDpi) {
        SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(layout.width), static_cast<DWORD>(layout.height), 0, 0, 0,
                          static_cast<UINT>(layout.height), bits, info, DIB_RGB_COLORS);
        return;
    }
    // Scaled like the layout, and smoothed.
    const int left = Scaled(x, dpi), top = Scaled(y, dpi);
    // Both edges are scaled and the size is taken as their difference, so pictures that touch in
    // the layout still touch once scaled, whatever rounding Scaled does.
    const SIZE size{Scaled(x + layout.width, dpi) - left, Scaled(y + layout.height, dpi) - top};
    // StretchDIBits is the fallback, used only when DrawScaledPicture does not draw the picture.
    if (window.DrawScaledPicture(dc, left, top, size, picture)) return;
    StretchDIBits(dc, left, top, size.cx, size.cy, 0, 0, layout.width, layout.height, bits, info, DIB_RGB_COLORS,
                  SRCCOPY);
}

void DrawLabel(FormWindow& window, const TLabel& label) {
    HDC dc = window.PaintDc();
    if (!dc) return;
    const std::wstring text = ControlText(label);
    const ScopedSelection font = SelectInto(dc, window.FontOf(label));
    SetTextColor(dc, ToColorRef(label.Font.Color));
    RECT r = window.Bounds(label);
    // One line, left and top aligned, not clipped to the label's bounds.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOCLIP);
}

bool MeasureText(FormWindow& window, const TLabel& label, int& width, int& height) {
    // Uses the window's own DC, so text can be measured outside painting.
    const ScopedWindowDc windowDc = GetWindowDc(window.Hwnd());
    if (!windowDc) return false;
    const HDC dc = windowDc.Get().dc;
    const std::wstring text = ControlText(label);
    // Measured in the layout's font: a label's size is kept in layout pixels, like its place,
    // and scaled with them.
    ScopedGdiObject<HFONT> layoutFont;
    if (window.DpiNow() != kLayoutDpi) layoutFont = MakeFont(label.Font, kLayoutDpi);
    const ScopedSelection font = SelectInto(dc, layoutFont ? layoutFont.Get() : window.FontOf(label));
    SIZE size{};
    TEXTMETRICW tm{};
    bool ok = GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size) && GetTextMetricsW(dc, &tm);
    if (!ok) return false;
    width = size.cx;
    // The height is the font's full line height from its metrics, not the height of the extent.
    height = tm.tmHeight;
    return true;
}

void ShowMessageBox(TForm* owner, const std::string& text, const std::string& caption, MessageIcon icon) {
    // With an owner the box is modal to its window; without one it has no owner.
    HWND hwnd = owner ? static_cast<HWND>(owner->WindowHandle()) : nullptr;
    UINT type = MB_OK | (icon == MessageIcon::Error ? MB_ICONERROR : 0);
    MessageBoxW(hwnd, WideText(text, kProductCodePage).c_str(), WideText(caption, kProductCodePage).c_str(), type);
}

// No icon, as the product's other boxes; Enter answers No, since Yes changes the game's files.
bool AskYesNo(TForm* owner, const std::string& text, const std::string& caption) {
    HWND hwnd = owner ? static_cast<HWND>(owner->WindowHandle()) : nullptr;
    return MessageBoxW(hwnd, WideText(text, kProductCodePage).c_str(), WideText(caption, kProductCodePage).c_str(),
                       MB_YESNO | MB_DEFBUTTON2) == IDYES;
}

// Ends the process at once; nothing after the call runs.
void EndProgram(int exitCode) { ExitProcess(static_cast<UINT>(exitCode)); }

}  // namespace ui_backend
