// The widget layer without windows, for unit tests: records what would be shown.
#include "ui/headless/Headless.h"

#include "ui/Backend.h"

namespace headless {

// One screen for the whole test program, made on first use. Every backend call below reads or
// writes it.
Screen& Get() {
    static Screen screen;
    return screen;
}

// Replaces the whole screen, queued answers and onMessage included, so one test sees nothing left
// from another.
void Reset() { Get() = Screen(); }

}  // namespace headless

namespace ui_backend {

// No window: the form paints only when a test calls Paint.
class FormWindow {};

void FormWindowDeleter::operator()(FormWindow* window) const { delete window; }

// The window holds nothing; it exists only so the widget layer has one to own and delete.
FormWindowPtr CreateFormWindow(TForm&) { return FormWindowPtr(new FormWindow); }
void* WindowHandle(const FormWindow&) { return nullptr; }
// Throws instead of ending the process, so a test can catch ProgramEnded and read the exit code.
void EndProgram(int exitCode) { throw headless::ProgramEnded{exitCode}; }
// Returns at once instead of waiting for messages: showing a form only counts it.
void RunMessageLoop(FormWindow&) { ++headless::Get().shownForms; }
void Close(FormWindow&) { ++headless::Get().closedForms; }
void SetBusy(FormWindow&, bool busy) { headless::Get().busy = busy; }
void ShowProgress(FormWindow&, std::uint64_t done, std::uint64_t total) {
    auto& screen = headless::Get();
    // Keeps whether the wait cursor was up, so a test can check that progress was shown while
    // busy.
    screen.progress.push_back({done, total, screen.busy});
}
void UpdateText(FormWindow&, TControl&) {}
void UpdateEnabled(FormWindow&, TControl&) {}

void DrawBitmap(FormWindow&, int x, int y, const TBitmap& picture) {
    headless::Get().drawings.push_back({x, y, picture.Width(), picture.Height()});
}

void DrawLabel(FormWindow&, const TLabel& label) { headless::Get().labelTexts.push_back(label.Caption()); }

// Reports that nothing could be measured, and leaves width and height untouched.
bool MeasureText(FormWindow&, const TLabel&, int&, int&) { return false; }

void ShowMessageBox(TForm*, const std::string& text, const std::string& caption, MessageIcon icon) {
    auto& screen = headless::Get();
    screen.messages.push_back({text, caption, icon, screen.busy, false});
    // onMessage runs after the message is stored, so it finds it as the last entry of messages.
    if (screen.onMessage) screen.onMessage(screen.messages.back());
}

bool AskYesNo(TForm*, const std::string& text, const std::string& caption) {
    auto& screen = headless::Get();
    screen.messages.push_back({text, caption, MessageIcon::None, screen.busy, true});
    if (screen.onMessage) screen.onMessage(screen.messages.back());
    // Answers are taken front first. With none queued, every question is answered No.
    if (screen.answers.empty()) return false;
    const bool yes = screen.answers.front();
    screen.answers.erase(screen.answers.begin());
    return yes;
}

}  // namespace ui_backend
