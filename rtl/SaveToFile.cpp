// Writing a stream's bytes to a file so that a failure never leaves a half-written file: the
// bytes go to a new file beside the target, which replaces the target only once it is complete.
// A crash or a power cut leaves the target whole (old or new) and at most one such temporary
// file beside it, which the next write of the same target recognises and removes.
#include <string>

#include "rtl/Classes.h"
#include "rtl/Exceptions.h"
#include "rtl/FileSystem.h"
#include "rtl/ScopedHandle.h"
#include "rtl/SysUtils.h"

namespace {

// The temporary file of a target is the target's name followed by this and a number.
constexpr char kTemporaryMark[] = ".vpnew";
// Numbers tried for a temporary name that another writer holds; leftovers are removed first.
constexpr int kTemporaryNames = 100;
// Bytes per write call: straight from the stream's memory, in pieces that report progress as
// they land. Under Wine one call of hundreds of megabytes from a mapped image runs at a third of
// the speed of the same bytes in pieces of this size, which is as fast as copying the file.
constexpr std::size_t kWriteChunk = std::size_t{64} << 10;

// True when `name` is the target's name followed by the mark and decimal digits (letter case
// ignored, as the file system ignores it).
bool IsTemporaryName(const std::string& name, const std::string& prefix) {
    if (name.size() <= prefix.size() || AnsiCompareText(name.substr(0, prefix.size()), prefix) != 0) return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
    }
    return true;
}

// A file the writer has open.
struct OpenFileTraits {
    using Handle = os::FileHandle;
    static Handle Invalid() noexcept { return os::kNoFile; }
    static bool Close(Handle handle) noexcept { return os::FsClose(handle); }
};

// Owns the temporary file until it has replaced the target: closes and removes it otherwise.
class TempFile {
public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        file_.Reset();
        if (!name_.empty()) os::FsRemove(name_);
    }

    // Creates the first free name of the form target + mark + n. When the first one is taken,
    // the temporary files that an earlier write of this target left behind are removed first.
    bool Create(const std::string& target) {
        bool cleaned = false;
        for (int n = 0; n < kTemporaryNames; ++n) {
            std::string name = target + kTemporaryMark + IntToStr(n);
            switch (os::FsCreateNew(name, *file_.Put())) {
                case os::CreateResult::Created: name_ = name; return true;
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

    bool WriteAll(const unsigned char* data, std::size_t size, const TCustomMemoryStream::WriteProgress& progress) {
        while (size > 0) {
            const std::size_t written = os::FsWrite(file_.Get(), data, size < kWriteChunk ? size : kWriteChunk);
            if (written == 0 || written > size) return false;
            data += written;
            size -= written;
            if (progress) progress(written);
        }
        return true;
    }

    bool Flush() { return os::FsFlush(file_.Get()); }

    // Moves the complete file over the target and closes it.
    bool ReplaceTarget(const std::string& target) {
        const bool moved = os::FsCommit(file_.Release(), name_, target);
        if (moved) name_.clear();
        return moved;
    }

private:
    // Removes what a crash left: every temporary name of this target that can be removed (one
    // that another writer still holds stays).
    static void RemoveLeftovers(const std::string& target) {
        const std::string directory = ExtractFilePath(target);
        const std::string prefix = target.substr(directory.size()) + kTemporaryMark;
        for (const std::string& name : os::FsFilesStartingWith(directory, prefix)) {
            if (IsTemporaryName(name, prefix)) os::FsRemove(directory + name);
        }
    }

    ScopedHandle<OpenFileTraits> file_;
    std::string name_;
};

}  // namespace

void TCustomMemoryStream::SaveToFile(const std::string& path, const WriteProgress& progress) const {
    // A directory or a read-only file is never replaced (the attribute is checked here because
    // a privileged process could replace the file all the same).
    bool readOnly = false;
    if (os::FsKind(path, &readOnly) == os::PathKind::Directory || readOnly) throw EFCreateError(path);
    TempFile temp;
    if (!temp.Create(path)) throw EFCreateError(path);
    if (!temp.WriteAll(memory_, size_, progress) || !temp.Flush()) throw EWriteError();
    if (!temp.ReplaceTarget(path)) throw EFCreateError(path);
}
