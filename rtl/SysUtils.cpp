// Byte-string routines of the runtime; the lead bytes and the comparison come from rtl/Locale.h.
#include "rtl/SysUtils.h"

#include <cstdint>
#include <cstring>
#include <optional>

#include "rtl/Ascii.h"
#include "rtl/Locale.h"

namespace {

LeadByteSet& LeadByteStore() {
    // Filled from the system on the first call only; SetLeadBytes overwrites this same object, so
    // later LeadBytes calls see the replacement.
    static LeadByteSet set = os::SystemLeadBytes();
    return set;
}

}  // namespace

const LeadByteSet& LeadBytes() { return LeadByteStore(); }
void SetLeadBytes(const LeadByteSet& set) { LeadByteStore() = set; }

LeadByteSet Cp932LeadBytes() {
    LeadByteSet set{};
    for (int b = 0; b < 256; ++b) set[b] = IsCp932LeadByte(static_cast<unsigned char>(b));
    return set;
}

LeadByteSet NoLeadBytes() { return LeadByteSet{}; }

TMbcsByteType ByteType(const AnsiString& s, std::size_t index) {
    const LeadByteSet& lead = LeadBytes();
    if (index < 1 || index > s.size()) return mbSingleByte;
    auto at = [&](std::size_t p) { return static_cast<unsigned char>(s[p - 1]); };
    // Without lead bytes every byte stands alone, so the walk below is skipped.
    if (lead == NoLeadBytes()) return mbSingleByte;
    if (at(index) == 0) return mbSingleByte;
    std::size_t run = 0;
    // Counts the lead-class bytes directly before `index`, walking left until a non-lead byte or
    // the start; p stops at 1 because positions are 1-based.
    for (std::size_t p = index - 1; p >= 1 && lead[at(p)]; --p) ++run;
    // An odd run means the previous byte pairs with this one: under code page 932, "\x82\x60" at
    // position 2 has a run of 1 and is a trail byte, while "\x82\x82\x60" at position 3 has a run
    // of 2, so its 0x60 is a single byte.
    if (run % 2 == 1) return mbTrailByte;
    return lead[at(index)] ? mbLeadByte : mbSingleByte;
}

int AnsiCompareText(const AnsiString& a, const AnsiString& b) { return os::CompareTextIgnoringCase(a, b); }

namespace {

// One character of a text for the folding comparison: a byte, or a lead and a trail byte.
// Full-width Latin capitals (0x8260-0x8279) fold onto their small letters (0x8281-0x829A),
// ASCII capitals onto ASCII small letters.
unsigned FoldedChar(const AnsiString& s, std::size_t& p) {
    unsigned char b = static_cast<unsigned char>(s[p]);
    // A lead byte in the last position has no trail, so it is folded as a single byte.
    if (IsLeadByte(b) && p + 1 < s.size()) {
        unsigned code = (static_cast<unsigned>(b) << 8) | static_cast<unsigned char>(s[p + 1]);
        p += 2;
        if (code >= 0x8260 && code <= 0x8279) code += 0x21;
        return code;
    }
    ++p;
    return AsciiLower(b);
}

}  // namespace

