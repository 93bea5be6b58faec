// File calls on Windows. Paths come in the system's ANSI code page (the installer) or in UTF-8
// (the packer, which says so once at start-up) and go to the wide calls; a path too long for the
// classic calls goes in its long-path form (\\?\ and the full path), so that no length that the
// target itself fits in can make a call fail.
#include "rtl/FileSystem.h"
#include "rtl/SysUtils.h"
#include "rtl/win32/Handles.h"
#include "rtl/win32/Paths.h"
#include "rtl/win32/Text.h"
#include "rtl/win32/WinApi.h"

#include <algorithm>
#include <vector>

namespace os {
namespace {

// The code page of path bytes: the ANSI code page unless the program chose UTF-8.
UINT pathCodePage = CP_ACP;

// The full form of a path for the wide calls; empty when it cannot be made.
std::wstring FullPath(const std::wstring& path) {
    if (path.empty()) return path;
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return std::wstring();
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return std::wstring();
    full.resize(length);
    return full;
}

// A name that the system hands back, in the bytes of the paths; `lossy` tells whether a
// character had no bytes (the ANSI code page lacks it).
std::string PathBytes(const wchar_t* wide, bool& lossy) {
    lossy = false;
    if (pathCodePage == CP_ACP) return AnsiText(wide, &lossy);
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string text(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), n, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(n - 1));
    return text;
}

}  // namespace

void SetPathEncoding(PathEncoding encoding) { pathCodePage = encoding == PathEncoding::Utf8 ? CP_UTF8 : CP_ACP; }

// As it is while its full form fits the classic calls (a relative path counts with the current
// directory in front), else the long-path form of its full form.
std::wstring SystemPath(const std::string& path) {
    std::wstring wide = WideText(path, pathCodePage);
    const std::wstring full = FullPath(wide);
    if (full.empty()) return full;
    if (full.size() < MAX_PATH) return wide;
    if (full.rfind(L"\\\\?\\", 0) == 0) return full;
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// Nothing exists also when the attributes cannot be read.
FileInfo FsStat(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(SystemPath(path).c_str(), GetFileExInfoStandard, &data)) return {};
    FileInfo info;
    info.exists = true;
    info.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info.readOnly = !info.directory && (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (!info.directory) info.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return info;
}

// By volume and file index; false when either cannot be opened.
bool FsSameFile(const std::string& a, const std::string& b) {
    auto identity = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
        const ScopedFileHandle h(CreateFileW(SystemPath(path).c_str(), 0,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        return h.Valid() && GetFileInformationByHandle(h.Get(), &info);
    };
    BY_HANDLE_FILE_INFORMATION x{}, y{};
    return identity(a, x) && identity(b, y) && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

// Empty when the module's name does not fit 32,767 characters or has no folder.
std::string FsProgramDirectory() {
    std::vector<wchar_t> path(32768);
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0 || n >= path.size()) return {};
    path[n] = L'\0';
    bool lossy = false;
    const std::string full = PathBytes(path.data(), lossy);
    const std::string folder = FsDirectoryOf(full);
    return folder.empty() ? folder : folder.substr(0, folder.size() - 1);
}

// The system's message for GetLastError, without its line break and full stop.
std::string FsLastErrorText() {
    const DWORD code = GetLastError();
    ScopedLocalMemory<wchar_t> text;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(text.Put()), 0, nullptr);
    bool lossy = false;
    std::string reason = n ? PathBytes(text.Get(), lossy) : "error " + std::to_string(code);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
        reason.pop_back();
    return reason;
}

// In the ANSI code page a backslash can be the second byte of a character; in UTF-8 it cannot.
std::string FsDirectoryOf(const std::string& path) {
    if (pathCodePage == CP_ACP) return ExtractFolderPart(path);
    const std::size_t last = path.find_last_of("\\/:");
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

// Failed for every error but an existing name. The file is opened so that it can be renamed
// through its handle once it is complete, and shared with nobody, so that no other writer can
// remove it meanwhile.
CreateResult FsCreateNew(const std::string& path, FileHandle& handle, bool) {
    HANDLE h = CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) ? CreateResult::Exists
                                                                             : CreateResult::Failed;
    }
    handle = reinterpret_cast<FileHandle>(h);
    return CreateResult::Created;
}

// 0 when WriteFile fails or writes nothing.
std::size_t FsWrite(FileHandle handle, const void* data, std::size_t count) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count, 0x7FFFFFFF));
    DWORD written = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(handle), data, chunk, &written, nullptr)) return 0;
    return written;
}

