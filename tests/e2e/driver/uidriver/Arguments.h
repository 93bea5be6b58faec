// The words of one command line of the UI driver.
#pragma once

#include "rtl/win32/WinApi.h"

#include <string>
#include <vector>

namespace uidriver {

// A token is a bare word or a JSON string literal (for paths and texts with spaces).
std::vector<std::string> Tokenize(const std::string& line);

// The tokens of a command, the command's name first; a missing or malformed one fails the command.
class Args {
public:
    explicit Args(std::vector<std::string> tokens) : tokens_(std::move(tokens)) {}

    size_t Size() const { return tokens_.size(); }
    const std::string& At(size_t i) const;
    // A decimal, hexadecimal (0x) or octal number, the whole token.
    long long Number(size_t i) const;
    // A time-out of 0 to 600000 ms.
    DWORD Milliseconds(size_t i) const;

private:
    std::vector<std::string> tokens_;
};

// A window handle written as a number.
HWND ParseWindow(const std::string& token);

}  // namespace uidriver
