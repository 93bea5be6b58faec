// The form's window and its child windows on real Windows windows. Texts of the product are
// code page 932 and are shown through the wide functions, so they read right whatever the
// system's ANSI code page; the edit box holds a path and is converted with the ANSI code page.
// The layout gives every size in pixels at 96 DPI; the window, its controls, their fonts and the
// picture are scaled from there to the window's DPI, and follow it when the window moves to a
// screen of another DPI.
#pragma once

#include "rtl/win32/Handles.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/Backend.h"
#include "ui/win32/Dpi.h"
#include "ui/win32/Picture.h"
#include "ui/win32/Taskbar.h"

namespace ui_backend {

// The control's caption as the window shows it.
std::wstring ControlText(const TControl& c);
// A colour of the layout (a system colour, or red, green and blue) as the system draws it.
COLORREF ToColorRef(unsigned colour);

// The form's window and its child windows, reached from the window handle; it owns the window
// and the fonts of the form's controls.
class FormWindow {
public:
    explicit FormWindow(TForm& form) : form_(form) {}
    FormWindow(const FormWindow&) = delete;
    FormWindow& operator=(const FormWindow&) = delete;
    // The window goes first, while the fonts that its controls show still exist.
    ~FormWindow() { window_.Reset(); }

    static FormWindow* Of(HWND hwnd) { return reinterpret_cast<FormWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

    // A fatal error when a window cannot be created (rtl/Exceptions.h).
    void Create();
    HWND Hwnd() const { return window_.Get(); }
    // The child window of a windowed control; null when it has none.
    HWND ChildOf(const TControl& control) const;
    // The window procedure of the form's window `hwnd` (which is gone from the object already
    // while the object destroys it).
    LRESULT Handle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    // The control's font at the window's DPI.
    HFONT FontOf(const TControl& control);
    // The window's DPI, to which the layout's sizes are scaled.
    int DpiNow() const { return dpi_; }
    // Where the control lies in the client area, in pixels at the window's DPI.
    RECT Bounds(const TControl& control) const;
    // Draws the picture scaled to a size, smoothed; false when the scaled copy cannot be made.
    bool DrawScaledPicture(HDC dc, int x, int y, SIZE size, const TBitmap& picture) {
        return scaledPicture_.Draw(dc, x, y, size, picture);
    }
    // The device context of the paint under way, null outside painting.
    HDC PaintDc() const { return paintDc_; }
    void SetBusy(bool busy);
    // The progress on the taskbar button. A long run (a large file decoded) does not return to the
    // message loop for seconds: a look at the queue, which takes nothing from it, tells the system
    // that the program is alive, so that the window is not shown as not responding meanwhile.
    // Each costs a call to the system, and a run of a thousand small files reports thousands of
    // steps: between the start and the end, a step is shown once the last shown is 25 ms old.
    void ShowProgress(std::uint64_t done, std::uint64_t total) {
        const DWORD now = GetTickCount();
        if (done != 0 && done < total && now - progressShownAt_ < kProgressEvery) return;
        progressShownAt_ = now;
        if (taskbar_) taskbar_->Show(done, total);
        MSG pending;
        PeekMessageW(&pending, nullptr, 0, 0, PM_NOREMOVE);
    }

private:
    struct Child {
        TControl* control;
        HWND hwnd;
        int id;
    };
    TControl* ControlById(int id) const;
    // The label under a client point (pixels), the topmost one where labels overlap; null when none is.
    TLabel* LabelUnder(POINT p) const;
    // Sizes and places the window's controls and fonts for a DPI; the window itself is sized by the caller.
    void ApplyDpi(int dpi);
    // The outer size of the window whose client area is the layout's at a DPI.
    SIZE WindowSize(int dpi) const;
    // Where the window of that outer size opens: centred on the screen, or the layout's place.
    POINT Origin(SIZE size) const;
    void Paint(HWND hwnd);
    // The cursor that the window shows under the mouse: the hand over a link, the wait cursor
    // while the form is busy, the arrow elsewhere.
    void ShowCursor();

    TForm& form_;
    // The fonts made at the window's DPI, one per control that asked.
    std::vector<std::pair<const TControl*, ScopedGdiObject<HFONT>>> fonts_;
    std::vector<Child> children_;
    HDC paintDc_ = nullptr;
    TLabel* pressed_ = nullptr;
    bool busy_ = false;
    static constexpr DWORD kProgressEvery = 25;  // milliseconds
    DWORD progressShownAt_ = 0;
    int dpi_ = kLayoutDpi;
    DWORD style_ = 0, exStyle_ = 0;
    ScaledPicture scaledPicture_;
    std::unique_ptr<TaskbarProgress> taskbar_;
    ScopedWindow window_;
};

}  // namespace ui_backend
