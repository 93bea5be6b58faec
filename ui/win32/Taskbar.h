// The progress on a window's taskbar button, through the taskbar's own interface; a system
// without one (before Windows 7, or no taskbar) shows nothing.
#pragma once

#include "rtl/win32/Handles.h"

#include <shobjidl.h>

#include <cstdint>

namespace ui_backend {

class TaskbarProgress {
public:
    explicit TaskbarProgress(HWND hwnd);
    TaskbarProgress(const TaskbarProgress&) = delete;
    TaskbarProgress& operator=(const TaskbarProgress&) = delete;
    ~TaskbarProgress();

    // The share `done` of `total`; none when the total is 0.
    void Show(std::uint64_t done, std::uint64_t total);

private:
    HWND hwnd_;
    ComApartment apartment_;  // the interface goes before the apartment does
    ComPtr<ITaskbarList3> list_;
};

}  // namespace ui_backend