// False when a seek or a write fails.
bool FsWriteAt(FileHandle handle, std::uint64_t offset, const void* data, std::size_t count) {
    HANDLE file = reinterpret_cast<HANDLE>(handle);
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) return false;
    for (const auto* p = static_cast<const char*>(data); count != 0;) {
        const std::size_t put = FsWrite(handle, p, count);
        if (put == 0) return false;
        p += put;
        count -= put;
    }
    at.QuadPart = 0;
    return SetFilePointerEx(file, at, nullptr, FILE_END) != 0;
}

bool FsFlush(FileHandle handle) { return FlushFileBuffers(reinterpret_cast<HANDLE>(handle)) != 0; }

bool FsClose(FileHandle handle) { return CloseHandle(reinterpret_cast<HANDLE>(handle)) != 0; }

// False when the move fails (target locked, read-only, no permission). The rename goes through
// the open handle, one request instead of opening the file a second time; where the system
// does not take that (an old one that wants another form of the name), by the file's name.
bool FsCommit(FileHandle handle, const std::string& source, const std::string& target) {
    HANDLE file = reinterpret_cast<HANDLE>(handle);
    const std::wstring to = FullPath(SystemPath(target));
    bool moved = false;
    if (!to.empty()) {
        std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t));
        auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        rename->ReplaceIfExists = TRUE;
        rename->RootDirectory = nullptr;
        rename->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
        to.copy(rename->FileName, to.size());
        moved = SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(buffer.size())) != 0;
    }
    CloseHandle(file);
    if (moved) return true;
    return MoveFileExW(SystemPath(source).c_str(), SystemPath(target).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool FsRemove(const std::string& path) { return DeleteFileW(SystemPath(path).c_str()) != 0; }

// The system's own wildcard match, which also looks at short names: the caller checks each name.
std::vector<std::string> FsFilesStartingWith(const std::string& directory, const std::string& prefix) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    const ScopedFindHandle search(FindFirstFileExW(SystemPath(directory + prefix + "*").c_str(), FindExInfoBasic,
                                                   &found, FindExSearchNameMatch, nullptr, 0));
    if (!search) return names;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        bool lossy = false;
        std::string name = PathBytes(found.cFileName, lossy);
        // A name the ANSI code page cannot spell is nobody's that this program wrote.
        if (!name.empty() && !lossy) names.push_back(std::move(name));
    } while (FindNextFileW(search.Get(), &found));
    return names;
}

std::vector<std::string> FsDirectoryEntries(const std::string& directory) {
    std::vector<std::string> names;
    const bool delimited = !directory.empty() && (directory.back() == '\\' || directory.back() == '/');
    WIN32_FIND_DATAW found;
    const ScopedFindHandle search(FindFirstFileExW(SystemPath(directory + (delimited ? "*" : "\\*")).c_str(),
                                                   FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0));
    if (!search) return names;
    do {
        const std::wstring wide = found.cFileName;
        if (wide == L"." || wide == L"..") continue;
        bool lossy = false;
        std::string name = PathBytes(found.cFileName, lossy);
        if (!name.empty() && !lossy) names.push_back(std::move(name));
    } while (FindNextFileW(search.Get(), &found));
    return names;
}

// False at the first folder that cannot be made, or when a file of that name is in the way.
bool FsCreateDirectories(const std::string& path) {
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/' && path[i] != '\\') continue;
        if (i < path.size() && pathCodePage == CP_ACP && ByteType(path, i + 1) != mbSingleByte) continue;
        const std::string prefix = path.substr(0, i);
        if (prefix.empty() || prefix.back() == ':' || prefix == "\\" || FsStat(prefix).directory) continue;
        if (!CreateDirectoryW(SystemPath(prefix).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    if (FsStat(path).directory) return true;
    SetLastError(ERROR_DIRECTORY);
    return false;
}

bool FsIsEmptyDirectory(const std::string& path) {
    WIN32_FIND_DATAW found{};
    const ScopedFindHandle find(FindFirstFileW(SystemPath(path + "\\*").c_str(), &found));
    if (!find) return true;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") return false;
    } while (FindNextFileW(find.Get(), &found));
    return true;
}

// False when RemoveDirectory fails (entries left, no permission, another program in the folder).
bool FsRemoveDirectory(const std::string& path) { return RemoveDirectoryW(SystemPath(path).c_str()) != 0; }

namespace {

// The writer replaces a file by renaming over it, which needs the right to delete it: a program
// that holds the file open without allowing that (the running game) makes an open that asks for
// it fail with a sharing violation. Any other failure is not taken for "in use".
bool IsSharingViolation(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

HANDLE OpenShared(const std::string& path, DWORD access) {
    return CreateFileW(SystemPath(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

}  // namespace

// False when CreateFile or the size query fails; a folder cannot be opened this way. Asked
// whether the file is in use, the open asks for the right to replace it too; when that is
// refused (a sharing violation, or any other reason) the file is opened again for reading alone.
bool FsOpenRead(const std::string& path, FileHandle& handle, std::uint64_t& size, bool* inUse) {
    HANDLE h = OpenShared(path, inUse ? GENERIC_READ | DELETE : GENERIC_READ);
    if (inUse) {
        *inUse = h == INVALID_HANDLE_VALUE && IsSharingViolation(GetLastError());
        if (h == INVALID_HANDLE_VALUE) h = OpenShared(path, GENERIC_READ);
    }
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER length;
    if (!GetFileSizeEx(h, &length)) {
        CloseHandle(h);
        return false;
    }
    handle = reinterpret_cast<FileHandle>(h);
    size = static_cast<std::uint64_t>(length.QuadPart);
    return true;
}

// 0 when ReadFile fails or the file has ended.
std::size_t FsRead(FileHandle handle, void* buffer, std::size_t count) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count, 0x7FFFFFFF));
    DWORD read = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle), buffer, chunk, &read, nullptr)) return 0;
    return read;
}

