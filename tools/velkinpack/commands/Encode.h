// Encoding a payload for the package: cut into frames of the contract's size, each compressed
// with zstd alone or against the range of an edition's original where its bytes were before.
// Every frame is encoded alone, so the same input gives the same bytes on every system, whatever
// the number of threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "package/Encodings.h"
#include "pe/ByteIo.h"

namespace package {

// zstd's level at which the packer builds by default: a delta of a 256 MiB archive in about two
// seconds (bench/RESULTS.md; level 9 saves 2 % in four times the time), and --level N for more.
constexpr int kDefaultLevel = 3;
constexpr int kMinLevel = 1;
constexpr int kMaxLevel = 19;

// The packer's frames: the contract's largest (the installer's buffer; 4 MiB frames made the
// bench's delta 2 % larger), and around each its range of the original where the same bytes
// were, with margins that catch what moved within it (wider ones gained nothing on the bench).
constexpr std::uint32_t kFrameBytes = format::kMaxFrameBytes;
constexpr std::uint32_t kReferenceMargin = 1u << 20;

// Where an original's bytes are, found by content: a gear hash over every byte, kept at the
// positions where it has 12 low zero bits (about one in 4 KiB). Made while the original is read
// for its digest.
class OriginalIndex {
public:
    OriginalIndex();
    void Add(const std::uint8_t* data, std::size_t size);
    // Sorts what was added, and keeps only marks that occur once (the others say nothing).
    void Finish();
    // The original's position of a mark, or -1.
    std::int64_t Find(std::uint64_t mark) const;
    std::uint64_t Size() const { return size_; }

private:
    std::uint64_t hash_ = 0;
    std::uint64_t size_ = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> marks_;  // mark, position after its last byte
};

// The marks of bytes that do not depend on what came before them (the first 64 bytes' do).
void ForEachMark(const std::uint8_t* data, std::size_t size,
                 const std::function<void(std::uint64_t mark, std::size_t end)>& seen);

// An edition's original of the payload, already checked against its record.
struct Original {
    std::uint32_t edition = format::kNoEdition;
    std::shared_ptr<const ByteSource> file;
    digest::Digest digest{};
    std::shared_ptr<const OriginalIndex> index;
};

struct EncodeSettings {
    int level = kDefaultLevel;
    unsigned threads = 1;  // frames encoded at once
    // Every delta is kept whatever its size (the way back must be there, however little it saves).
    bool keepDeltas = false;
    // The compressed whole form is given up when zstd has saved nothing once this many bytes are
    // read: the payload is then stored as it is (already compressed or encrypted data, as most
    // large game archives hold, would cost compression time and memory for nothing).
    std::uint64_t giveUpAfter = std::uint64_t{16} << 20;
};

// One variant's stored bytes, frame by frame (kept apart: one buffer would be copied as it grows).
using FrameBytes = std::vector<std::vector<std::uint8_t>>;

// A payload as the package carries it: the record, and the stored bytes of each variant in table
// order (a stored variant's are the file's, which the build copies).
struct EncodedPayload {
    encoding::Payload record;
    std::vector<FrameBytes> bytes;  // per variant; none for the stored one
};

// Reads the payload once (its size as given; throws PackError when it changes) and encodes it:
// a delta against each original (in order; the same original twice gives one variant), and,
// when `whole` is set, a compressed form for the folders without an original. A variant that is
// not smaller than the file itself is dropped (unless the settings keep deltas); the whole form
// then falls back to the stored file. The record's decoded size and digest come from the bytes
// read here. With `index`, the payload's marks go into it as it is read (for the way back).
EncodedPayload EncodePayload(const ByteSource& payload, std::uint32_t number, const std::vector<Original>& originals,
                             bool whole, const EncodeSettings& settings, OriginalIndex* index = nullptr);

// Adds the way back to each original (distinct ones; each variant names its `edition`) to a
// payload that EncodePayload has encoded with `index`: each original read once, frame by frame,
// and encoded against the ranges of the payload where its bytes are (a way-back variant, kept
// whatever its size), after the payload's other variants. Then the payload is read once more and
// hashed: a payload or an original that is not what was read before throws PackError ("changed
// while the packer read it"), since the frames would not decode to what their record says.
void AddWayBack(EncodedPayload& encoded, const std::shared_ptr<const ByteSource>& payload,
                const std::shared_ptr<const OriginalIndex>& index, const std::vector<Original>& originals,
                const EncodeSettings& settings);

}  // namespace package
