// The locale of a Japanese system where no Windows locale answers: code page 932's lead bytes, and
// a comparison that folds ASCII and full-width Latin letters. The in-memory machine of the tests
// is such a system, and so is the Linux packer's, which judges a patch as the Japanese system its
// players have; both backends take this one file.
#include "rtl/Locale.h"

namespace os {

LeadByteSet SystemLeadBytes() { return Cp932LeadBytes(); }

int CompareTextIgnoringCase(const std::string& a, const std::string& b) { return FoldCompareText(a, b); }

}  // namespace os
