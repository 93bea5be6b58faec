// The packer's system layer on Windows: code page 932 through MultiByteToWideChar and
// WideCharToMultiByte, the console in its own encoding.
#include "rtl/win32/WinApi.h"

#include <string>

#include "pe/Errors.h"
#include "console/Platform.h"
#include "pe/Utf8.h"

namespace platform {
namespace {

constexpr UINT kCp932 = 932;

std::wstring Wide(const std::string& utf8) {
    const std::u16string text = Utf8ToUtf16(utf8);
    return std::wstring(text.begin(), text.end());
}

std::string InCodePage(std::string_view utf8, UINT codePage) {
    const std::wstring wide = Wide(std::string(utf8));
    if (wide.empty()) return {};
    const int n =
        WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Text to a console in UTF-16; to a file or pipe in the console's code page.
void WriteText(DWORD which, std::string_view utf8, bool raw) {
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0, written = 0;
    if (!raw && GetConsoleMode(h, &mode)) {
        const std::wstring wide = Wide(std::string(utf8));
        WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    UINT codePage = GetConsoleOutputCP();
    if (codePage == 0) codePage = GetACP();
    const std::string bytes = raw || codePage == CP_UTF8 ? std::string(utf8) : InCodePage(utf8, codePage);
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

bool DecodeCp932(std::string_view bytes, std::u32string& out, std::size_t& badOffset) {
    out.clear();
    // One character at a time, so that a failure has a place.
    for (std::size_t i = 0; i < bytes.size();) {
        const int length = IsDBCSLeadByteEx(kCp932, static_cast<BYTE>(bytes[i])) && i + 1 < bytes.size() ? 2 : 1;
        wchar_t wide[2];
        const int n = MultiByteToWideChar(kCp932, MB_ERR_INVALID_CHARS, bytes.data() + i, length, wide, 2);
        if (n != 1) {
            badOffset = i;
            return false;
        }
        out += static_cast<char32_t>(wide[0]);
        i += static_cast<std::size_t>(length);
    }
    return true;
}

bool EncodeCp932Char(char32_t cp, std::string& out) {
    if (cp >= 0x10000 || (cp >= 0xD800 && cp < 0xE000)) return false;
    const wchar_t wide = static_cast<wchar_t>(cp);
    char bytes[4];
    BOOL usedDefault = FALSE;
    const int n =
        WideCharToMultiByte(kCp932, WC_NO_BEST_FIT_CHARS, &wide, 1, bytes, sizeof bytes, nullptr, &usedDefault);
    if (n <= 0 || usedDefault) return false;
    out.append(bytes, static_cast<std::size_t>(n));
    return true;
}

void WriteOut(std::string_view utf8, bool raw) { WriteText(STD_OUTPUT_HANDLE, utf8, raw); }
void WriteErr(std::string_view utf8) { WriteText(STD_ERROR_HANDLE, utf8, false); }

}  // namespace platform
