// The packer's system layer on Linux: POSIX files and folders, iconv for code page 932.
#include "console/Platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <thread>

#include <algorithm>
#include <vector>

#include "pe/Errors.h"
#include "rtl/ScopedHandle.h"

namespace platform {
namespace {

struct IconvTraits {
    using Handle = iconv_t;
    static Handle Invalid() noexcept { return reinterpret_cast<iconv_t>(-1); }
    static bool Close(Handle cd) noexcept { return ::iconv_close(cd) == 0; }
};

struct DirTraits {
    using Handle = DIR*;
    static Handle Invalid() noexcept { return nullptr; }
    static bool Close(Handle dir) noexcept { return ::closedir(dir) == 0; }
};

class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(::iconv_open(to, from)) {
        if (!cd_) throw PackError(std::string("iconv cannot convert from ") + from + " to " + to);
    }
    // Converts all of `in`; false at the first byte that does not convert.
    bool Convert(std::string_view in, std::string& out, std::size_t& badOffset) {
        const iconv_t cd = cd_.Get();
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        std::size_t left = in.size();
        char chunk[4096];
        while (left != 0) {
            char* dst = chunk;
            std::size_t room = sizeof chunk;
            const std::size_t r = ::iconv(cd, &src, &left, &dst, &room);
            out.append(chunk, static_cast<std::size_t>(dst - chunk));
            if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
                badOffset = static_cast<std::size_t>(src - in.data());
                return false;
            }
        }
        char* dst = chunk;
        std::size_t room = sizeof chunk;
        ::iconv(cd, nullptr, nullptr, &dst, &room);
        out.append(chunk, static_cast<std::size_t>(dst - chunk));
        return true;
    }

private:
    ScopedHandle<IconvTraits> cd_;
};

void WriteFd(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
}

// UTF-8 text in the encoding of the locale's character set.
std::string ForTerminal(std::string_view utf8) {
    const char* codeset = ::nl_langinfo(CODESET);
    if (codeset == nullptr || std::strcmp(codeset, "UTF-8") == 0) return std::string(utf8);
    static Iconv toTerminal((std::string(codeset) + "//TRANSLIT").c_str(), "UTF-8");
    std::string out;
    std::size_t bad = 0;
    std::string_view rest = utf8;
    while (!toTerminal.Convert(rest, out, bad)) {
        out += '?';
        rest.remove_prefix(bad + 1);
        while (!rest.empty() && (static_cast<unsigned char>(rest.front()) & 0xC0) == 0x80) rest.remove_prefix(1);
    }
    return out;
}

}  // namespace

FileInfo Stat(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {true, S_ISDIR(st.st_mode), static_cast<std::uint64_t>(st.st_size)};
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat x {
    }, y{};
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

void CreateDirectories(const std::string& path) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            throw PackError("cannot create the folder " + prefix + ": " + Reason());
        }
        if (slash == std::string::npos) break;
    }
    if (!Stat(path).directory)
        throw PackError("cannot create the folder " + path + ": a file of that name is in the way");
}

std::vector<std::string> DirectoryEntries(const std::string& path) {
    std::vector<std::string> names;
    const ScopedHandle<DirTraits> dir(::opendir(path.c_str()));
    if (!dir) return names;
    while (const dirent* e = ::readdir(dir.Get())) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    }
    return names;
}

