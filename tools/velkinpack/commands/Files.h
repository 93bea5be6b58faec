// The packer's input and output files, the same on every system, over the runtime's file calls
// (rtl/FileSystem.h): inputs read at any offset, and outputs written by the runtime's atomic writer
// to a temporary file beside the target that takes the target's place only when it is complete.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pe/ByteIo.h"

namespace files {

// A file read at any offset. Throws PackError naming the file and the reason when it cannot be
// opened.
std::shared_ptr<ByteSource> OpenInput(const std::string& path);
// A file that is opened when its bytes are first read and closed by Release; reading fails
// when its size is no longer `expectedSize`.
std::shared_ptr<ByteSource> OpenInputLater(const std::string& path, std::uint64_t expectedSize);

// A new file written beside `path` and put in its place by Commit, so that a failed run leaves
// the old file (or none) and no half-written one. It keeps the mode of the file it replaces; a
// new `program` may be run where the system asks for that.
class OutputFile : public ByteSink {
public:
    static std::unique_ptr<OutputFile> Create(const std::string& path, bool program = false);
    virtual void Commit() = 0;
};

// Creates the folder and the folders above it; throws PackError when that fails.
void CreateDirectories(const std::string& path);

}  // namespace files
