// The packer's system layer beyond the runtime's files (rtl/FileSystem.h): code page 932 and the
// console, one implementation per system (posix/, win32/).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Code page 932 bytes as code points; false at the first byte that does not decode, with its
// offset in `badOffset`.
bool DecodeCp932(std::string_view bytes, std::u32string& out, std::size_t& badOffset);
// Appends the code page 932 bytes of one character; false when code page 932 has none.
bool EncodeCp932Char(char32_t cp, std::string& out);

// Writes UTF-8 text to standard output or standard error: on Linux in the terminal's encoding
// (`raw`: the bytes as they are, for JSON); on Windows to a console as its characters, and to a
// file or a pipe as UTF-8.
void WriteOut(std::string_view utf8, bool raw = false);
void WriteErr(std::string_view utf8);

}  // namespace platform

// The packer's command line, arguments as UTF-8; returns the exit status.
int RunPacker(const std::vector<std::string>& args);
