// Code page 932 conversions on top of the system's converter, checked to round-trip.
#include "script/Cp932.h"

#include <cstdio>
#include <map>

#include "console/Platform.h"
#include "pe/Utf8.h"
#include "rtl/SysUtils.h"

namespace {

// JIS X 0208 forms that code page 932 holds under another code point.
const std::map<char32_t, const char*> kJisForms = {
    {0x301C, "\x81\x60"},  // WAVE DASH: the full-width tilde
    {0x2016, "\x81\x61"},  // DOUBLE VERTICAL LINE: PARALLEL TO
    {0x2212, "\x81\x7C"},  // MINUS SIGN: the full-width hyphen-minus
    {0x2014, "\x81\x5C"},  // EM DASH: HORIZONTAL BAR
    {0x00A2, "\x81\x91"},  // CENT SIGN: the full-width cent sign
    {0x00A3, "\x81\x92"},  // POUND SIGN: the full-width pound sign
    {0x00AC, "\x81\xCA"},  // NOT SIGN: the full-width not sign
    {0x00A6, "\xFA\x55"},  // BROKEN BAR: the full-width broken bar
};

// The byte structure of code page 932 first, the same on every system (Windows maps a few
// stray single bytes that glibc refuses), then the system's table up to the first byte that
// breaks the structure, which may refuse an earlier one. On failure `out` holds the characters
// before the first bad byte.
bool Decode(std::string_view bytes, std::u32string& out, std::size_t& badOffset) {
    std::size_t broken = bytes.size();
    for (std::size_t i = 0; i < bytes.size() && broken == bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == 0x80 || b == 0xA0 || b >= 0xFD) {
            broken = i;
        } else if (IsCp932LeadByte(b)) {
            const auto t = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
            if (t < 0x40 || t == 0x7F || t > 0xFC) broken = i;
            ++i;
        }
    }
    std::size_t bad = broken;
    const bool decoded = platform::DecodeCp932(bytes.substr(0, broken), out, bad);
    if (decoded && broken == bytes.size()) return true;
    std::size_t unused = 0;
    if (!decoded) platform::DecodeCp932(bytes.substr(0, bad), out, unused);
    badOffset = bad;
    return false;
}

}  // namespace

std::string Cp932ToUtf8(std::string_view cp932) {
    std::string out;
    while (!cp932.empty()) {
        std::u32string decoded;
        std::size_t bad = 0;
        const bool ok = Decode(cp932, decoded, bad);
        out += EncodeUtf8(decoded);
        if (ok) break;
        out += "\xEF\xBF\xBD";
        cp932.remove_prefix(bad + 1);
    }
    return out;
}

bool IsValidCp932(std::string_view cp932, std::size_t* badOffset) {
    std::u32string decoded;
    std::size_t bad = 0;
    const bool ok = Decode(cp932, decoded, bad);
    if (!ok && badOffset != nullptr) *badOffset = bad;
    return ok;
}

bool EncodeCp932(std::u32string_view text, std::string& out, std::size_t& badIndex) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t cp = text[i];
        std::string bytes;
        std::u32string back;
        std::size_t bad = 0;
        if (cp != 0 && platform::EncodeCp932Char(cp, bytes) && Decode(bytes, back, bad) && back.size() == 1 &&
            back[0] == cp) {
            out += bytes;
        } else if (auto it = kJisForms.find(cp); it != kJisForms.end()) {
            out += it->second;
        } else {
            badIndex = i;
            return false;
        }
    }
    return true;
}

bool Utf8ToCp932(const std::string& utf8, std::string& cp932) {
    const auto text = DecodeUtf8(utf8);
    std::size_t bad = 0;
    return text && EncodeCp932(*text, cp932, bad);
}

std::string DescribeCodePoint(char32_t cp) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return code;
    std::string text = std::string(code) + " \"";
    AppendUtf8(text, cp);
    return text + "\"";
}
