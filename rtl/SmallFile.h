// A small file read whole, over the runtime's file calls (settings files of other programs).
#pragma once

#include <cstddef>
#include <string>

// The bytes of a file of at most `limit` bytes. False, `bytes` untouched, when it cannot be
// opened or read, is a directory, or is larger.
bool ReadSmallFile(const std::string& path, std::size_t limit, std::string& bytes);
