// File calls on Linux, for the Linux packer. Paths are bytes as the system takes them. A writer
// holds its new file with an exclusive lock, so that FsRemove of another writer, which takes the
// lock first, leaves it alone as Windows leaves a file that is open.
#include "rtl/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>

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

// Nothing exists also when the path cannot be looked at; a file without write permission for
// anybody counts as read-only.
FileInfo FsStat(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    FileInfo info;
    info.exists = true;
    info.directory = S_ISDIR(st.st_mode);
    info.readOnly = !info.directory && (st.st_mode & 0222) == 0;
    info.size = info.directory ? 0 : static_cast<std::uint64_t>(st.st_size);
    return info;
}

bool FsSameFile(const std::string& a, const std::string& b) {
    struct stat x {};
    struct stat y {};
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && SameFile(x, y);
}

std::string FsDirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Empty when /proc does not tell.
std::string FsProgramDirectory() {
    std::string path(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0) return {};
    path.resize(static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/'));
}

std::string FsLastErrorText() { return std::strerror(errno); }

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

// False when pwrite fails or writes nothing; the position is moved to the end as the contract says.
bool FsWriteAt(FileHandle handle, std::uint64_t offset, const void* data, std::size_t count) {
    const auto* p = static_cast<const char*>(data);
    while (count != 0) {
        const ssize_t put = ::pwrite(Fd(handle), p, count, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        offset += static_cast<std::uint64_t>(put);
        count -= static_cast<std::size_t>(put);
    }
    return ::lseek(Fd(handle), 0, SEEK_END) >= 0;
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

std::vector<std::string> FsDirectoryEntries(const std::string& directory) {
    std::vector<std::string> names;
    const ScopedHandle<DirTraits> dir(::opendir(directory.empty() ? "." : directory.c_str()));
    if (!dir) return names;
    while (const dirent* e = ::readdir(dir.Get())) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    }
    return names;
}

// False at the first folder that cannot be made, or when a file of that name is in the way.
bool FsCreateDirectories(const std::string& path) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    if (FsStat(path).directory) return true;
    errno = ENOTDIR;
    return false;
}

bool FsIsEmptyDirectory(const std::string& path) {
    const ScopedHandle<DirTraits> dir(::opendir(path.c_str()));
    if (!dir) return true;
    while (const dirent* e = ::readdir(dir.Get())) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) return false;
    }
    return true;
}

bool FsRemoveDirectory(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

// False when the file cannot be opened or is a folder. Files are read front to back.
bool FsOpenRead(const std::string& path, FileHandle& handle, std::uint64_t& size, bool* inUse) {
    if (inUse) *inUse = false;  // see FsInUse
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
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

// -1 when pread fails.
long long FsReadAt(FileHandle handle, std::uint64_t offset, void* buffer, std::size_t count) {
    for (;;) {
        const ssize_t got = ::pread(Fd(handle), buffer, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        return got;
    }
}

// The range from the page that holds `offset`; the pages are read ahead, as the views are read
// front to back.
bool FsMapView(FileHandle handle, std::uint64_t offset, std::size_t size, FileView& view) {
    struct stat st {};
    if (::fstat(Fd(handle), &st) != 0 || offset > static_cast<std::uint64_t>(st.st_size) ||
        size > static_cast<std::uint64_t>(st.st_size) - offset) {
        errno = EINVAL;
        return false;
    }
    static const unsigned char kNothing = 0;
    if (size == 0) {
        view = {&kNothing, nullptr, 0};
        return true;
    }
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t start = offset / page * page;
    const std::size_t length = size + static_cast<std::size_t>(offset - start);
    void* base = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, Fd(handle), static_cast<off_t>(start));
    if (base == MAP_FAILED) return false;
    ::madvise(base, length, MADV_SEQUENTIAL);
    view = {static_cast<const unsigned char*>(base) + (offset - start), base, length};
    return true;
}

bool FsUnmapView(const FileView& view) { return view.base == nullptr || ::munmap(view.base, view.baseSize) == 0; }

// Linux lets a file that others hold open be replaced: none is ever in use in that sense.
bool FsInUse(const std::string&) { return false; }

namespace {

// Through the kernel (copy_file_range) where the file systems allow it, else through a buffer.
CopyResult CopyRange(FileHandle in, std::uint64_t offset, std::uint64_t count, FileHandle out) {
    auto from = static_cast<off64_t>(offset);
    bool kernel = true;
    std::vector<char> buffer;
    while (count != 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, 1u << 30));
        ssize_t done = 0;
        if (kernel) {
            done = ::copy_file_range(Fd(in), &from, Fd(out), nullptr, want, 0);
            if (done < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
                kernel = false;  // a file system that cannot: through a buffer instead
                continue;
            }
        } else {
            buffer.resize(1 << 18);
            done = ::pread(Fd(in), buffer.data(), std::min(want, buffer.size()), from);
            if (done > 0) {
                for (const char* p = buffer.data(); p != buffer.data() + done;) {
                    const std::size_t put = FsWrite(out, p, static_cast<std::size_t>(buffer.data() + done - p));
                    if (put == 0) return CopyResult::Failed;
                    p += put;
                }
                from += done;
            }
        }
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return CopyResult::Failed;
        if (done == 0) return CopyResult::SourceEnded;
        count -= static_cast<std::uint64_t>(done);
    }
    return CopyResult::Copied;
}

}  // namespace

// The copy runs on a second thread; its failure's reason is taken there, where errno is.
CopyResult FsCopyRange(FileHandle in, std::uint64_t offset, std::uint64_t count, FileHandle out,
                       const std::function<void()>& meanwhile) {
    CopyResult result = CopyResult::Failed;
    int error = 0;
    std::thread copier([&] {
        result = CopyRange(in, offset, count, out);
        error = errno;
    });
    std::exception_ptr failure;
    try {
        if (meanwhile) meanwhile();
    } catch (...) {
        failure = std::current_exception();
    }
    copier.join();
    if (failure) std::rethrow_exception(failure);
    errno = error;
    return result;
}

// No second thread here: each job runs on the caller's.
HelperThread::~HelperThread() = default;
void HelperThread::Start(Job job, void* context) { job(context); }
void HelperThread::Wait() {}

}  // namespace os
