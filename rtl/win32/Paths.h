// The wide form of a path for the system's W calls, for whatever in a Windows program calls them
// outside the runtime's file calls (the packer's own folder and input calls).
#pragma once

#include <string>

namespace os {

// The path (in the encoding of SetPathEncoding) as the wide calls take it: as it is while its full
// form fits the classic calls, else the long-path form (\\?\ and the full path). An empty text
// when neither can be made, which every call refuses.
std::wstring SystemPath(const std::string& path);

}  // namespace os
