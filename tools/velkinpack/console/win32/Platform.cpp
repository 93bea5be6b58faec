// The packer's system layer on Windows: code page 932 through MultiByteToWideChar and
// WideCharToMultiByte, the console in UTF-16, a folder's entries with the runtime's long-path
// rule (os::SystemPath; the packer's paths are UTF-8, which Main.cpp tells the runtime).
#include "rtl/win32/Handles.h"
#include "rtl/win32/Paths.h"
#include "rtl/win32/WinApi.h"

#include <algorithm>
#include <string>
#include <vector>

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

// Text to a console as its characters (UTF-16, in pieces that older consoles take), whatever
// the console's code page; to a file or a pipe as UTF-8, the packer's own text.
void WriteText(DWORD which, std::string_view utf8) {
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0, written = 0;
    if (!GetConsoleMode(h, &mode)) {
        WriteFile(h, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
        return;
    }
    const std::wstring wide = Wide(std::string(utf8));
    constexpr std::size_t kPiece = 8192;
    for (std::size_t at = 0; at < wide.size();) {
        std::size_t n = std::min(kPiece, wide.size() - at);
        if (at + n < wide.size() && wide[at + n - 1] >= 0xD800 && wide[at + n - 1] < 0xDC00) --n;  // a pair stays whole
        if (!WriteConsoleW(h, wide.data() + at, static_cast<DWORD>(n), &written, nullptr)) return;
        at += n;
    }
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

void WriteOut(std::string_view utf8, bool) { WriteText(STD_OUTPUT_HANDLE, utf8); }
void WriteErr(std::string_view utf8) { WriteText(STD_ERROR_HANDLE, utf8); }

}  // namespace platform
