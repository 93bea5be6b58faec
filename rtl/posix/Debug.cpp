// Lines for a debugger: on Linux no one listens to the programs that use this backend (the
// packer speaks to its author on its own streams), so a line goes nowhere.
#include "rtl/Debug.h"

namespace os {

void DebugLine(const std::string&) noexcept {}

}  // namespace os
