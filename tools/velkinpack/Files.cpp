// The packer's input and output files, the same on every system over the file calls of
// Platform.h: inputs read at any offset, and outputs written to a temporary file beside the
// target that takes the target's place only when it is complete.
#include <vector>

#include "Errors.h"
#include "Platform.h"

namespace platform {
namespace {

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
    file::Handle Handle() const {
        if (!file_) Open(true);
        return file_.Get();
    }

    void ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const override {
        if (offset > size_ || count > size_ - offset) throw PackError(path_ + ": read past the end of the file");
        const file::Handle file = Handle();
        auto* p = static_cast<char*>(buffer);
        while (count != 0) {
            const long long got = file::ReadAt(file, offset, p, count);
            if (got < 0) throw PackError("cannot read " + path_ + ": " + Reason());
            if (got == 0)
                throw PackError("cannot read " + path_ + ": the file became shorter while the packer read it");
            p += got;
            offset += static_cast<std::uint64_t>(got);
            count -= static_cast<std::size_t>(got);
        }
    }

private:
    void Open(bool checkSize) const {
        std::uint64_t actual = 0;
        file_ = file::OpenForReading(path_, actual);
        if (checkSize && actual != size_) throw PackError(path_ + " changed its size while the packer was running");
        size_ = actual;
    }

    std::string path_;
    mutable std::uint64_t size_;
    mutable file::Owned file_;
};

// The output: `<target>.velkinpack-<process>` is created for it alone and written; Commit flushes
// it, gives it the mode of the target it replaces and puts it in the target's place in one step.
// Until then the target is untouched, and an output that is not committed is removed. Small
// pieces (headers, padding) are gathered in a buffer, large ones go straight to the file.
class ReplacingFile : public OutputFile {
public:
    ReplacingFile(std::string target, bool program)
        : target_(std::move(target)), temp_(target_ + ".velkinpack-" + std::to_string(ProcessId())) {
        file_ = file::CreateNew(temp_, program);
        if (!file_) throw PackError("cannot create " + temp_ + ": " + Reason());
        buffer_.reserve(kBuffer);
    }
    ~ReplacingFile() override {
        if (committed_) return;
        file_.Reset();
        file::Remove(temp_);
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
        if (!file::WriteAt(file_.Get(), offset, data, count))
            throw PackError("cannot write " + temp_ + ": " + Reason());
    }

    // A large copy from an input file may go through the system, which is how cp copies.
    void Copy(const ByteSource& source, std::uint64_t offset, std::uint64_t count,
              const ByteObserver* observe) override {
        const auto* input = dynamic_cast<const InputFile*>(&source);
        if (input != nullptr && count >= kSystemCopyMin) {
            Flush();
            if (file::CopyInSystem(source, input->Handle(), offset, count, file_.Get(), temp_, observe)) {
                position_ += count;
                return;
            }
        }
        OutputFile::Copy(source, offset, count, observe);
    }

    void Commit() override {
        Flush();
        file::KeepModeOf(file_.Get(), target_);
        if (!file_.Close()) throw PackError("cannot write " + temp_ + ": " + Reason());
        if (!file::Replace(temp_, target_)) throw PackError("cannot replace " + target_ + ": " + Reason());
        committed_ = true;
    }

private:
    static constexpr std::size_t kBuffer = 1 << 18;
    static constexpr std::size_t kDirect = 1 << 16;
    static constexpr std::uint64_t kSystemCopyMin = 4u << 20;

    // Writes every byte at the file's position; throws PackError when it cannot.
    void WriteAll(const char* p, std::size_t count) {
        while (count != 0) {
            const long long put = file::Write(file_.Get(), p, count);
            if (put <= 0) throw PackError("cannot write " + temp_ + ": " + Reason());
            p += put;
            count -= static_cast<std::size_t>(put);
        }
    }
    void Flush() {
        WriteAll(buffer_.data(), buffer_.size());
        buffer_.clear();
    }

    std::string target_, temp_;
    file::Owned file_;
    std::vector<char> buffer_;
    std::uint64_t position_ = 0;
    bool committed_ = false;
};

}  // namespace

std::shared_ptr<ByteSource> OpenInput(const std::string& path) { return std::make_shared<InputFile>(path, 0, true); }

std::shared_ptr<ByteSource> OpenInputLater(const std::string& path, std::uint64_t expectedSize) {
    return std::make_shared<InputFile>(path, expectedSize, false);
}

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& path, bool program) {
    return std::make_unique<ReplacingFile>(path, program);
}

}  // namespace platform
