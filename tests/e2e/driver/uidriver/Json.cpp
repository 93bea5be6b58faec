// JSON text of the driver's answers, and the UTF-8 and UTF-16 conversions they need.
#include "Json.h"

#include <cstdint>
#include <cstdio>

#include "Errors.h"

namespace uidriver {

// The first call measures the UTF-8 byte count, and the second fills a string of exactly that
// size; an empty input returns early.
std::string ToUtf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring FromUtf8(const std::string& text) {
    if (text.empty()) return {};
    int size =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    // Only this measuring call carries MB_ERR_INVALID_CHARS, so malformed UTF-8 fails the command
    // before the conversion below runs.
    if (size <= 0) Fail("argument is not valid UTF-8");
    std::wstring out(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

std::string HexBytes(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Each byte gives two lowercase hex digits, high nibble first, so byte 0xA7 gives "a7".
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string Quote(const std::string& utf8) {
    std::string out = "\"";
    // Reading bytes as unsigned keeps UTF-8 bytes of 0x80 and above out of the control-character
    // branch, so they are copied unchanged.
    for (unsigned char c : utf8) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buffer[8];
                    snprintf(buffer, sizeof buffer, "\\u%04x", c);
                    out += buffer;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

JsonObject& JsonObject::Raw(const char* key, const std::string& json) {
    // A comma is added only when text_ is longer than one character; `json` is inserted verbatim,
    // so it must already be valid JSON.
    text_ += (text_.size() > 1 ? "," : "") + Quote(key) + ":" + json;
    return *this;
}

JsonObject& JsonObject::Handle(const char* key, const void* value) {
    // A handle is written as the decimal value of its pointer, and a null one as null.
    return Raw(key, value ? std::to_string(reinterpret_cast<uintptr_t>(value)) : "null");
}

std::string JsonArray(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
    return out + "]";
}

std::string RectJson(const RECT& r) {
    // Edges become an origin and a size, so left 10 and right 110 give w 100.
    return JsonObject().Num("x", r.left).Num("y", r.top).Num("w", r.right - r.left).Num("h", r.bottom - r.top).Done();
}

}  // namespace uidriver