int FoldCompareText(const AnsiString& a, const AnsiString& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        unsigned ca = FoldedChar(a, i), cb = FoldedChar(b, j);
        // Order follows the folded codes, so a double-byte character compares as its 16-bit
        // lead-trail value.
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

AnsiString StringReplace(const AnsiString& s, const AnsiString& from, const AnsiString& to, unsigned flags) {
    // Needed: an empty `from` matches at every position without advancing, so the loop below would
    // never end.
    if (from.empty()) return s;
    const bool all = flags & rfReplaceAll;
    const bool ignoreCase = flags & rfIgnoreCase;
    auto matchesAt = [&](std::size_t p) {
        if (p + from.size() > s.size()) return false;
        for (std::size_t k = 0; k < from.size(); ++k) {
            char x = s[p + k], y = from[k];
            // The comparison goes byte by byte; ignoring case folds ASCII letters only.
            if (ignoreCase ? AsciiUpper(x) != AsciiUpper(y) : x != y) return false;
        }
        return true;
    };
    AnsiString out;
    out.reserve(s.size());
    std::size_t p = 0;
    while (p < s.size()) {
        if (matchesAt(p)) {
            out += to;
            p += from.size();
            if (!all) {
                // Only the first occurrence is replaced: "aXaXa" with "X" to "-" gives "a-aXa".
                out.append(s, p, AnsiString::npos);
                return out;
            }
            continue;
        }
        out += s[p++];
    }
    return out;
}

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<int> ParseInt(const AnsiString& s) {
    std::size_t p = 0;
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) ++p;
    if (p == s.size()) return std::nullopt;
    std::size_t hexStart = AnsiString::npos;
    // A single-character prefix: "$1F", "x1F" and "X1F" all give 31.
    if (s[p] == '$' || s[p] == 'x' || s[p] == 'X') {
        hexStart = p + 1;
    } else if (s[p] == '0' && p + 1 < s.size() && (s[p + 1] == 'x' || s[p + 1] == 'X')) {
        hexStart = p + 2;
    }
    if (hexStart != AnsiString::npos) {
        // A prefix with no digits, such as "0x" or "$", is no number.
        if (hexStart >= s.size()) return std::nullopt;
        std::uint32_t value = 0;
        int significant = 0;
        for (std::size_t q = hexStart; q < s.size(); ++q) {
            int d = HexDigit(s[q]);
            if (d < 0) return std::nullopt;
            // Leading zeros are not counted, so "$000000001" passes with one significant digit.
            if (significant > 0 || d != 0) ++significant;
            if (significant > 8) return std::nullopt;
            value = (value << 4) | static_cast<std::uint32_t>(d);
        }
        // The 32 bits are read as a signed value: "$FFFFFFFF" gives -1.
        return static_cast<int>(static_cast<std::int32_t>(value));
    }
    bool negative = false;
    if (s[p] == '+' || s[p] == '-') {
        negative = s[p] == '-';
        ++p;
    }
    if (p >= s.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; p < s.size(); ++p) {
        if (s[p] < '0' || s[p] > '9') return std::nullopt;
        value = value * 10 + (s[p] - '0');
        // Stopping here keeps long digit strings from overflowing the 64-bit sum; 2147483648
        // itself is let through so that "-2147483648" can be formed.
        if (value > 2147483648LL) return std::nullopt;
    }
    if (negative) value = -value;
    // Rejects "2147483648" and "+2147483648", whose magnitude fits only when negated.
    if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace

int StrToIntDef(const AnsiString& s, int def) { return ParseInt(s).value_or(def); }

AnsiString IntToStr(long long value) { return std::to_string(value); }

namespace {

// The leading part of `path` up to and including its last byte of `delimiters` that is a
// character of its own (not a trail byte); empty when there is none.
AnsiString UpToLastDelimiter(const AnsiString& path, const char* delimiters) {
    for (std::size_t p = path.size(); p >= 1; --p) {
        const char c = path[p - 1];
        // strchr also matches the terminator of `delimiters`, so without the zero check a zero
        // byte would count as a delimiter; ByteType skips a 0x5C that is a trail byte.
        if (c != '\0' && std::strchr(delimiters, c) != nullptr && ByteType(path, p) == mbSingleByte)
            return path.substr(0, p);
    }
    return AnsiString();
}

}  // namespace

// "C:\dir\file.txt" gives "C:\dir\", and "C:file" gives "C:".
AnsiString ExtractFilePath(const AnsiString& path) { return UpToLastDelimiter(path, "\\:"); }

AnsiString ExtractFolderPart(const AnsiString& path) { return UpToLastDelimiter(path, "\\/:"); }

AnsiString IncludeTrailingPathDelimiter(const AnsiString& path) {
    // A 0x5C that is a trail byte (0x95 0x5C under code page 932) still gets a backslash appended;
    // an empty path becomes "\".
    if (!path.empty() && path.back() == '\\' && ByteType(path, path.size()) == mbSingleByte) {
        return path;
    }
    return path + '\\';
}
