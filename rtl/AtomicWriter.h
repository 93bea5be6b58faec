// Writing a file so that a failure never leaves a half-written one, for the installer and the
// packer alike: the bytes go to a new file beside the target, which is flushed and then replaces
// the target in one step. A crash or a power cut leaves the target whole (old or new) and at most
// one temporary file beside it, which the next write of the same target recognises and removes.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "rtl/FileSystem.h"

// Why a target cannot be written: its folder is missing, a folder has its name, it has the
// read-only attribute, or another program holds it open so that it cannot be replaced.
enum class WriteObstacle { kNone, kNoFolder, kFolder, kReadOnly, kInUse };
// Words for developers and authors ("it is read-only").
const char* ObstacleName(WriteObstacle obstacle);
// The writer's own rule for a target as it is now (kFolder, kReadOnly or kNone): a folder or a
// read-only file is never replaced. It looks at the attribute itself, since a privileged process
// could replace such a file all the same. The one place that decides it, for the checks before a
// write and for the write.
WriteObstacle ObstacleOf(const os::FileInfo& target);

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
    // left (and no other writer holds) are removed first. False when the target may not be
    // replaced (Obstacle() says why) or no temporary file can be created; then TemporaryName() is
    // the name last tried and the system's reason is that of its failure.
    bool Create(const std::string& target, bool program = false);
    const std::string& TemporaryName() const { return name_; }
    WriteObstacle Obstacle() const { return obstacle_; }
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
    os::ScopedFile file_;
    std::string target_;
    std::string name_;
    WriteObstacle obstacle_ = WriteObstacle::kNone;
    // True while the file named name_ is ours to remove.
    bool owned_ = false;
};
