// Prints what Windows reports of an executable's identity, as the file's properties read it:
// the version block through GetFileVersionInfo/VerQueryValue, and the size of the first icon
// through ExtractIconEx. One "name=value" line each, in UTF-8.
#include "rtl/win32/Handles.h"
#include "rtl/win32/WinApi.h"

#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Traits that let ScopedHandle own an HICON: nullptr is its empty value, and closing calls
// DestroyIcon.
struct IconTraits {
    using Handle = HICON;
    static Handle Invalid() noexcept { return nullptr; }
    static bool Close(Handle h) noexcept { return DestroyIcon(h) != 0; }
};

void Print(const char* name, const std::wstring& value) {
    // A UTF-16 unit yields at most 3 UTF-8 bytes (a surrogate pair of 2 units yields 4), so size *
    // 3 always fits; for example, 2 units get a 7-byte buffer.
    std::string utf8(static_cast<size_t>(value.size() * 3 + 1), '\0');
    const int n = WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(value.size()), utf8.data(),
                                      static_cast<int>(utf8.size()), nullptr, nullptr);
    // On failure n is 0, so the line is printed with an empty value.
    utf8.resize(static_cast<size_t>(n > 0 ? n : 0));
    printf("%s=%s\n", name, utf8.c_str());
}

}  // namespace

// verquery <file.exe>
int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: verquery <file.exe>\n");
        // Exit code 2 is a usage error; 1 means the version block could not be read.
        return 2;
    }
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(argv[1], &ignored);
    if (size == 0) {
        fprintf(stderr, "verquery: no version block (%lu)\n", GetLastError());
        return 1;
    }
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(argv[1], 0, size, block.data())) {
        fprintf(stderr, "verquery: GetFileVersionInfo failed (%lu)\n", GetLastError());
        return 1;
    }
    void* value = nullptr;
    UINT length = 0;
    // The root path "\\" yields the VS_FIXEDFILEINFO, and its length is checked before the
    // structure is read.
    if (VerQueryValueW(block.data(), L"\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
        // Each DWORD holds two 16-bit parts, high then low; for example, dwFileVersionMS
        // 0x00010002 prints as 1.2.
        printf("fixed=%lu.%lu.%lu.%lu\n", fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xFFFF,
               fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF);
    }
    // Translation is an array of WORD pairs (language, code page); a length of at least 4 bytes
    // assures one pair, and only the first pair is used.
    if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length) && length >= 4) {
        const WORD* translation = static_cast<const WORD*>(value);
        wchar_t table[16];
        // Four hex digits of language, then four of code page, name the string table; 8 digits
        // plus the null fit in 16.
        swprintf(table, 16, L"%04x%04x", translation[0], translation[1]);
        for (const wchar_t* name :
             {L"FileVersion", L"ProductVersion", L"ProductName", L"CompanyName", L"FileDescription"}) {
            const std::wstring path = std::wstring(L"\\StringFileInfo\\") + table + L"\\" + name;
            // A string the table lacks is skipped without any output.
            if (!VerQueryValueW(block.data(), path.c_str(), &value, &length)) continue;
            // The names above are ASCII, so copying each wchar_t into a char keeps them intact.
            std::string key(name, name + wcslen(name));
            // The reported length counts characters including the terminating null, hence the
            // minus one; a length of 0 gives an empty value.
            Print(key.c_str(), std::wstring(static_cast<const wchar_t*>(value), length > 0 ? length - 1 : 0));
        }
    }
    HICON large = nullptr;
    // Only the large version of icon 0 is requested, and the count returned must be exactly 1.
    if (ExtractIconExW(argv[1], 0, &large, nullptr, 1) == 1 && large != nullptr) {
        const ScopedHandle<IconTraits> icon(large);
        ICONINFO info{};
        if (GetIconInfo(icon.Get(), &info)) {
            // GetIconInfo hands the caller new colour and mask bitmaps; both scoped objects delete
            // them on every path out.
            const ScopedGdiObject<HBITMAP> color(info.hbmColor), mask(info.hbmMask);
            BITMAP bitmap{};
            if (info.hbmColor != nullptr && GetObjectW(info.hbmColor, sizeof bitmap, &bitmap) != 0) {
                // The colour at the middle, as 32-bit pixels read it.
                BITMAPINFO header{};
                header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
                header.bmiHeader.biWidth = bitmap.bmWidth;
                // A negative height asks for top-down rows, so row 0 is the top row of the icon.
                header.bmiHeader.biHeight = -bitmap.bmHeight;
                header.bmiHeader.biPlanes = 1;
                header.bmiHeader.biBitCount = 32;
                header.bmiHeader.biCompression = BI_RGB;
                std::vector<DWORD> pixels(static_cast<size_t>(bitmap.bmWidth) * static_cast<size_t>(bitmap.bmHeight));
                // GetDIBits needs a device context for the conversion to 32-bit pixels.
                const ScopedWindowDc screen = GetWindowDc(nullptr);
                if (GetDIBits(screen.Get().dc, info.hbmColor, 0, static_cast<UINT>(bitmap.bmHeight), pixels.data(),
                              &header, DIB_RGB_COLORS) != 0) {
                    // Index is row h/2 times the width plus column w/2: for a 32x32 icon that is
                    // 16*32+16 = 528.
                    const DWORD middle =
                        pixels[static_cast<size_t>(bitmap.bmHeight / 2 * bitmap.bmWidth + bitmap.bmWidth / 2)];
                    // A BI_RGB pixel read as a DWORD is 0xXXRRGGBB, so the mask leaves the red,
                    // green and blue values as #RRGGBB.
                    printf("icon=%ldx%ld #%06lx\n", bitmap.bmWidth, bitmap.bmHeight, middle & 0xFFFFFF);
                }
            }
        }
    }
    // A file without an icon still ends with 0.
    return 0;
}
