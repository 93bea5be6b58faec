// The in-memory file system of the native build, behind the runtime's file calls.
#include "rtl/fake/FakeFiles.h"

#include <algorithm>

#include "rtl/Ascii.h"
#include "rtl/FileSystem.h"
#include "rtl/SysUtils.h"

namespace fake {

// One instance for the process, shared by the os functions below and by tests; Reset puts it back
// to its freshly constructed state.
FileSystem& FileSystem::Get() {
    static FileSystem fs;
    return fs;
}

// Assigning a new object drops every file, handle, counter and fault at once; the constructor puts
// back the drive key C:, and current_ starts at C:\.
void FileSystem::Reset() { *this = FileSystem(); }

// Turns a path into its map key: relative paths are joined to the current directory, single-byte
// letters go upper case and / becomes \. Example: with current directory C:\, game/save.dat gives
// C:\GAME\SAVE.DAT.
std::string FileSystem::Key(const std::string& path) const {
    std::string full = path;
    bool absolute = full.size() >= 2 && full[1] == ':';
    if (!absolute) full = IncludeTrailingPathDelimiter(current_) + full;
    std::string key;
    for (std::size_t i = 0; i < full.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(full[i]);
        // A lead byte and its trail byte are copied unchanged, so a trail byte equal to / or to an
        // ASCII letter is neither converted nor upper-cased.
        if (IsLeadByte(b) && i + 1 < full.size()) {
            key += full[i];
            key += full[++i];
            continue;
        }
        // As on Windows, "/" is a folder delimiter too.
        key += full[i] == '/' ? '\\' : AsciiUpper(full[i]);
    }
    if (key.size() > 2 && key.back() == '\\' && ByteType(key, key.size()) == mbSingleByte) key.pop_back();
    return key;
}

std::string FileSystem::Parent(const std::string& key) {
    std::string dir = ExtractFilePath(key);
    if (dir.size() > 2 && dir.back() == '\\') dir.pop_back();
    return dir;
}

void FileSystem::AddDirectory(const std::string& path) {
    std::string key = Key(path);
    // Inserts each missing directory on the way up and stops at the first one present; C: comes
    // from the constructor and RemoveDirectory refuses two-byte keys, so the walk ends at the
    // drive at the latest.
    while (key.size() >= 2 && !dirs_.count(key)) {
        dirs_.insert(key);
        key = Parent(key);
    }
}

void FileSystem::AddFile(const std::string& path, const std::string& bytes, bool readOnly) {
    std::string key = Key(path);
    // Parents are made first, so one call adds a file at any depth; a file already at that key is
    // replaced and loses its lock.
    AddDirectory(Parent(key));
    files_[key] = File{bytes, readOnly, false};
}

void FileSystem::SetCurrentDirectory(const std::string& path) { current_ = path; }

void FileSystem::Lock(const std::string& path) { files_.at(Key(path)).locked = true; }

std::optional<std::string> FileSystem::Read(const std::string& path) const {
    auto it = files_.find(Key(path));
    if (it == files_.end()) return std::nullopt;
    return it->second.bytes;
}

std::vector<std::string> FileSystem::Files() const {
    std::vector<std::string> names;
    for (const auto& [key, file] : files_) names.push_back(key);
    return names;
}

bool FileSystem::IsReadOnly(const std::string& key) const {
    auto it = files_.find(key);
    return it != files_.end() && it->second.readOnly;
}

// Refuses when a file or directory already has the key (exists is set) or when the parent
// directory is missing (exists stays false); otherwise an empty file is made and stays open for
// Write until Close.
bool FileSystem::Create(const std::string& key, long long& handle, bool& exists) {
    exists = files_.count(key) || dirs_.count(key);
    if (exists) return false;
    if (!dirs_.count(Parent(key))) return false;
    files_[key] = File{};
    handle = nextHandle_++;
    open_[handle] = key;
    return true;
}

std::size_t FileSystem::Write(long long handle, const void* data, std::size_t count) {
    // Each call is logged before the handle is checked, so calls on an unknown handle are counted
    // too.
    ++writeCalls_;
    writes_.push_back({data, count});
    auto it = open_.find(handle);
    if (it == open_.end()) return 0;
    // The limits shrink n in turn. Example: chunk 4, fail-after 10 with 8 already written, free
    // space 1, count 100: n goes 4, 2, 1, free space drops to 0, and the next call returns 0.
    std::size_t n = count;
    if (maxChunk_) n = std::min(n, maxChunk_);
    if (failAfter_) {
        if (written_ >= *failAfter_) return 0;
        n = std::min(n, *failAfter_ - written_);
    }
    if (freeSpace_) {
        if (*freeSpace_ == 0) return 0;
        n = std::min(n, *freeSpace_);
        *freeSpace_ -= n;
    }
    // Only the accepted bytes are appended; the caller must send the rest in a later call.
    files_[it->second].bytes.append(static_cast<const char*>(data), n);
    written_ += n;
    return n;
}

bool FileSystem::Close(long long handle) { return open_.erase(handle) == 1 || readers_.erase(handle) == 1; }

bool FileSystem::OpenRead(const std::string& key, long long& handle, std::uint64_t& size) {
    auto it = files_.find(key);
    if (it == files_.end() || it->second.locked) return false;  // held open without sharing
    handle = nextHandle_++;
    readers_[handle] = {key, 0};
    size = it->second.bytes.size();
    return true;
}

std::size_t FileSystem::Read(long long handle, void* buffer, std::size_t count) {
    auto it = readers_.find(handle);
    if (it == readers_.end()) return 0;
    auto file = files_.find(it->second.first);
    if (file == files_.end()) return 0;
    const std::string& bytes = file->second.bytes;
    std::size_t& position = it->second.second;
    // The position is clamped to the size before subtracting, so reading at the end gives 0.
    // Example: 10 bytes, position 8, count 5 gives 2 and moves the position to 10.
    const std::size_t n = std::min(count, bytes.size() - std::min(position, bytes.size()));
    bytes.copy(static_cast<char*>(buffer), n, position);
    position += n;
    bytesRead_ += n;
    return n;
}

// Reads at an absolute offset without moving the position that Read keeps; an offset at or past
// the end gives 0, not -1.
long long FileSystem::ReadAt(long long handle, std::uint64_t offset, void* buffer, std::size_t count) {
    auto it = readers_.find(handle);
    if (it == readers_.end()) return -1;
    auto file = files_.find(it->second.first);
    if (file == files_.end()) return -1;
    const std::string& bytes = file->second.bytes;
    if (offset >= bytes.size()) return 0;
    const std::size_t n = std::min<std::size_t>(count, bytes.size() - static_cast<std::size_t>(offset));
    bytes.copy(static_cast<char*>(buffer), n, static_cast<std::size_t>(offset));
    bytesRead_ += n;
    return static_cast<long long>(n);
}

// Grows the file with zero bytes when the range ends past it, then overwrites in place; unlike
// Write it neither logs the call nor applies the chunk, fail-after or free-space limits.
bool FileSystem::WriteAt(long long handle, std::uint64_t offset, const void* data, std::size_t count) {
    auto it = open_.find(handle);
    if (it == open_.end()) return false;
    std::string& bytes = files_[it->second].bytes;
    if (offset + count > bytes.size()) bytes.resize(static_cast<std::size_t>(offset + count));
    bytes.replace(static_cast<std::size_t>(offset), count, static_cast<const char*>(data), count);
    return true;
}

// Every key from the target up to the drive is checked for a file before anything is created, so a
// refusal leaves the directories unchanged.
bool FileSystem::MakeDirectories(const std::string& key) {
    for (std::string k = key; k.size() > 2; k = Parent(k)) {
        if (files_.count(k)) return false;
    }
    AddDirectory(key);
    return true;
}

bool FileSystem::RemoveDirectory(const std::string& key) {
    if (!dirs_.count(key) || HasEntries(key) || key.size() <= 2) return false;
    dirs_.erase(key);
    return true;
}

// Only direct children count, files or directories, found by comparing each entry's Parent with
// the key.
bool FileSystem::HasEntries(const std::string& key) const {
    for (const auto& [file, bytes] : files_) {
        if (Parent(file) == key) return true;
    }
    for (const std::string& dir : dirs_) {
        if (dir != key && Parent(dir) == key) return true;
    }
    return false;
}

bool FileSystem::IsLocked(const std::string& key) const {
    auto it = files_.find(key);
    return it != files_.end() && it->second.locked;
}

// Moves the source record, flags included, to the target key; an existing target file is
// overwritten unless it is locked or read-only, and a directory at the target refuses.
bool FileSystem::Replace(const std::string& sourceKey, const std::string& targetKey) {
    auto source = files_.find(sourceKey);
    if (source == files_.end() || dirs_.count(targetKey)) return false;
    auto target = files_.find(targetKey);
    if (target != files_.end() && (target->second.locked || target->second.readOnly)) return false;
    File moved = std::move(source->second);
    files_.erase(source);
    files_[targetKey] = std::move(moved);
    return true;
}

// Lists direct children whose key begins with the prefix in key form. Example: directory C:\Save
// and prefix s give start C:\SAVE\S; C:\SAVE\S1.DAT yields S1.DAT, while C:\SAVE\SUB\X.DAT fails
// the Parent test.
std::vector<std::string> FileSystem::FilesStartingWith(const std::string& directory, const std::string& prefix) const {
    ++listings_;
    const std::string dir = Key(directory);
    const std::string start = Key(IncludeTrailingPathDelimiter(dir) + prefix);
    std::vector<std::string> names;
    for (const auto& [key, file] : files_) {
        if (key.rfind(start, 0) == 0 && Parent(key) == dir) names.push_back(key.substr(dir.size() + 1));
    }
    return names;
}

bool FileSystem::Remove(const std::string& key) {
    auto it = files_.find(key);
    if (it == files_.end() || it->second.locked) return false;
    files_.erase(it);
    return true;
}

}  // namespace fake