// -1 when ReadFile fails; at most 1 GiB a call.
long long FsReadAt(FileHandle handle, std::uint64_t offset, void* buffer, std::size_t count) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle), buffer, want, &got, &at)) {
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return got;
}

// Windows has no copy between two open files inside the system.
CopyResult FsCopyRange(FileHandle, std::uint64_t, std::uint64_t, FileHandle, const std::function<void()>&) {
    return CopyResult::Unsupported;
}

// A view of the file's section from the allocation granule that holds `offset`; the section's
// handle goes at once, the view keeps it.
bool FsMapView(FileHandle handle, std::uint64_t offset, std::size_t size, FileView& view) {
    HANDLE file = reinterpret_cast<HANDLE>(handle);
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(file, &length) || offset > static_cast<std::uint64_t>(length.QuadPart) ||
        size > static_cast<std::uint64_t>(length.QuadPart) - offset) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    static const unsigned char kNothing = 0;
    if (size == 0) {
        view = {&kNothing, nullptr, 0};
        return true;
    }
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const std::uint64_t start = offset / system.dwAllocationGranularity * system.dwAllocationGranularity;
    const std::size_t span = size + static_cast<std::size_t>(offset - start);
    const ScopedKernelHandle section(CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!section) return false;
    void* base = MapViewOfFile(section.Get(), FILE_MAP_READ, static_cast<DWORD>(start >> 32),
                               static_cast<DWORD>(start), span);
    if (base == nullptr) return false;
    view = {static_cast<const unsigned char*>(base) + (offset - start), base, span};
    return true;
}

bool FsUnmapView(const FileView& view) { return view.base == nullptr || UnmapViewOfFile(view.base) != 0; }

// See IsSharingViolation.
bool FsInUse(const std::string& path) {
    HANDLE h = CreateFileW(SystemPath(path).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return false;
    }
    return IsSharingViolation(GetLastError());
}

// The helper's thread: runs each job it is given, and says when it has ended.
struct HelperThread::Worker {
    ScopedKernelHandle thread;
    ScopedKernelHandle go{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    ScopedKernelHandle done{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    Job job = nullptr;  // none: the thread ends
    void* context = nullptr;

    static DWORD WINAPI Main(void* self) {
        Worker& w = *static_cast<Worker*>(self);
        for (;;) {
            WaitForSingleObject(w.go.Get(), INFINITE);
            if (!w.job) return 0;
            w.job(w.context);
            SetEvent(w.done.Get());
        }
    }
};

HelperThread::~HelperThread() {
    if (worker_ == nullptr) return;
    Wait();
    worker_->job = nullptr;
    SetEvent(worker_->go.Get());
    WaitForSingleObject(worker_->thread.Get(), INFINITE);
    delete worker_;
}

void HelperThread::Start(Job job, void* context) {
    Wait();
    if (worker_ == nullptr && !none_) {
        auto* worker = new Worker;
        if (worker->go && worker->done)
            worker->thread.Reset(CreateThread(nullptr, 64 * 1024, &Worker::Main, worker, STACK_SIZE_PARAM_IS_A_RESERVATION,
                                              nullptr));
        if (worker->thread) {
            worker_ = worker;
        } else {
            delete worker;
            none_ = true;
        }
    }
    if (none_) return job(context);
    worker_->job = job;
    worker_->context = context;
    busy_ = true;
    SetEvent(worker_->go.Get());
}

void HelperThread::Wait() {
    if (!busy_) return;
    WaitForSingleObject(worker_->done.Get(), INFINITE);
    busy_ = false;
}

}  // namespace os
