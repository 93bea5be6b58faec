// The system's locale as the runtime uses it (one implementation per backend): which bytes
// begin a double-byte character, and how two texts compare when letter case is ignored.
#pragma once

#include <string>

#include "rtl/SysUtils.h"

namespace os {

// The lead bytes of the system's ANSI code page; empty on a system without double-byte support.
LeadByteSet SystemLeadBytes();

// Compares under the user's locale, ignoring letter case: 0 when equal, otherwise the sign of
// the order. A comparison the system cannot make counts as unequal.
int CompareTextIgnoringCase(const std::string& a, const std::string& b);

}  // namespace os
