// The locale on Linux, where only the packer runs: it judges a patch as the Japanese system its
// players have, with code page 932's lead bytes and the same comparison as the in-memory machine.
#include "rtl/Locale.h"

namespace os {

LeadByteSet SystemLeadBytes() { return Cp932LeadBytes(); }

int CompareTextIgnoringCase(const std::string& a, const std::string& b) { return FoldCompareText(a, b); }

}  // namespace os