std::string ExecutableDirectory() {
    std::string path(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0) return {};
    path.resize(static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/'));
}

bool DecodeCp932(std::string_view bytes, std::u32string& out, std::size_t& badOffset) {
    static Iconv fromCp932("UTF-32LE", "CP932");
    std::string wide;
    const bool ok = fromCp932.Convert(bytes, wide, badOffset);
    out.clear();
    for (std::size_t i = 0; i + 4 <= wide.size(); i += 4) {
        out += static_cast<char32_t>(Load32(reinterpret_cast<const std::uint8_t*>(wide.data() + i)));
    }
    return ok;
}

bool EncodeCp932Char(char32_t cp, std::string& out) {
    static Iconv toCp932("CP932", "UTF-32LE");
    std::uint8_t wide[4];
    Store32(wide, static_cast<std::uint32_t>(cp));
    std::string bytes;
    std::size_t bad = 0;
    if (!toCp932.Convert(std::string_view(reinterpret_cast<const char*>(wide), 4), bytes, bad) || bytes.empty())
        return false;
    out += bytes;
    return true;
}

void WriteOut(std::string_view utf8, bool raw) { WriteFd(STDOUT_FILENO, raw ? std::string(utf8) : ForTerminal(utf8)); }
void WriteErr(std::string_view utf8) { WriteFd(STDERR_FILENO, ForTerminal(utf8)); }

std::string Reason() { return std::strerror(errno); }

namespace file {

namespace {

int Fd(Handle file) { return static_cast<int>(file); }

// Appends the range at the file's position, through the kernel where the file systems allow it
// and through a buffer where they do not; the error text, or empty on success.
std::string KernelCopy(int in, std::uint64_t offset, std::uint64_t count, const std::string& name, int out,
                       const std::string& outName) {
    auto from = static_cast<off64_t>(offset);
    bool kernel = true;
    std::vector<char> buffer;
    while (count != 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, 1u << 30));
        ssize_t done = 0;
        if (kernel) {
            done = ::copy_file_range(in, &from, out, nullptr, want, 0);
            if (done < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
                kernel = false;  // a file system that cannot: through a buffer instead
                continue;
            }
        } else {
            buffer.resize(1 << 18);
            done = ::pread(in, buffer.data(), std::min(want, buffer.size()), from);
            if (done > 0) {
                for (const char* p = buffer.data(); p != buffer.data() + done;) {
                    const long long put = Write(out, p, static_cast<std::size_t>(buffer.data() + done - p));
                    if (put <= 0) return "cannot write " + outName + ": " + Reason();
                    p += put;
                }
                from += done;
            }
        }
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return "cannot copy " + name + " into " + outName + ": " + Reason();
        if (done == 0) return "cannot read " + name + ": the file became shorter while the packer read it";
        count -= static_cast<std::uint64_t>(done);
    }
    return {};
}

}  // namespace

bool Close(Handle file) noexcept { return ::close(Fd(file)) == 0; }

Owned OpenForReading(const std::string& path, std::uint64_t& size) {
    Owned file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) throw PackError("cannot open " + path + ": " + Reason());
    struct stat st {};
    if (::fstat(Fd(file.Get()), &st) != 0) throw PackError("cannot read " + path + ": " + Reason());
    if (S_ISDIR(st.st_mode)) throw PackError("cannot read " + path + ": it is a folder, not a file");
    size = static_cast<std::uint64_t>(st.st_size);
    ::posix_fadvise(Fd(file.Get()), 0, 0, POSIX_FADV_SEQUENTIAL);
    return file;
}

long long ReadAt(Handle file, std::uint64_t offset, void* buffer, std::size_t count) {
    for (;;) {
        const ssize_t got = ::pread(Fd(file), buffer, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        return got;
    }
}

long long Write(Handle file, const void* data, std::size_t count) {
    for (;;) {
        const ssize_t put = ::write(Fd(file), data, count);
        if (put < 0 && errno == EINTR) continue;
        return put;
    }
}

bool WriteAt(Handle file, std::uint64_t offset, const void* data, std::size_t count) {
    return ::pwrite(Fd(file), data, count, static_cast<off_t>(offset)) == static_cast<ssize_t>(count);
}

// The copy goes through the kernel on a second thread while this thread reads the same bytes for
// the observer: the sum then costs no time of its own when a second processor is free.
bool CopyInSystem(const ByteSource& source, Handle in, std::uint64_t offset, std::uint64_t count, Handle out,
                  const std::string& outName, const ByteObserver* observe) {
    std::string copyFailure;
    std::thread copier([&] { copyFailure = KernelCopy(Fd(in), offset, count, source.Name(), Fd(out), outName); });
    std::exception_ptr readFailure;
    try {
        if (observe != nullptr) ReadRange(source, offset, count, *observe);
    } catch (...) {
        readFailure = std::current_exception();
    }
    copier.join();
    if (readFailure) std::rethrow_exception(readFailure);
    if (!copyFailure.empty()) throw PackError(copyFailure);
    return true;
}

}  // namespace file

}  // namespace platform
