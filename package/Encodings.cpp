// The encodings table of a package.
#include "package/Encodings.h"

#include <cstring>

#include "rtl/LittleEndian.h"

namespace encoding {
namespace {

// Writes least significant byte first; bits above the low `bytes` bytes are dropped.
void Put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void PutDigest(std::string& out, const digest::Digest& d) { out.append(reinterpret_cast<const char*>(d.data()), d.size()); }

// Fixed-size records read front to back; a read past the end fails.
class Cursor {
public:
    // at_ stays null until the first successful Take, so the field readers are called only after
    // one.
    Cursor(const unsigned char* data, std::size_t size) : p_(data), left_(size) {}
    // Takes `bytes` bytes for one record, or fails.
    bool Take(std::size_t bytes) {
        // A failed Take moves neither the position nor the record that the field readers see.
        if (left_ < bytes) return false;
        at_ = p_;
        p_ += bytes;
        left_ -= bytes;
        return true;
    }
    // The fields of the record taken last.
    std::uint32_t U32(std::size_t offset) const { return Load32(at_ + offset); }
    std::uint64_t U64(std::size_t offset) const { return Load64(at_ + offset); }
    digest::Digest Hash(std::size_t offset) const {
        digest::Digest d;
        std::memcpy(d.data(), at_ + offset, d.size());
        return d;
    }
    // Whether `count` records of at least `bytes` each can still follow.
    bool Room(std::uint64_t count, std::size_t bytes) const { return count <= left_ / bytes; }
    std::size_t Left() const { return left_; }

private:
    const unsigned char* p_;
    const unsigned char* at_ = nullptr;
    std::size_t left_;
};

// A kind outside these four rejects the whole table.
bool KnownKind(std::uint32_t kind) {
    return kind == format::kEncodingStored || kind == format::kEncodingZstd || kind == format::kEncodingDelta ||
           kind == format::kEncodingRestore;
}

// The rules of one variant beyond its frames' own: what each kind refers to and makes.
bool VariantFits(const Variant& v, const Payload& p) {
    // Delta and restore start from an edition's file, so exactly those kinds name an edition.
    // Stored and zstd must carry kNoEdition and a zero reference size and digest.
    const bool refers = v.kind == format::kEncodingDelta || v.kind == format::kEncodingRestore;
    if (refers != (v.edition != format::kNoEdition)) return false;
    if (!refers && (v.referenceSize != 0 || v.referenceDigest != digest::Digest{})) return false;
    // A stored variant's bytes are its result, so its two sizes must agree.
    if (v.kind == format::kEncodingStored && v.storedSize != v.resultSize) return false;
    // A way back starts from the decoded file; everything else makes it.
    if (v.kind == format::kEncodingRestore)
        return v.referenceSize == p.decodedSize && v.referenceDigest == p.decodedDigest;
    // For example, a delta that makes 5000 bytes fits a payload only when the payload's
    // decodedSize is 5000 and its decodedDigest equals the variant's resultDigest.
    return v.resultSize == p.decodedSize && v.resultDigest == p.decodedDigest;
}

// One frame against its variant; adds its sizes to the running sums.
bool ReadFrame(Cursor& in, const Variant& v, Frame& f, std::uint64_t& stored, std::uint64_t& decoded) {
    // Offsets 0, 4, 8 and 16 hold the stored size, decoded size, reference offset and reference
    // size, in the widths EncodeTable writes.
    if (!in.Take(format::kEncodingFrameBytes)) return false;
    f.stored = in.U32(0);
    f.decoded = in.U32(4);
    f.referenceOffset = in.U64(8);
    f.referenceSize = in.U32(16);
    if (f.stored == 0 || f.decoded == 0 || f.decoded > format::kMaxFrameBytes) return false;
    if (f.referenceSize > format::kMaxReferenceBytes) return false;
    // Subtracting rather than adding keeps this check itself from overflowing; for example,
    // referenceSize 1000 with offset 900 admits at most 100 reference bytes.
    if (f.referenceOffset > v.referenceSize || f.referenceSize > v.referenceSize - f.referenceOffset) return false;
    // An empty reference range is accepted only at offset 0.
    if (f.referenceSize == 0 && f.referenceOffset != 0) return false;
    // Each sum stays within what the variant says, so neither can overflow.
    if (f.stored > v.storedSize - stored || f.decoded > v.resultSize - decoded) return false;
    // For example, storedSize 300 with 250 already summed rejects a frame of 60 stored bytes.
    stored += f.stored;
    decoded += f.decoded;
    return true;
}

}  // namespace

std::uint64_t Payload::StoredBytes() const {
    // DecodeTable keeps variants back to back from offset 0, so the last variant's end is the
    // payload's whole stored length; a payload with no variants gives 0.
    return variants.empty() ? 0 : variants.back().storedOffset + variants.back().storedSize;
}

std::string EncodeTable(const Table& table) {
    std::string out = format::kEncodingsMagic;
    Put(out, format::kEncodingsVersion, 4);
    Put(out, table.level, 4);
    Put(out, table.payloads.size(), 4);
    for (const Payload& p : table.payloads) {
        Put(out, p.number, 4);
        Put(out, p.decodedSize, 8);
        PutDigest(out, p.decodedDigest);
        Put(out, p.variants.size(), 4);
        for (const Variant& v : p.variants) {
            Put(out, v.kind, 4);
            Put(out, v.edition, 4);
            Put(out, v.referenceSize, 8);
            PutDigest(out, v.referenceDigest);
            Put(out, v.resultSize, 8);
            PutDigest(out, v.resultDigest);
            Put(out, v.storedOffset, 8);
            Put(out, v.storedSize, 8);
            Put(out, v.frames.size(), 4);
            for (const Frame& f : v.frames) {
                Put(out, f.stored, 4);
                Put(out, f.decoded, 4);
                Put(out, f.referenceOffset, 8);
                Put(out, f.referenceSize, 4);
            }
        }
    }
    return out;
}

std::optional<Table> DecodeTable(const unsigned char* data, std::size_t size) {
    if (data == nullptr) return std::nullopt;
    Cursor in(data, size);
    // Take checks that the header fits before memcmp compares the magic, so the compare stays
    // inside the buffer.
    if (!in.Take(format::kEncodingsHeaderBytes) || std::memcmp(data, format::kEncodingsMagic, 4) != 0 ||
        in.U32(4) != format::kEncodingsVersion)
        return std::nullopt;
    Table table;
    // The level is kept as written; nothing here checks it.
    table.level = in.U32(8);
    const std::uint32_t count = in.U32(12);
    // This is checked before resize, so a damaged count cannot cause a huge allocation; each
    // payload record needs at least kEncodingRecordBytes.
    if (!in.Room(count, format::kEncodingRecordBytes)) return std::nullopt;
    std::vector<Payload>& payloads = table.payloads;
    payloads.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        Payload& p = payloads[i];
        if (!in.Take(format::kEncodingRecordBytes)) return std::nullopt;
        p.number = in.U32(0);
        p.decodedSize = in.U64(4);
        p.decodedDigest = in.Hash(12);
        const std::uint32_t variants = in.U32(28);
        // Numbers must rise strictly, so no payload number repeats.
        if (i > 0 && p.number <= payloads[i - 1].number) return std::nullopt;
        if (variants == 0 || !in.Room(variants, format::kEncodingVariantBytes)) return std::nullopt;
        p.variants.resize(variants);
        std::uint64_t offset = 0;  // where the next variant's bytes must begin
        for (Variant& v : p.variants) {
            if (!in.Take(format::kEncodingVariantBytes)) return std::nullopt;
            v.kind = in.U32(0);
            v.edition = in.U32(4);
            v.referenceSize = in.U64(8);
            v.referenceDigest = in.Hash(16);
            v.resultSize = in.U64(32);
            v.resultDigest = in.Hash(40);
            v.storedOffset = in.U64(56);
            v.storedSize = in.U64(64);
            const std::uint32_t frames = in.U32(72);
            if (!KnownKind(v.kind) || !VariantFits(v, p)) return std::nullopt;
            // Each variant's bytes must begin where the previous variant's ended; for example,
            // variants of 100 and 40 bytes need offsets 0 and 100. The UINT64_MAX test keeps
            // offset from wrapping.
            if (v.storedOffset != offset || v.storedSize > UINT64_MAX - offset) return std::nullopt;
            offset += v.storedSize;
            // Stored variants carry no frames; the other kinds are checked for room before their
            // frames are allocated.
            if ((v.kind == format::kEncodingStored && frames != 0) || !in.Room(frames, format::kEncodingFrameBytes))
                return std::nullopt;
            v.frames.resize(frames);
            std::uint64_t stored = 0, decoded = 0;
            for (Frame& f : v.frames) {
                if (!ReadFrame(in, v, f, stored, decoded)) return std::nullopt;
            }
            // A framed variant's frames must add up exactly to its stored and result sizes. A
            // stored variant has no frames, so it is exempt.
            if (v.kind != format::kEncodingStored && (stored != v.storedSize || decoded != v.resultSize))
                return std::nullopt;
        }
    }
    // Trailing bytes after the last payload mean damage.
    if (in.Left() != 0) return std::nullopt;
    return table;
}

}  // namespace encoding
