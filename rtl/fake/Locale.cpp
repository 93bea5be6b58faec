// The locale of the in-memory machine, a Japanese system: code page 932's lead bytes, and a
// comparison that folds ASCII and full-width Latin letters.
#include "rtl/Locale.h"

namespace os {

LeadByteSet SystemLeadBytes() { return Cp932LeadBytes(); }

int CompareTextIgnoringCase(const std::string& a, const std::string& b) { return FoldCompareText(a, b); }

}  // namespace os
