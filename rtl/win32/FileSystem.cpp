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

// Missing also when the attributes cannot be read.
PathKind FsKind(const std::string& path, bool* readOnly) {
    const DWORD attributes = GetFileAttributesW(SystemPath(path).c_str());
    if (readOnly) *readOnly = false;
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Directory;
    if (readOnly) *readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    return PathKind::File;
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

// False when CreateFile or the size query fails; a folder cannot be opened this way.
bool FsOpenRead(const std::string& path, FileHandle& handle, std::uint64_t& size) {
    HANDLE h = CreateFileW(SystemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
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

// The writer replaces a file by renaming over it, which needs the right to delete it: a program
// that holds the file open without allowing that (the running game) makes this open fail with a
// sharing violation. Any other failure is not taken for "in use".
bool FsInUse(const std::string& path) {
    HANDLE h = CreateFileW(SystemPath(path).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return false;
    }
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

}  // namespace os
