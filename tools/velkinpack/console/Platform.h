// The packer's system layer: files, folders, code page 932, the console. Input and output files
// are written once, in Files.cpp, over the file calls at the end of this header and the runtime's
// atomic writer (rtl/AtomicWriter.h, the installer's own); everything else, and those calls, has
// one implementation per system (posix/, win32/).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pe/ByteIo.h"
#include "rtl/FileSystem.h"
#include "rtl/ScopedHandle.h"

// Paths are UTF-8 text with "/" or "\" (on Windows) between folders.
namespace platform {

struct FileInfo {
    bool exists = false;
    bool directory = false;
    std::uint64_t size = 0;
};
FileInfo Stat(const std::string& path);

// True when both names lead to one existing file.
bool SameFile(const std::string& a, const std::string& b);

// A file read at any offset (Files.cpp). Open throws PackError naming the file and the reason.
std::shared_ptr<ByteSource> OpenInput(const std::string& path);
// A file that is opened when its bytes are first read and closed by Release; reading fails
// when its size is no longer `expectedSize`.
std::shared_ptr<ByteSource> OpenInputLater(const std::string& path, std::uint64_t expectedSize);

// A new file written beside `path` and put in its place by Commit, so that a failed run leaves
// the old file (or none) and no half-written one (Files.cpp, over the runtime's atomic writer).
// It keeps the mode of the file it replaces; a new `program` may be run where the system asks
// for that.
class OutputFile : public ByteSink {
public:
    static std::unique_ptr<OutputFile> Create(const std::string& path, bool program = false);
    virtual void Commit() = 0;
};

// Creates the folder and the folders above it; throws PackError when that fails.
void CreateDirectories(const std::string& path);
// True when the folder has no entries (or does not exist).
bool IsEmptyDirectory(const std::string& path);
// The names of the folder's entries, files and folders (none when it cannot be read).
std::vector<std::string> DirectoryEntries(const std::string& path);
// The folder of the running packer executable, empty when it cannot be told.
std::string ExecutableDirectory();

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

// --- The file calls under Files.cpp, one implementation per system ----------------------------
// A call that fails leaves the system's reason for Reason(), which the caller asks at once.

// The system's text for the failure of the last call (the atomic writer's calls too).
std::string Reason();

namespace file {

// An open file: a descriptor on Linux, a handle on Windows (as the runtime's file calls hold it).
using Handle = os::FileHandle;
// False when the system reports a failure.
bool Close(Handle file) noexcept;
struct Traits {
    using Handle = file::Handle;
    static Handle Invalid() noexcept { return -1; }
    static bool Close(Handle h) noexcept { return file::Close(h); }
};
using Owned = ScopedHandle<Traits>;

// Opens an existing file for reading in order and gives its size; throws PackError "cannot open
// P: ...", "cannot read P: ..." or "cannot read P: it is a folder, not a file".
Owned OpenForReading(const std::string& path, std::uint64_t& size);
// Reads up to `count` bytes at `offset`: how many were read, 0 at the end of the file, -1 on failure.
long long ReadAt(Handle file, std::uint64_t offset, void* buffer, std::size_t count);

// Writes up to `count` bytes at the file's position: how many were written, 0 or less on failure.
long long Write(Handle file, const void* data, std::size_t count);
// Writes all the bytes at `offset`; the position stays at the end of the file. False on failure.
bool WriteAt(Handle file, std::uint64_t offset, const void* data, std::size_t count);

// Appends `count` bytes of `in` from `offset` to the end of `out` inside the system, where the
// system can (copy_file_range on Linux), while `observe` sees the same bytes read from `source`.
// False, having done nothing, where it cannot (Windows); throws PackError when the copy fails.
bool CopyInSystem(const ByteSource& source, Handle in, std::uint64_t offset, std::uint64_t count, Handle out,
                  const std::string& outName, const ByteObserver* observe);

}  // namespace file

}  // namespace platform

// The packer's command line, arguments as UTF-8; returns the exit status.
int RunPacker(const std::vector<std::string>& args);
