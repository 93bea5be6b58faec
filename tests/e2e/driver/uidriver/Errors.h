// How the UI driver's commands fail: a CommandError carries the message of the one-line answer.
#pragma once

#include "rtl/win32/WinApi.h"

#include <string>

namespace uidriver {

// How long a message to the program under test may take, and the interval of polling.
constexpr UINT kMessageTimeoutMs = 3000;
constexpr DWORD kPollMs = 2;

struct CommandError {
    std::string message;
};

[[noreturn]] inline void Fail(std::string message) { throw CommandError{std::move(message)}; }

// "<what> failed (error N): <system text>", the system text kept to ASCII so the JSON stays UTF-8.
std::string LastErrorText(const char* what);

}  // namespace uidriver
