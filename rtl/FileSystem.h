// The operating system's file calls that the runtime is built on (one backend per system).
// Paths are byte strings of any length: on Windows in the ANSI code page (or UTF-8, once a
// program has chosen that with SetPathEncoding), on Linux as the system takes them. A backend
// whose classic calls stop at 259 characters takes longer paths through its long-path form.
// A backend provides every function below: win32/ the real Windows system, posix/ the real
// Linux system (for the Linux packer), fake/ the in-memory machine of the unit tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace os {

// How path bytes become the system's names where the system wants text (Windows); the
// installer's paths are in the ANSI code page, the packer's in UTF-8. Process-wide, set once
// at start-up before any file call; Linux and the in-memory machine take the bytes as they are.
enum class PathEncoding { Ansi, Utf8 };
void SetPathEncoding(PathEncoding encoding);

enum class PathKind { Missing, File, Directory };
// What the path names; Missing also when it cannot be looked at. With `readOnly`, also whether
// it is a file with the read-only attribute (false when it is not a file).
PathKind FsKind(const std::string& path, bool* readOnly = nullptr);

// The leading part of `path` up to and including its last folder delimiter (by the rules of
// the system's paths); empty when there is none.
std::string FsDirectoryOf(const std::string& path);

using FileHandle = std::intptr_t;
constexpr FileHandle kNoFile = -1;
enum class CreateResult { Created, Exists, Failed };
// Creates a new, empty file for exclusive writing, held so that FsRemove of another writer
// leaves it alone; a `program` is made runnable where the system asks for that. Exists when the
// name is taken, Failed when it cannot be created (missing directory, bad name, no permission).
CreateResult FsCreateNew(const std::string& path, FileHandle& handle, bool program = false);
// Writes up to `count` bytes; returns how many were written, 0 when the write failed.
std::size_t FsWrite(FileHandle handle, const void* data, std::size_t count);
// Pushes the file's data to the disk; false on failure.
bool FsFlush(FileHandle handle);
// Closes the file; false when the system reports a failure.
bool FsClose(FileHandle handle);
// Moves the file that `handle` has open for writing, named `source`, over `target` in one step,
// replacing an existing target (whose permissions it takes where the system has them), and
// closes it; false when it could not be moved (the handle is closed either way).
bool FsCommit(FileHandle handle, const std::string& source, const std::string& target);
// Removes a file; false on failure, and when another writer holds it (FsCreateNew).
bool FsRemove(const std::string& path);
// The names (without directory) of the files in `directory` (which ends in a delimiter) whose
// names begin with `prefix`, letter case ignored where the system ignores it; empty when there
// are none or the directory cannot be read.
std::vector<std::string> FsFilesStartingWith(const std::string& directory, const std::string& prefix);

// Opens an existing file for reading, sharing it with every other program; false when it cannot
// be opened (missing, a folder, no permission).
bool FsOpenRead(const std::string& path, FileHandle& handle, std::uint64_t& size);
// Reads up to `count` bytes at the file's position; how many were read, 0 at the end of the file
// or on failure.
std::size_t FsRead(FileHandle handle, void* buffer, std::size_t count);
// True when another program holds the file open so that it cannot be replaced (a running game);
// false otherwise, also when the file does not exist.
bool FsInUse(const std::string& path);

}  // namespace os
