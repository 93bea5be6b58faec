// The packer's input and output files over the runtime's file calls and its atomic writer.
#include "commands/Files.h"

#include <vector>

#include "pe/Errors.h"
#include "rtl/AtomicWriter.h"
#include "rtl/FileSystem.h"

namespace files {
namespace {

std::string Reason() { return os::FsLastErrorText(); }

// Opens an existing file for reading; throws PackError "cannot open P: ..." or "cannot read P: it
// is a folder, not a file".
os::ScopedFile OpenForReading(const std::string& path, std::uint64_t& size) {
    if (os::FsStat(path).directory) throw PackError("cannot read " + path + ": it is a folder, not a file");
    os::ScopedFile file;
    if (!os::FsOpenRead(path, *file.Put(), size)) throw PackError("cannot open " + path + ": " + Reason());
    return file;
}

class InputFile : public ByteSource {
public:
    InputFile(std::string path, std::uint64_t expectedSize, bool openNow)
        : path_(std::move(path)), size_(expectedSize) {
        if (openNow) Open(false);
    }
    std::uint64_t Size() const override { return size_; }
    std::string Name() const override { return path_; }
    void Release() const override { file_.Reset(); }
    // The open file, opened now (with its size checked) if it is not yet.
    os::FileHandle Handle() const {
        if (!file_) Open(true);
        return file_.Get();
    }

    void ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const override {
        if (offset > size_ || count > size_ - offset) throw PackError(path_ + ": read past the end of the file");
        const os::FileHandle file = Handle();
        auto* p = static_cast<char*>(buffer);
        while (count != 0) {
            const long long got = os::FsReadAt(file, offset, p, count);
            if (got < 0) throw PackError("cannot read " + path_ + ": " + Reason());
            if (got == 0) throw ShorterWhileRead();
            p += got;
            offset += static_cast<std::uint64_t>(got);
            count -= static_cast<std::size_t>(got);
        }
    }

    PackError ShorterWhileRead() const {
        return PackError("cannot read " + path_ + ": the file became shorter while the packer read it");
    }

private:
    void Open(bool checkSize) const {
        std::uint64_t actual = 0;
        file_ = OpenForReading(path_, actual);
        if (checkSize && actual != size_) throw PackError(path_ + " changed its size while the packer was running");
        size_ = actual;
    }

    std::string path_;
    mutable std::uint64_t size_;
    mutable os::ScopedFile file_;
};

// The output, through the runtime's atomic writer (the installer's own): a temporary file beside
// the target is written; Commit flushes it to the disk and puts it in the target's place in one
// step, with the mode of the target it replaces. Until then the target is untouched, and an output
// that is not committed is removed. Small pieces (headers, padding) are gathered in a buffer,
// large ones go straight to the file.
class ReplacingFile : public OutputFile {
public:
    ReplacingFile(const std::string& target, bool program) : target_(target) {
        if (file_.Create(target, program)) {
            buffer_.reserve(kBuffer);
            return;
        }
        if (file_.Obstacle() != WriteObstacle::kNone)
            throw PackError("cannot replace " + target + ": " + ObstacleName(file_.Obstacle()));
        throw PackError("cannot create " + file_.TemporaryName() + ": " + Reason());
    }

    void Write(const void* data, std::size_t count) override {
        const auto* p = static_cast<const char*>(data);
        if (buffer_.size() + count > kBuffer || count >= kDirect) Flush();
        if (count >= kDirect) {
            WriteAll(p, count);
        } else {
            buffer_.insert(buffer_.end(), p, p + count);
        }
        position_ += count;
    }
    std::uint64_t Position() const override { return position_; }

    void WriteAt(std::uint64_t offset, const void* data, std::size_t count) override {
        Flush();
        if (!os::FsWriteAt(file_.Handle(), offset, data, count))
            throw PackError("cannot write " + file_.TemporaryName() + ": " + Reason());
    }

    // A large copy from an input file goes through the system where it can, which is how cp
    // copies, while this thread reads the same bytes for the observer.
    void Copy(const ByteSource& source, std::uint64_t offset, std::uint64_t count,
              const ByteObserver* observe) override {
        // The file under a source that sees the bytes as they pass (a digest), if it is one.
        const auto* input = dynamic_cast<const InputFile*>(&source.Direct());
        if (input == nullptr || count < kSystemCopyMin) return OutputFile::Copy(source, offset, count, observe);
        Flush();
        const os::CopyResult copied = os::FsCopyRange(input->Handle(), offset, count, file_.Handle(), [&] {
            if (observe != nullptr) ReadRange(source, offset, count, *observe);
        });
        switch (copied) {
            case os::CopyResult::Copied: position_ += count; return;
            case os::CopyResult::Unsupported: return OutputFile::Copy(source, offset, count, observe);
            case os::CopyResult::SourceEnded: throw input->ShorterWhileRead();
            case os::CopyResult::Failed: break;
        }
        throw PackError("cannot copy " + source.Name() + " into " + file_.TemporaryName() + ": " + Reason());
    }

    void Commit() override {
        Flush();
        if (!file_.Flush()) throw PackError("cannot write " + file_.TemporaryName() + ": " + Reason());
        if (!file_.Commit()) throw PackError("cannot replace " + target_ + ": " + Reason());
    }

private:
    static constexpr std::size_t kBuffer = 1 << 18;
    static constexpr std::size_t kDirect = 1 << 16;
    static constexpr std::uint64_t kSystemCopyMin = 4u << 20;

    // Writes every byte at the file's position; throws PackError when it cannot.
    void WriteAll(const char* p, std::size_t count) {
        if (!file_.Write(p, count)) throw PackError("cannot write " + file_.TemporaryName() + ": " + Reason());
    }
    void Flush() {
        WriteAll(buffer_.data(), buffer_.size());
        buffer_.clear();
    }

    std::string target_;
    AtomicWriter file_;
    std::vector<char> buffer_;
    std::uint64_t position_ = 0;
};

}  // namespace

std::shared_ptr<ByteSource> OpenInput(const std::string& path) { return std::make_shared<InputFile>(path, 0, true); }

std::shared_ptr<ByteSource> OpenInputLater(const std::string& path, std::uint64_t expectedSize) {
    return std::make_shared<InputFile>(path, expectedSize, false);
}

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& path, bool program) {
    return std::make_unique<ReplacingFile>(path, program);
}

void CreateDirectories(const std::string& path) {
    if (os::FsCreateDirectories(path)) return;
    if (os::FsStat(path).exists) throw PackError("cannot create the folder " + path + ": a file of that name is in the way");
    throw PackError("cannot create the folder " + path + ": " + Reason());
}

}  // namespace files
