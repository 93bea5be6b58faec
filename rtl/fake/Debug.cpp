// Lines for a debugger, kept in memory for tests.
#include "rtl/Debug.h"
#include "rtl/fake/FakeDebug.h"

namespace fake {

std::vector<std::string>& DebugLines() {
    static std::vector<std::string> lines;
    return lines;
}

}  // namespace fake

namespace os {

void DebugLine(const std::string& text) noexcept {
    try {
        fake::DebugLines().push_back(text);
    } catch (...) {
    }
}

}  // namespace os
