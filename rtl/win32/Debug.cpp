// Lines for a debugger: OutputDebugStringA.
#include "rtl/Debug.h"

#include "rtl/win32/WinApi.h"

namespace os {

void DebugLine(const std::string& text) noexcept { ::OutputDebugStringA((text + "\n").c_str()); }

}  // namespace os
