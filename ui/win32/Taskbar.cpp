// The progress on the taskbar button.
#include "ui/win32/Taskbar.h"

namespace ui_backend {

TaskbarProgress::TaskbarProgress(HWND hwnd) : hwnd_(hwnd) {
    // Any failure, HrInit's included, leaves list_ empty, so Show and the destructor then do
    // nothing.
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3, list_.PutVoid())) ||
        !list_ || FAILED(list_->HrInit())) {
        list_.Reset();
    }
}

// Clears the button's progress as the object goes.
TaskbarProgress::~TaskbarProgress() {
    if (list_) list_->SetProgressState(hwnd_, TBPF_NOPROGRESS);
}

void TaskbarProgress::Show(std::uint64_t done, std::uint64_t total) {
    if (!list_) return;
    // A total of 0 clears the bar instead of showing a value.
    if (total == 0) {
        list_->SetProgressState(hwnd_, TBPF_NOPROGRESS);
        return;
    }
    list_->SetProgressValue(hwnd_, done, total);
}

}  // namespace ui_backend
