// The one writer of whole files (see AtomicWriter.h), and TCustomMemoryStream::SaveToFile over it.
#include "rtl/AtomicWriter.h"

#include "rtl/Classes.h"
#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"

namespace {

// The temporary file of a target is the target's name followed by this and a number.
constexpr char kTemporaryMark[] = ".vpnew";
// Numbers tried for a temporary name that another writer holds; leftovers are removed first.
constexpr int kTemporaryNames = 100;
// Bytes per write call: straight from the caller's memory, in pieces that report progress as
// they land. Under Wine one call of hundreds of megabytes from a mapped image runs at a third of
// the speed of the same bytes in pieces of this size, which is as fast as copying the file.
constexpr std::size_t kWriteChunk = std::size_t{64} << 10;

// True when `name` is the target's name followed by the mark and decimal digits (letter case
// ignored, as the file system may ignore it).
bool IsTemporaryName(const std::string& name, const std::string& prefix) {
    if (name.size() <= prefix.size() || AnsiCompareText(name.substr(0, prefix.size()), prefix) != 0) return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
    }
    return true;
}

// Removes what a crash left: every temporary name of this target that can be removed (one that
// another writer still holds stays).
void RemoveLeftovers(const std::string& target) {
    const std::string directory = os::FsDirectoryOf(target);
    const std::string prefix = target.substr(directory.size()) + kTemporaryMark;
    for (const std::string& name : os::FsFilesStartingWith(directory, prefix)) {
        if (IsTemporaryName(name, prefix)) os::FsRemove(directory + name);
    }
}

}  // namespace

const char* ObstacleName(WriteObstacle obstacle) {
    switch (obstacle) {
        case WriteObstacle::kNoFolder: return "its folder does not exist";
        case WriteObstacle::kFolder: return "a folder has its name";
        case WriteObstacle::kReadOnly: return "it is read-only";
        case WriteObstacle::kInUse: return "another program holds it open";
        case WriteObstacle::kNone: break;
    }
    return "";
}

WriteObstacle ObstacleOf(const os::FileInfo& target) {
    if (target.directory) return WriteObstacle::kFolder;
    if (target.readOnly) return WriteObstacle::kReadOnly;
    return WriteObstacle::kNone;
}

AtomicWriter::~AtomicWriter() {
    file_.Reset();
    if (owned_) os::FsRemove(name_);
}

bool AtomicWriter::Create(const std::string& target, bool program) {
    target_ = target;
    obstacle_ = ObstacleOf(os::FsStat(target));
    if (obstacle_ != WriteObstacle::kNone) return false;
    bool cleaned = false;
    for (int n = 0; n < kTemporaryNames; ++n) {
        name_ = target + kTemporaryMark + IntToStr(n);
        switch (os::FsCreateNew(name_, *file_.Put(), program)) {
            case os::CreateResult::Created: owned_ = true; return true;
            case os::CreateResult::Failed: return false;
            case os::CreateResult::Exists:
                if (!cleaned) {
                    RemoveLeftovers(target);
                    cleaned = true;
                    n = -1;
                }
                continue;
        }
    }
    return false;
}

bool AtomicWriter::Write(const void* data, std::size_t size, const Progress& progress) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const std::size_t written = os::FsWrite(file_.Get(), bytes, size < kWriteChunk ? size : kWriteChunk);
        if (written == 0 || written > size) return false;
        bytes += written;
        size -= written;
        if (progress) progress(written);
    }
    return true;
}

bool AtomicWriter::Flush() { return os::FsFlush(file_.Get()); }

bool AtomicWriter::Commit() {
    const bool moved = os::FsCommit(file_.Release(), name_, target_);
    if (moved) owned_ = false;
    return moved;
}

std::optional<Exception> TCustomMemoryStream::SaveToFile(const std::string& path, const WriteProgress& progress) const {
    AtomicWriter file;
    if (!file.Create(path)) return EFCreateError(path);
    if (!file.Write(memory_, size_, progress) || !file.Flush()) return EWriteError();
    if (!file.Commit()) return EFCreateError(path);
    return std::nullopt;
}
