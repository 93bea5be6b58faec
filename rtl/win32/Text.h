// Byte strings to and from the wide text that the system's W functions take. The product's own
// texts are code page 932 whatever the system's ANSI code page is; paths and what the system
// hands back are in the ANSI code page.
#pragma once

#include "rtl/win32/WinApi.h"

#include <string>

// The code page of the product's texts.
constexpr UINT kProductCodePage = 932;

// The bytes as wide text in `codePage`; empty when they cannot be converted.
inline std::wstring WideText(const std::string& text, UINT codePage) {
    if (text.empty()) return std::wstring();
    const int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

// A terminated wide text as bytes of the ANSI code page, as the system's A functions give it
// (a character that the code page lacks becomes its default character); `lossy`, when given,
// tells whether that happened.
inline std::string AnsiText(const wchar_t* wide, bool* lossy = nullptr) {
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string text;
    if (n > 1) {
        text.resize(static_cast<std::size_t>(n));
        WideCharToMultiByte(CP_ACP, 0, wide, -1, text.data(), n, nullptr, &usedDefault);
        text.resize(static_cast<std::size_t>(n - 1));
    }
    if (lossy) *lossy = usedDefault != FALSE;
    return text;
}
