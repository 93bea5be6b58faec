// The operating system's file calls, the one file layer of the installer and the packer (one
// backend per system). Paths are byte strings of any length: on Windows in the ANSI code page (or
// UTF-8, once a program has chosen that with SetPathEncoding), on Linux as the system takes them.
// A backend whose classic calls stop at 259 characters takes longer paths through its long-path
// form. A backend provides every function below: win32/ the real Windows system, posix/ the real
// Linux system (for the Linux packer), fake/ the in-memory machine of the unit tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rtl/ScopedHandle.h"

namespace os {

// How path bytes become the system's names where the system wants text (Windows); the
// installer's paths are in the ANSI code page, the packer's in UTF-8. Process-wide, set once
// at start-up before any file call; Linux and the in-memory machine take the bytes as they are.
enum class PathEncoding { Ansi, Utf8 };
void SetPathEncoding(PathEncoding encoding);

// What a path names. Nothing exists also when it cannot be looked at.
struct FileInfo {
    bool exists = false;
    bool directory = false;
    bool readOnly = false;  // a file with the read-only attribute (or, on Linux, writable by nobody)
    std::uint64_t size = 0;  // a file's bytes
};
FileInfo FsStat(const std::string& path);
// True when both names lead to one existing file or folder.
bool FsSameFile(const std::string& a, const std::string& b);

// The leading part of `path` up to and including its last folder delimiter (by the rules of
// the system's paths); empty when there is none.
std::string FsDirectoryOf(const std::string& path);
// The folder of the running program, without a delimiter at its end; empty when it cannot be told.
std::string FsProgramDirectory();

// The system's text for the failure of the last file call of this thread, for messages.
std::string FsLastErrorText();

// An open file. ScopedFile is its one owner.
using FileHandle = std::intptr_t;
constexpr FileHandle kNoFile = -1;
// Closes the file; false when the system reports a failure.
bool FsClose(FileHandle handle);
struct FileTraits {
    using Handle = FileHandle;
    static Handle Invalid() noexcept { return kNoFile; }
    static bool Close(Handle handle) noexcept { return FsClose(handle); }
};
using ScopedFile = ScopedHandle<FileTraits>;

enum class CreateResult { Created, Exists, Failed };
// Creates a new, empty file for exclusive writing, held so that FsRemove of another writer
// leaves it alone; a `program` is made runnable where the system asks for that. Exists when the
// name is taken, Failed when it cannot be created (missing directory, bad name, no permission).
CreateResult FsCreateNew(const std::string& path, FileHandle& handle, bool program = false);
// Writes up to `count` bytes at the file's position; returns how many were written, 0 when the
// write failed.
std::size_t FsWrite(FileHandle handle, const void* data, std::size_t count);
// Writes all the bytes at `offset`; the file's position is then at its end. False on failure.
bool FsWriteAt(FileHandle handle, std::uint64_t offset, const void* data, std::size_t count);
// Pushes the file's data to the disk; false on failure.
bool FsFlush(FileHandle handle);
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
// The names of the files and folders in `directory` (none when it cannot be read), for the
// packer, which looks for a game's file as the player's Windows finds it, whatever the letter
// case. The in-memory machine has none.
std::vector<std::string> FsDirectoryEntries(const std::string& directory);
// Creates the folder and the folders above it that are missing; false when one cannot be made
// or a file of that name is in the way.
bool FsCreateDirectories(const std::string& path);
// True when the folder has no entries (or does not exist).
bool FsIsEmptyDirectory(const std::string& path);
// Removes a folder that has no entries; false when it cannot (it has some, or no permission).
bool FsRemoveDirectory(const std::string& path);

// Opens an existing file for reading, sharing it with every other program; false when it cannot
// be opened (missing, a folder, no permission). With `inUse`, the same open also tells whether
// another program holds the file open so that it cannot be replaced (as FsInUse), which costs
// the system no second open of the file.
bool FsOpenRead(const std::string& path, FileHandle& handle, std::uint64_t& size, bool* inUse = nullptr);
// Reads up to `count` bytes at the file's position; how many were read, 0 at the end of the file
// or on failure.
std::size_t FsRead(FileHandle handle, void* buffer, std::size_t count);
// Reads up to `count` bytes at `offset`: how many were read, 0 at the end of the file, -1 on
// failure.
long long FsReadAt(FileHandle handle, std::uint64_t offset, void* buffer, std::size_t count);
// A read-only view of a range of an open file: its pages come from the file where the system maps
// files (never copied into private memory). MappedView is its one owner.
struct FileView {
    const unsigned char* data = nullptr;  // the range's first byte
    void* base = nullptr;                 // what the system mapped: the range from an aligned offset
    std::size_t baseSize = 0;
    bool operator==(const FileView&) const = default;
};
// Maps `size` bytes of a file open for reading (FsOpenRead) from `offset`, which need not be
// aligned; false when it cannot (the range goes past the end of the file, no address space).
bool FsMapView(FileHandle file, std::uint64_t offset, std::size_t size, FileView& view);
// Gives the view back; false when the system reports a failure.
bool FsUnmapView(const FileView& view);
struct FileViewTraits {
    using Handle = FileView;
    static Handle Invalid() noexcept { return {}; }
    static bool Close(const Handle& view) noexcept { return FsUnmapView(view); }
};
using MappedView = ScopedHandle<FileViewTraits>;

// A second thread for work that runs beside the caller's: the pages of a mapped file brought in
// ahead of their reading, the digest of the bytes being written. Start hands it a job, once the
// job before has ended, and returns at once; Wait returns once the job has ended. Where the system
// runs no such thread (or cannot start one), Start runs the job itself before it returns.
class HelperThread {
public:
    HelperThread() = default;
    ~HelperThread();
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;
    // `job(context)` must not throw; what it reads must stay there until Wait (or the next Start,
    // or the helper's end).
    using Job = void (*)(void* context);
    void Start(Job job, void* context);
    void Wait();

private:
    struct Worker;
    Worker* worker_ = nullptr;  // started with the first job, where the system runs one
    bool busy_ = false;
    bool none_ = false;  // the system gave no thread: jobs run on the caller's
};

// True when another program holds the file open so that it cannot be replaced (a running game);
// false otherwise, also when the file does not exist.
bool FsInUse(const std::string& path);

enum class CopyResult { Copied, Unsupported, Failed, SourceEnded };
// Appends `count` bytes of `in` from `offset` to `out` at its position, inside the system, as cp
// copies, and runs `meanwhile` on the calling thread while the system copies (another thread's
// time, where a second processor is free). Unsupported, having done nothing (not even
// `meanwhile`), where the system has no such copy (Windows); Failed when a read or a write failed
// (the reason in FsLastErrorText); SourceEnded when `in` holds fewer bytes than asked for.
// `meanwhile` may throw: its exception passes to the caller once the copy has ended.
CopyResult FsCopyRange(FileHandle in, std::uint64_t offset, std::uint64_t count, FileHandle out,
                       const std::function<void()>& meanwhile);

}  // namespace os
