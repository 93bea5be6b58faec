// What the widget layer asks of the system's windows, one implementation per backend: win32/
// real windows, headless/ none. A form owns one backend window, which holds the system's window
// of the form and of its windowed controls and everything they use (fonts, the paint under way).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/Forms.h"

namespace ui_backend {

// Creates the form's window and the windows of its windowed controls, not yet shown; a fatal
// error when the system refuses one.
FormWindowPtr CreateFormWindow(TForm& form);
// The system's window handle, for calls that take an owner; null once the window is gone.
void* WindowHandle(const FormWindow& window);
// Shows the window and runs the message loop until it closes.
void RunMessageLoop(FormWindow& window);
void Close(FormWindow& window);
// The wait cursor over the window while it is busy; the arrow or the hand again after.
void SetBusy(FormWindow& window, bool busy);
// The share `done` of `total` on the window's taskbar button; nothing where there is none.
void ShowProgress(FormWindow& window, std::uint64_t done, std::uint64_t total);
// Shows the current caption or enabled state of the form or one of its controls.
void UpdateText(FormWindow& window, TControl& control);
void UpdateEnabled(FormWindow& window, TControl& control);
// While the form paints: a picture at its own size, a label's text in its font and colour over
// what is there. Outside painting they draw nothing.
void DrawBitmap(FormWindow& window, int x, int y, const TBitmap& picture);
void DrawLabel(FormWindow& window, const TLabel& label);
// Measures a label's text in its font (width and height in pixels); false when it cannot.
bool MeasureText(FormWindow& window, const TLabel& label, int& width, int& height);
// A modal message box owned by the form (or by none), with one OK button.
void ShowMessageBox(TForm* owner, const std::string& text, const std::string& caption, MessageIcon icon);
// A modal message box owned by the form (or by none) with Yes and No, No the default button;
// true when Yes was pressed.
bool AskYesNo(TForm* owner, const std::string& text, const std::string& caption);
// Ends the program at once with that exit code (a fatal error has been shown).
[[noreturn]] void EndProgram(int exitCode);

}  // namespace ui_backend