namespace os {

// The in-memory machine takes path bytes as they are.
void SetPathEncoding(PathEncoding) {}

FileInfo FsStat(const std::string& path) {
    auto& fs = fake::FileSystem::Get();
    const std::string key = fs.Key(path);
    FileInfo info;
    info.directory = fs.IsDirectory(key);
    info.exists = info.directory || fs.IsFile(key);
    if (!info.exists || info.directory) return info;
    info.readOnly = fs.IsReadOnly(key);
    info.size = fs.Read(path)->size();
    return info;
}

// Paths with the same key count as one file, so c:/game and C:\GAME match, provided the first
// names an existing file or directory.
bool FsSameFile(const std::string& a, const std::string& b) {
    auto& fs = fake::FileSystem::Get();
    return FsStat(a).exists && fs.Key(a) == fs.Key(b);
}

std::string FsDirectoryOf(const std::string& path) { return ExtractFolderPart(path); }

// The installer runs from the downloads folder of the machine's one user.
std::string FsProgramDirectory() { return "C:\\users\\player\\Downloads"; }

std::string FsLastErrorText() { return "the in-memory machine refused"; }

// The last argument is ignored. Exists means a file or directory already has the name; a missing
// parent directory gives Failed.
CreateResult FsCreateNew(const std::string& path, FileHandle& handle, bool) {
    auto& fs = fake::FileSystem::Get();
    long long h = 0;
    bool exists = false;
    if (!fs.Create(fs.Key(path), h, exists)) return exists ? CreateResult::Exists : CreateResult::Failed;
    handle = static_cast<FileHandle>(h);
    return CreateResult::Created;
}

std::size_t FsWrite(FileHandle handle, const void* data, std::size_t count) {
    return fake::FileSystem::Get().Write(handle, data, count);
}

bool FsWriteAt(FileHandle handle, std::uint64_t offset, const void* data, std::size_t count) {
    return fake::FileSystem::Get().WriteAt(handle, offset, data, count);
}

bool FsFlush(FileHandle) { return true; }

bool FsClose(FileHandle handle) { return fake::FileSystem::Get().Close(handle); }

// The handle is closed whether or not the move succeeds; the result reports only the move.
bool FsCommit(FileHandle handle, const std::string& source, const std::string& target) {
    auto& fs = fake::FileSystem::Get();
    const bool moved = fs.Replace(fs.Key(source), fs.Key(target));
    fs.Close(handle);
    return moved;
}

bool FsRemove(const std::string& path) {
    auto& fs = fake::FileSystem::Get();
    return fs.Remove(fs.Key(path));
}

std::vector<std::string> FsFilesStartingWith(const std::string& directory, const std::string& prefix) {
    return fake::FileSystem::Get().FilesStartingWith(directory, prefix);
}

bool FsCreateDirectories(const std::string& path) {
    auto& fs = fake::FileSystem::Get();
    return fs.MakeDirectories(fs.Key(path));
}

bool FsIsEmptyDirectory(const std::string& path) {
    auto& fs = fake::FileSystem::Get();
    return !fs.HasEntries(fs.Key(path));
}

// A locked file is in use and cannot be read either.
bool FsRemoveDirectory(const std::string& path) {
    auto& fs = fake::FileSystem::Get();
    return fs.RemoveDirectory(fs.Key(path));
}

// inUse is filled before the open is tried, so on false a caller can tell a locked file from a
// missing one.
bool FsOpenRead(const std::string& path, FileHandle& handle, std::uint64_t& size, bool* inUse) {
    auto& fs = fake::FileSystem::Get();
    if (inUse) *inUse = fs.IsLocked(fs.Key(path));
    long long h = 0;
    if (!fs.OpenRead(fs.Key(path), h, size)) return false;
    handle = static_cast<FileHandle>(h);
    return true;
}

std::size_t FsRead(FileHandle handle, void* buffer, std::size_t count) {
    return fake::FileSystem::Get().Read(handle, buffer, count);
}

long long FsReadAt(FileHandle handle, std::uint64_t offset, void* buffer, std::size_t count) {
    return fake::FileSystem::Get().ReadAt(handle, offset, buffer, count);
}

CopyResult FsCopyRange(FileHandle, std::uint64_t, std::uint64_t, FileHandle, const std::function<void()>&) {
    return CopyResult::Unsupported;
}

// The in-memory machine copies the range into memory of its own, which the view gives back.
bool FsMapView(FileHandle handle, std::uint64_t offset, std::size_t size, FileView& view) {
    auto& fs = fake::FileSystem::Get();
    // One extra byte keeps the allocation non-empty when size is 0, and a zero size skips ReadAt,
    // so an empty view succeeds without touching the handle.
    auto* copy = new unsigned char[size + 1];
    const long long got = size == 0 ? 0 : fs.ReadAt(handle, offset, copy, size);
    // A range running past the end is refused as a whole. Example: a 100-byte file, offset 90,
    // size 20 gives got 10, so the copy is freed and false returned.
    if (got < 0 || static_cast<std::size_t>(got) != size) {
        delete[] copy;
        return false;
    }
    // ReadAt has already added these bytes to BytesRead, so a view counts in both totals.
    fs.CountMapped(size);
    view = {copy, copy, size};
    return true;
}

bool FsUnmapView(const FileView& view) {
    delete[] static_cast<unsigned char*>(view.base);
    return true;
}

bool FsInUse(const std::string& path) {
    auto& fs = fake::FileSystem::Get();
    return fs.IsLocked(fs.Key(path));
}

// No second thread here: each job runs on the caller's.
HelperThread::~HelperThread() = default;
// The job runs to completion inside Start, so Wait has nothing left to wait for.
void HelperThread::Start(Job job, void* context) { job(context); }
void HelperThread::Wait() {}

}  // namespace os
