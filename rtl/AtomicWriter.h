// Writing a file so that a failure never leaves a half-written one, for the installer and the
// packer alike: the bytes go to a new file beside the target, which is flushed and then replaces
// the target in one step. A crash or a power cut leaves the target whole (old or new) and at most
// one temporary file beside it, which the next write of the same target recognises and removes.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "rtl/FileSystem.h"
#include "rtl/ScopedHandle.h"

class AtomicWriter {
public:
    // Told the bytes of each piece that landed.
    using Progress = std::function<void(std::size_t written)>;

    AtomicWriter() = default;
    AtomicWriter(const AtomicWriter&) = delete;
    AtomicWriter& operator=(const AtomicWriter&) = delete;
    // A temporary file that has not replaced its target is closed and removed.
    ~AtomicWriter();

    // Creates the temporary file of `target`: the first free name of the form target + ".vpnew"
    // + n. When the first one is taken, the temporary files that an earlier write of this target
    // left (and no other writer holds) are removed first. False when none can be created; then
    // TemporaryName() is the name last tried and the system's reason is that of its failure.
    bool Create(const std::string& target, bool program = false);
    const std::string& TemporaryName() const { return name_; }
    // The open temporary file, for writes that the caller makes itself (at an offset, or a copy
    // inside the system).
    os::FileHandle Handle() const { return file_.Get(); }

    // Writes all the bytes at the file's position, in pieces of at most 64 KiB; false at the
    // first piece that fails.
    bool Write(const void* data, std::size_t size, const Progress& progress = {});
    // Pushes the written bytes to the disk; false on failure.
    bool Flush();
    // Moves the complete file over the target in one step and closes it; false when it could
    // not (the temporary file is then removed when the writer goes).
    bool Commit();

private:
    struct FileTraits {
        using Handle = os::FileHandle;
        static Handle Invalid() noexcept { return os::kNoFile; }
        static bool Close(Handle handle) noexcept { return os::FsClose(handle); }
    };

    ScopedHandle<FileTraits> file_;
    std::string target_;
    std::string name_;
    // True while the file named name_ is ours to remove.
    bool owned_ = false;
};
