// A line for whoever debugs the program: the system's debugger output on Windows, a list that
// tests read in the in-memory machine. Never a file, never shown to the player.
#pragma once

#include <string>

namespace os {

// Sends one line; nothing happens when no one listens. Never fails.
void DebugLine(const std::string& text) noexcept;

}  // namespace os
