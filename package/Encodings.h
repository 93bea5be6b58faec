// How a package's payloads are encoded: stored, compressed, a delta against an edition's
// original, or the way back to it. The packer writes the table (package/Format.h spells its
// bytes); the installer reads it, picks a variant per file and decodes it frame by frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "package/Digests.h"
#include "package/Format.h"

namespace encoding {

// One zstd frame: `stored` bytes that decode alone to `decoded` bytes, with the reference's bytes
// [referenceOffset, referenceOffset + referenceSize) as their prefix (none when the size is 0).
struct Frame {
    std::uint32_t stored = 0;
    std::uint32_t decoded = 0;
    std::uint64_t referenceOffset = 0;
    std::uint32_t referenceSize = 0;
    bool operator==(const Frame&) const = default;
};

// One way to make a file from the payload's stored bytes.
struct Variant {
    std::uint32_t kind = format::kEncodingStored;  // format::kEncoding*
    std::uint32_t edition = format::kNoEdition;    // a delta's or a way back's edition
    std::uint64_t referenceSize = 0;               // the file it applies to (none: 0)
    digest::Digest referenceDigest{};
    std::uint64_t resultSize = 0;  // the file it makes
    digest::Digest resultDigest{};
    std::uint64_t storedOffset = 0;  // its bytes in the payload's resource
    std::uint64_t storedSize = 0;
    std::vector<Frame> frames;  // none for a stored variant
    bool operator==(const Variant&) const = default;
};

// A payload's record: the file it writes, and the variants its resource holds, back to back.
struct Payload {
    std::uint32_t number = 0;
    std::uint64_t decodedSize = 0;
    digest::Digest decodedDigest{};
    std::vector<Variant> variants;
    bool operator==(const Payload&) const = default;

    // The bytes of the payload's resource: every variant's stored bytes.
    std::uint64_t StoredBytes() const;
};

// The table: the level the packer encoded at, and the payloads.
struct Table {
    std::uint32_t level = 0;
    std::vector<Payload> payloads;
    bool operator==(const Table&) const = default;
};

// The table's bytes; payloads in rising order of number, variants as Payload describes them.
std::string EncodeTable(const Table& table);
// The payloads of a table; nothing when the bytes are not a table of this version, or break a rule
// of package/Format.h (counts beyond the bytes left, sums that do not add up, a frame over the
// limits or outside its reference, numbers out of order, bytes after the end): damage. The
// caller checks what the table cannot know: each edition index against the editions table, and
// each payload's StoredBytes against its resource's size.
std::optional<Table> DecodeTable(const unsigned char* data, std::size_t size);

}  // namespace encoding
