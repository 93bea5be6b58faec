// The UI driver's answers: one JSON object a line, and the texts that go into them.
#pragma once

#include "rtl/win32/WinApi.h"

#include <string>
#include <vector>

namespace uidriver {

// UTF-8 from UTF-16 and back; FromUtf8 fails the command on text that is not UTF-8.
std::string ToUtf8(const std::wstring& wide);
std::wstring FromUtf8(const std::string& text);

// Lower-case hexadecimal of every byte.
std::string HexBytes(const std::string& bytes);
// A JSON string literal of UTF-8 text.
std::string Quote(const std::string& utf8);

class JsonObject {
public:
    // A member whose value is JSON text already.
    JsonObject& Raw(const char* key, const std::string& json);
    JsonObject& Str(const char* key, const std::string& utf8) { return Raw(key, Quote(utf8)); }
    JsonObject& Num(const char* key, long long value) { return Raw(key, std::to_string(value)); }
    JsonObject& Flag(const char* key, bool value) { return Raw(key, value ? "true" : "false"); }
    // A window or other handle as a decimal number, null for none.
    JsonObject& Handle(const char* key, const void* value);
    std::string Done() const { return text_ + "}"; }

private:
    std::string text_ = "{";
};

// A JSON array of JSON texts.
std::string JsonArray(const std::vector<std::string>& items);
// {"x", "y", "w", "h"}
std::string RectJson(const RECT& r);

}  // namespace uidriver
