// File calls on Linux, for the Linux packer. Paths are bytes as the system takes them. A writer
// holds its new file with an exclusive lock, so that FsRemove of another writer, which takes the
// lock first, leaves it alone as Windows leaves a file that is open.
#include "rtl/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "rtl/ScopedHandle.h"

namespace os {
namespace {

struct DescriptorTraits {
    using Handle = int;
    static Handle Invalid() noexcept { return -1; }
    static bool Close(Handle fd) noexcept { return ::close(fd) == 0; }
};
using Descriptor = ScopedHandle<DescriptorTraits>;

struct DirTraits {
    using Handle = DIR*;
    static Handle Invalid() noexcept { return nullptr; }
    static bool Close(Handle dir) noexcept { return ::closedir(dir) == 0; }
};

int Fd(FileHandle handle) { return static_cast<int>(handle); }

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// True when `path` still names the file open as `fd` (a writer that lost its name to another
// must not move somebody else's file).
bool NamesFile(const std::string& path, int fd) {
    struct stat byName {};
    struct stat byHandle {};
    return ::lstat(path.c_str(), &byName) == 0 && ::fstat(fd, &byHandle) == 0 && SameFile(byName, byHandle);
}

}  // namespace

// Linux takes path bytes as they are.
void SetPathEncoding(PathEncoding) {}

// Missing also when the file cannot be looked at; a file without write permission for anybody
// counts as read-only.
PathKind FsKind(const std::string& path, bool* readOnly) {
    struct stat st {};
    if (readOnly) *readOnly = false;
    if (::stat(path.c_str(), &st) != 0) return PathKind::Missing;
    if (S_ISDIR(st.st_mode)) return PathKind::Directory;
    if (readOnly) *readOnly = (st.st_mode & 0222) == 0;
    return PathKind::File;
}

std::string FsDirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Failed for every error but an existing name. The lock is taken at once, before the file has
// any content; when another writer's clean-up took it first, that one removes the file and the
// name counts as taken. A file system without locks gives a file without one.
CreateResult FsCreateNew(const std::string& path, FileHandle& handle, bool program) {
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, program ? 0777 : 0666));
    if (!fd) return errno == EEXIST ? CreateResult::Exists : CreateResult::Failed;
    int locked = 0;
    while ((locked = ::flock(fd.Get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked != 0 && errno == EWOULDBLOCK) return CreateResult::Exists;
    handle = fd.Release();
    return CreateResult::Created;
}

// 0 when write fails or writes nothing.
std::size_t FsWrite(FileHandle handle, const void* data, std::size_t count) {
    for (;;) {
        const ssize_t put = ::write(Fd(handle), data, count);
        if (put < 0 && errno == EINTR) continue;
        return put < 0 ? 0 : static_cast<std::size_t>(put);
    }
}

bool FsFlush(FileHandle handle) { return ::fsync(Fd(handle)) == 0; }

bool FsClose(FileHandle handle) { return ::close(Fd(handle)) == 0; }

// False when the move fails (no permission, the name lost to another writer). An existing target
// hands its permissions on; the rename keeps the system's reason for a failure.
bool FsCommit(FileHandle handle, const std::string& source, const std::string& target) {
    const int fd = Fd(handle);
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
    bool moved = false;
    if (NamesFile(source, fd)) {
        moved = ::rename(source.c_str(), target.c_str()) == 0;
    } else {
        errno = ENOENT;
    }
    const int error = errno;
    ::close(fd);
    errno = error;
    return moved;
}

// The lock tells a file that a writer holds from one that a crash left; the name is checked to
// still be the locked file before it goes.
bool FsRemove(const std::string& path) {
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return false;
    // Held by a writer, or a file system that cannot tell: it stays.
    while (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return false;
    }
    if (!NamesFile(path, fd.Get())) return false;
    return ::unlink(path.c_str()) == 0;
}

// Names are compared byte for byte, as Linux compares them.
std::vector<std::string> FsFilesStartingWith(const std::string& directory, const std::string& prefix) {
    std::vector<std::string> names;
    const ScopedHandle<DirTraits> dir(::opendir(directory.empty() ? "." : directory.c_str()));
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir.Get())) {
        const std::string name = entry->d_name;
        if (name.rfind(prefix, 0) != 0) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir.Get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
            names.push_back(name);
    }
    return names;
}

// False when the file cannot be opened or is a folder.
bool FsOpenRead(const std::string& path, FileHandle& handle, std::uint64_t& size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    handle = static_cast<FileHandle>(fd);
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

// 0 at the end of the file or on failure.
std::size_t FsRead(FileHandle handle, void* buffer, std::size_t count) {
    for (;;) {
        const ssize_t got = ::read(Fd(handle), buffer, count);
        if (got < 0 && errno == EINTR) continue;
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
}

// Linux lets a file that others hold open be replaced: none is ever in use in that sense.
bool FsInUse(const std::string&) { return false; }

}  // namespace os
