// The lines the program sent to the debugger, for tests to read.
#pragma once

#include <string>
#include <vector>

namespace fake {

std::vector<std::string>& DebugLines();

}  // namespace fake
