// What the patch run does with one file: reads it through (to compare it or take its digest), and
// makes it from a payload's stored bytes (written as they are, or decoded frame by frame against
// a reference file) through the atomic writer, checking what it made before it takes the file's
// place. Internal to the run.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "package/Digests.h"
#include "package/Encodings.h"
#include "rtl/AtomicWriter.h"
#include "rtl/FileSystem.h"

namespace encoding {
class FrameDecoder;
}

namespace run_files {

// Told the bytes of each piece that was checked or made.
using Progress = std::function<void(std::size_t bytes)>;

// Files are read through views of this size: under Wine a 2 GiB file from the page cache was
// checked in 1.0 times the time of `cat` through views of 64 MiB, and in 1.2 times through views of
// 16 or 32 MiB. Three are mapped at a time (the one read, the next, the one before, being
// unmapped); where the address space has no room for one, the rest of the file is read instead.
constexpr std::size_t kViewBytes = std::size_t{64} << 20;

// Hands the open file's bytes, front to back, to `see` (which returns false to stop): through
// views of the file where the system maps files and the pieces are large (the bytes are read where
// they lie), else piece by piece. False when the file cannot be read to its end or `see` stopped.
bool ReadThrough(os::FileHandle file, std::uint64_t size,
                 const std::function<bool(const unsigned char* bytes, std::size_t count)>& see);

// The size and digest of what a file holds.
struct FileDigest {
    std::uint64_t size = 0;
    digest::Digest digest{};
    bool operator==(const FileDigest&) const = default;
};
// Nothing when the file cannot be opened or read to its end.
std::optional<FileDigest> DigestOf(const std::string& path);
// True when the file holds exactly `size` bytes equal to `data`. With `inUse`, the same open
// tells whether another program holds the file so that it cannot be replaced.
bool Holds(const std::string& path, const unsigned char* data, std::uint64_t size, bool* inUse);

// What making a file came to.
enum class Made {
    kMade,          // the file holds what it should (or, for a check, would)
    kDamaged,       // a frame did not decode, or what it made is not the size and digest recorded
    kNoReference,   // the reference file could not be read
    kCannotCreate,  // the writer could not make its temporary file, or could not put it in place
    kCannotWrite,   // a write fell short (a full disk)
};

// What the run makes one file from, and where.
struct Making {
    std::string target;              // the file as the system's calls take it
    const unsigned char* stored;     // the variant's stored bytes in the package
    const encoding::Variant* variant;  // nothing: `stored` is the file's bytes as they are
    std::uint64_t storedSize = 0;    // with no variant: the file's size
    std::string reference;           // the file a delta or way back refers to
    bool check = false;              // decode and check, but write nothing
    // For bytes written as they are: the digest they must have, checked as they are written and
    // before the file takes its place (kDamaged when they differ); null when checked already.
    const digest::Digest* verify = nullptr;
};

// Makes the file: through the atomic writer (the target keeps its bytes until what was made is
// complete, of the recorded size and digest, and on the disk), or, for a check, into nothing.
// `buffer` and `decoder` are the run's, reused from file to file.
Made MakeFile(const Making& making, encoding::FrameDecoder& decoder, std::vector<std::uint8_t>& buffer,
              const Progress& progress);

}  // namespace run_files
