// ASCII letter case, the same under every code page: only 'A'-'Z' and 'a'-'z' change, every other
// byte or code unit (a lead or trail byte of a double-byte character included) stays as it is.
// Header-only, for the runtime, the packer's PE layer and the tests alike.
#pragma once

#include <string>
#include <string_view>

template <class Char>
constexpr Char AsciiUpper(Char c) {
    return (c >= Char('a') && c <= Char('z')) ? static_cast<Char>(c - Char('a') + Char('A')) : c;
}

template <class Char>
constexpr Char AsciiLower(Char c) {
    return (c >= Char('A') && c <= Char('Z')) ? static_cast<Char>(c - Char('A') + Char('a')) : c;
}

inline std::string AsciiUpperText(std::string text) {
    for (char& c : text) c = AsciiUpper(c);
    return text;
}

inline std::string AsciiLowerText(std::string text) {
    for (char& c : text) c = AsciiLower(c);
    return text;
}

// Equal texts when ASCII letters are compared without regard to case.
inline bool SameTextAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    }
    return true;
}

// True when a byte of the text is outside ASCII (0x80 or above).
inline bool HasHighBytes(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
}
