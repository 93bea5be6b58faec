// Cutting a command line into tokens, and reading them as numbers and window handles.
#include "Arguments.h"

#include <cstdint>

#include "Errors.h"
#include "Json.h"

namespace uidriver {

namespace {

// The text of the \u escape at `i` (just after the "u"), a surrogate pair taken whole; `i` is
// left on the escape's last digit.
std::string UnicodeEscape(const std::string& line, size_t& i) {
    // `i` sits on the "u", so the four hex digits are at i+1 to i+4 and must all lie inside the
    // line.
    if (i + 4 >= line.size()) Fail("bad \\u escape");
    unsigned code = std::stoul(line.substr(i + 1, 4), nullptr, 16);
    i += 4;
    if (code >= 0xD800 && code < 0xDC00 && line.compare(i + 1, 2, "\\u") == 0 && i + 6 < line.size()) {
        unsigned low = std::stoul(line.substr(i + 3, 4), nullptr, 16);
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        i += 6;
    }
    std::wstring wide;
    // Code points above 0xFFFF are split back into two UTF-16 units, because ToUtf8 converts a
    // wide string.
    if (code >= 0x10000) {
        wide += static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
        wide += static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
        wide += static_cast<wchar_t>(code);
    }
    return ToUtf8(wide);
}

// The string literal that starts at `i` (its opening quote); `i` is left after its closing quote.
std::string StringLiteral(const std::string& line, size_t& i) {
    std::string token;
    for (++i;; ++i) {
        if (i >= line.size()) Fail("unterminated string");
        char c = line[i];
        if (c == '"') break;
        if (c != '\\') {
            token += c;
            continue;
        }
        if (++i >= line.size()) Fail("unterminated string");
        switch (line[i]) {
            case 'n': token += '\n'; break;
            case 'b': token += '\b'; break;
            case 'f': token += '\f'; break;
            case 't': token += '\t'; break;
            case 'r': token += '\r'; break;
            case 'u': token += UnicodeEscape(line, i); break;
            // Any other escaped character, such as \" or \\, is kept as itself.
            default: token += line[i];
        }
    }
    // The loop ends on the closing quote, and stepping past it lets Tokenize go on right after the
    // literal, so "a"b gives the two tokens a and b.
    ++i;
    return token;
}

}  // namespace

std::vector<std::string> Tokenize(const std::string& line) {
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        if (line[i] == '"') {
            tokens.push_back(StringLiteral(line, i));
            continue;
        }
        // A quote inside a bare word does not start a literal, so ab"c is one token.
        size_t end = line.find_first_of(" \t", i);
        if (end == std::string::npos) end = line.size();
        tokens.push_back(line.substr(i, end - i));
        i = end;
    }
    return tokens;
}

const std::string& Args::At(size_t i) const {
    // Token 0 is the command's name, which names the command in the message.
    if (i >= tokens_.size()) Fail("missing argument " + std::to_string(i) + " of " + tokens_[0]);
    return tokens_[i];
}

long long Args::Number(size_t i) const {
    const std::string& token = At(i);
    size_t used = 0;
    long long value = 0;
    try {
        // Base 0 reads a 0x prefix as hexadecimal and a leading 0 as octal; values out of range
        // throw and are caught here.
        value = std::stoll(token, &used, 0);
    } catch (const std::exception&) {
        Fail("not a number: " + token);
    }
    // Trailing text fails the whole token: "12ms" stops after "12", and "08" stops after the octal
    // "0".
    if (used != token.size()) Fail("not a number: " + token);
    return value;
}

DWORD Args::Milliseconds(size_t i) const {
    long long ms = Number(i);
    if (ms < 0 || ms > 600000) Fail("timeout out of range: " + At(i));
    return static_cast<DWORD>(ms);
}

HWND ParseWindow(const std::string& token) {
    size_t used = 0;
    unsigned long long value = 0;
    try {
        value = std::stoull(token, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    // A throw leaves `used` at 0, so empty and non-numeric tokens fail here just as trailing text
    // does; "0x1A2B" gives the handle value 6699.
    if (used == 0 || used != token.size()) Fail("not a window handle: " + token);
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
}

}  // namespace uidriver
