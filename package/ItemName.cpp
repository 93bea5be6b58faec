// The folded form of a list name.
#include "package/ItemName.h"

#include "rtl/Ascii.h"
#include "rtl/SysUtils.h"

namespace {

// A double-byte capital of code page 932 as its small letter; any other character as it is.
unsigned FoldDoubleByte(unsigned code) {
    if (code >= 0x8260 && code <= 0x8279) return code + 0x21;  // full-width Latin
    if (code >= 0x839F && code <= 0x83B6) return code + 0x20;  // Greek
    if (code >= 0x8440 && code <= 0x844E) return code + 0x30;  // Cyrillic, up to the gap at 0x847F
    if (code >= 0x844F && code <= 0x8460) return code + 0x31;
    return code;
}

}  // namespace

std::string FoldItemName(const std::string& name) {
    std::string folded;
    folded.reserve(name.size());
    bool afterDelimiter = false;  // the last character was a folder delimiter (never a trail byte)
    for (std::size_t p = 0; p < name.size();) {
        const auto b = static_cast<unsigned char>(name[p]);
        if (IsLeadByte(b) && p + 1 < name.size()) {
            const unsigned code = FoldDoubleByte((unsigned{b} << 8) | static_cast<unsigned char>(name[p + 1]));
            folded += static_cast<char>(code >> 8);
            folded += static_cast<char>(code & 0xFF);
            p += 2;
            afterDelimiter = false;
            continue;
        }
        ++p;
        if (b == '/' || b == '\\') {
            if (!afterDelimiter) folded += '\\';
            afterDelimiter = true;
            continue;
        }
        folded += AsciiLower(static_cast<char>(b));
        afterDelimiter = false;
    }
    return folded;
}
