// What the install locator asks of the shell, one task a call (one backend per system): the
// Programs folders, environment expansion, the target of a shortcut, UTF-8 text in the ANSI code
// page and what kind of system runs the program. Each call gives back everything it obtains before it
// returns; a failure is a false result with the outputs left as they were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

constexpr std::size_t kMaxPath = 260;

// Shell folder identifiers.
constexpr int kCsidlPrograms = 2;
constexpr int kCsidlCommonPrograms = 23;

// The find data of a file, laid out as the shell's WIN32_FIND_DATAA.
struct FileTime {
    std::uint32_t low;
    std::uint32_t high;
};
struct FindData {
    std::uint32_t fileAttributes;
    FileTime creationTime;
    FileTime lastAccessTime;
    FileTime lastWriteTime;
    std::uint32_t fileSizeHigh;
    std::uint32_t fileSizeLow;
    std::uint32_t reserved0;
    std::uint32_t reserved1;
    char fileName[kMaxPath];
    char alternateFileName[14];
};

// The file-system path of a special folder (a CSIDL value), asked with the desktop window as
// owner. False when the shell names no such folder, names one without a file-system path, or
// does not report plain success.
bool SpecialFolderPath(int csidl, std::string& path);

// The text with its %NAME% references expanded, however long the expansion. False when the
// system cannot expand it.
bool ExpandEnvironmentText(const std::string& text, std::string& expanded);

// What a shell link (a .lnk file) starts: the target's file-system path and its find data.
struct ShortcutTarget {
    std::string path;
    FindData findData;
};
// Loads the file as a shell link (read only) and gives its target. False when the file cannot
// be loaded as a shell link (missing, another kind of file, a path whose wide form does not
// fit 260 characters), or when the link names no file-system target that fits 260 bytes; any
// result of the shell other than plain success counts as failure.
bool ReadShellLink(const std::string& shortcutPath, ShortcutTarget& target);

// UTF-8 text (what other programs' settings files hold) in the ANSI code page. False when it is
// not valid UTF-8 or holds a character that the code page lacks.
bool Utf8ToAnsi(const std::string& utf8, std::string& ansi);

// True when the program runs under Wine (or Proton) rather than on Windows.
bool RunningUnderWine();

}  // namespace os
