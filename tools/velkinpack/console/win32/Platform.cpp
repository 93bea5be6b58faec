// The packer's system layer on Windows: wide-character file calls with the runtime's long-path
// rule (os::SystemPath; the packer's paths are UTF-8, which Main.cpp tells the runtime), code
// page 932 through MultiByteToWideChar and WideCharToMultiByte, the console in UTF-16.
#include "rtl/win32/Handles.h"
#include "rtl/win32/Paths.h"
#include "rtl/win32/WinApi.h"

#include <algorithm>
#include <string>
#include <vector>

#include "pe/Errors.h"
#include "console/Platform.h"
#include "pe/Utf8.h"

namespace platform {
namespace {

constexpr UINT kCp932 = 932;

std::wstring Wide(const std::string& utf8) {
    const std::u16string text = Utf8ToUtf16(utf8);
    return std::wstring(text.begin(), text.end());
}

std::string Narrow(const wchar_t* wide, std::size_t count) {
    return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide), count));
}

// Text to a console as its characters (UTF-16, in pieces that older consoles take), whatever
// the console's code page; to a file or a pipe as UTF-8, the packer's own text.
void WriteText(DWORD which, std::string_view utf8) {
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0, written = 0;
    if (!GetConsoleMode(h, &mode)) {
        WriteFile(h, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
        return;
    }
    const std::wstring wide = Wide(std::string(utf8));
    constexpr std::size_t kPiece = 8192;
    for (std::size_t at = 0; at < wide.size();) {
        std::size_t n = std::min(kPiece, wide.size() - at);
        if (at + n < wide.size() && wide[at + n - 1] >= 0xD800 && wide[at + n - 1] < 0xDC00) --n;  // a pair stays whole
        if (!WriteConsoleW(h, wide.data() + at, static_cast<DWORD>(n), &written, nullptr)) return;
        at += n;
    }
}

}  // namespace

FileInfo Stat(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(os::SystemPath(path).c_str(), GetFileExInfoStandard, &data)) return {};
    return {true, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
            (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow};
}

bool SameFile(const std::string& a, const std::string& b) {
    auto identity = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
        const ScopedFileHandle h(CreateFileW(os::SystemPath(path).c_str(), 0,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        return h.Valid() && GetFileInformationByHandle(h.Get(), &info);
    };
    BY_HANDLE_FILE_INFORMATION x{}, y{};
    return identity(a, x) && identity(b, y) && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

void CreateDirectories(const std::string& path) {
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/' && path[i] != '\\') continue;
        const std::string prefix = path.substr(0, i);
        if (prefix.empty() || prefix.back() == ':' || prefix == "\\" || Stat(prefix).directory) continue;
        if (!CreateDirectoryW(os::SystemPath(prefix).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            throw PackError("cannot create the folder " + prefix + ": " + Reason());
        }
    }
    if (!Stat(path).directory)
        throw PackError("cannot create the folder " + path + ": a file of that name is in the way");
}

std::vector<std::string> DirectoryEntries(const std::string& path) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    const ScopedFindHandle find(FindFirstFileW(os::SystemPath(path + "\\*").c_str(), &found));
    if (!find) return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(Narrow(name.data(), name.size()));
    } while (FindNextFileW(find.Get(), &found));
    return names;
}

std::string ExecutableDirectory() {
    std::vector<wchar_t> path(32768);
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0 || n >= path.size()) return {};
    const std::string full = Narrow(path.data(), n);
    const std::size_t slash = full.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : full.substr(0, slash);
}

bool DecodeCp932(std::string_view bytes, std::u32string& out, std::size_t& badOffset) {
    out.clear();
    // One character at a time, so that a failure has a place.
    for (std::size_t i = 0; i < bytes.size();) {
        const int length = IsDBCSLeadByteEx(kCp932, static_cast<BYTE>(bytes[i])) && i + 1 < bytes.size() ? 2 : 1;
        wchar_t wide[2];
        const int n = MultiByteToWideChar(kCp932, MB_ERR_INVALID_CHARS, bytes.data() + i, length, wide, 2);
        if (n != 1) {
            badOffset = i;
            return false;
        }
        out += static_cast<char32_t>(wide[0]);
        i += static_cast<std::size_t>(length);
    }
    return true;
}

bool EncodeCp932Char(char32_t cp, std::string& out) {
    if (cp >= 0x10000 || (cp >= 0xD800 && cp < 0xE000)) return false;
    const wchar_t wide = static_cast<wchar_t>(cp);
    char bytes[4];
    BOOL usedDefault = FALSE;
    const int n =
        WideCharToMultiByte(kCp932, WC_NO_BEST_FIT_CHARS, &wide, 1, bytes, sizeof bytes, nullptr, &usedDefault);
    if (n <= 0 || usedDefault) return false;
    out.append(bytes, static_cast<std::size_t>(n));
    return true;
}

void WriteOut(std::string_view utf8, bool) { WriteText(STD_OUTPUT_HANDLE, utf8); }
void WriteErr(std::string_view utf8) { WriteText(STD_ERROR_HANDLE, utf8); }

// The system's text for the last error, without its line break.
std::string Reason() {
    const DWORD code = GetLastError();
    ScopedLocalMemory<wchar_t> text;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(text.Put()), 0, nullptr);
    std::string reason = n ? Narrow(text.Get(), n) : "error " + std::to_string(code);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
        reason.pop_back();
    return reason;
}

namespace file {

namespace {

HANDLE Native(Handle file) { return reinterpret_cast<HANDLE>(file); }
Owned Own(HANDLE file) { return Owned(reinterpret_cast<Handle>(file)); }

}  // namespace

bool Close(Handle file) noexcept { return CloseHandle(Native(file)) != 0; }

Owned OpenForReading(const std::string& path, std::uint64_t& size) {
    if (Stat(path).directory) throw PackError("cannot read " + path + ": it is a folder, not a file");
    Owned file = Own(CreateFileW(os::SystemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) throw PackError("cannot open " + path + ": " + Reason());
    LARGE_INTEGER bytes{};
    if (!GetFileSizeEx(Native(file.Get()), &bytes)) throw PackError("cannot read " + path + ": " + Reason());
    size = static_cast<std::uint64_t>(bytes.QuadPart);
    return file;
}

long long ReadAt(Handle file, std::uint64_t offset, void* buffer, std::size_t count) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(Native(file), buffer, want, &got, &at)) return -1;
    return got;
}

long long Write(Handle file, const void* data, std::size_t count) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
    DWORD put = 0;
    if (!WriteFile(Native(file), data, want, &put, nullptr)) return -1;
    return put;
}

bool WriteAt(Handle file, std::uint64_t offset, const void* data, std::size_t count) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(Native(file), at, nullptr, FILE_BEGIN)) return false;
    for (const auto* p = static_cast<const char*>(data); count != 0;) {
        const long long put = Write(file, p, count);
        if (put <= 0) return false;
        p += put;
        count -= static_cast<std::size_t>(put);
    }
    at.QuadPart = 0;
    return SetFilePointerEx(Native(file), at, nullptr, FILE_END) != 0;
}

bool CopyInSystem(const ByteSource&, Handle, std::uint64_t, std::uint64_t, Handle, const std::string&,
                  const ByteObserver*) {
    return false;
}

}  // namespace file

}  // namespace platform
