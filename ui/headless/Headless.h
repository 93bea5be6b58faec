// The widget layer without windows: what unit tests read back from it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/Forms.h"

namespace headless {

struct ShownMessage {
    std::string text, caption;
    MessageIcon icon;
    bool busy = false;      // whether the wait cursor was still up
    bool question = false;  // Yes and No in place of OK
};
struct Drawing {
    int x, y, width, height;
};

struct FolderDialog {
    void* owner;
    std::string rootPath, title, initialPath;
};

struct Screen {
    std::vector<ShownMessage> messages;   // every message box, in order
    std::vector<Drawing> drawings;        // pictures drawn while painting
    std::vector<std::string> labelTexts;  // labels' captions drawn while painting, in order
    int closedForms = 0;
    int shownForms = 0;  // main windows shown with their message loop run
    bool busy = false;   // the wait cursor is up
    struct Progress {
        std::uint64_t done, total;
        bool busy;  // whether the wait cursor was up when it was shown
        bool operator==(const Progress&) const = default;
    };
    std::vector<Progress> progress;           // what the taskbar button showed, in order
    std::vector<FolderDialog> folderDialogs;  // every folder dialog opened, in order
    std::vector<std::string> folderAnswers;   // what the next dialogs return; empty: cancelled
    std::vector<bool> answers;  // what the next questions are answered (true: Yes); none left: No
    // Called when a message box is shown (as if the user read it and pressed OK).
    std::function<void(const ShownMessage&)> onMessage;
};

Screen& Get();
void Reset();

// What ends the program here instead of ending the process: thrown, so that a test sees it.
struct ProgramEnded {
    int exitCode;
};

}  // namespace headless
