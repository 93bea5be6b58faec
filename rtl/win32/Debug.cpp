// Lines for a debugger: OutputDebugStringA.
#include "rtl/Debug.h"

#include "rtl/win32/WinApi.h"

namespace os {

void DebugLine(const std::string& text) noexcept {
    try {
        ::OutputDebugStringA((text + "\n").c_str());
    } catch (...) {  // no memory for the line: the line is dropped
    }
}

}  // namespace os
