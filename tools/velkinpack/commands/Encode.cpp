// Payloads into frames: zstd alone, or against the part of an edition's original where each
// frame's bytes were before.
#include "commands/Encode.h"

#include <algorithm>
#include <atomic>
#include <map>

#include <zstd.h>

#include "console/Threads.h"
#include "pe/Errors.h"

namespace package {
namespace {

// The gear hash's table: fixed numbers (splitmix64 from a fixed seed), the same in every packer.
struct GearTable {
    std::uint64_t value[256];
    GearTable() {
        std::uint64_t state = 0x76656C6B696E7061ull;
        for (std::uint64_t& v : value) {
            std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            v = z ^ (z >> 31);
        }
    }
};
const GearTable kGear;

// A mark is kept where the hash's top 12 bits are zero; the hash covers the last 64 bytes.
constexpr int kMarkShift = 52;
constexpr std::size_t kMarkSpan = 64;

// Offsets of the original's ranges are multiples of this, which is how finely Windows maps a
// file's views.
constexpr std::uint64_t kReferenceAlignment = 64u << 10;

// One frame of the payload, against one original: where its bytes are likely to be there.
struct Range {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// The range of the original to give the frame at [start, start + size) of the new file as its
// prefix: around where the frame's marks are found in the original (the most frequent shift,
// widened to the other shifts found where the limit allows), with a margin on each side. A
// frame without any mark found keeps the shift of the frame before it.
Range ReferenceRange(const std::uint8_t* data, std::size_t size, std::uint64_t start, const OriginalIndex& index,
                     std::int64_t& shift) {
    std::map<std::int64_t, std::uint32_t> shifts;  // original position - new position -> marks
    ForEachMark(data, size, [&](std::uint64_t mark, std::size_t end) {
        const std::int64_t at = index.Find(mark);
        if (at >= 0) ++shifts[at - static_cast<std::int64_t>(start + end)];
    });
    std::int64_t low = shift, high = shift;
    if (!shifts.empty()) {
        const auto best = std::max_element(shifts.begin(), shifts.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        shift = low = high = best->first;
        // The other shifts that more than one mark agrees on, while the range stays within the limit.
        for (const auto& [s, count] : shifts) {
            if (count < 2) continue;
            const std::int64_t newLow = std::min(low, s), newHigh = std::max(high, s);
            if (newHigh - newLow + static_cast<std::int64_t>(size + 2 * kReferenceMargin) <= format::kMaxReferenceBytes) {
                low = newLow;
                high = newHigh;
            }
        }
    }
    const std::int64_t total = static_cast<std::int64_t>(index.Size());
    std::int64_t from = static_cast<std::int64_t>(start) + low - kReferenceMargin;
    std::int64_t to = static_cast<std::int64_t>(start + size) + high + kReferenceMargin;
    from = std::clamp<std::int64_t>(from, 0, total);
    to = std::clamp<std::int64_t>(to, 0, total);
    from -= from % static_cast<std::int64_t>(kReferenceAlignment);
    if (to <= from) return {};
    to = std::min<std::int64_t>(to, from + format::kMaxReferenceBytes);
    return {static_cast<std::uint64_t>(from), static_cast<std::uint64_t>(to - from)};
}

// zstd's compressor, one per thread, used for frame after frame.
class FrameEncoder {
public:
    FrameEncoder() : context_(ZSTD_createCCtx()) {
        if (context_ == nullptr) throw PackError("not enough memory for zstd's compressor");
    }
    ~FrameEncoder() { ZSTD_freeCCtx(context_); }
    FrameEncoder(const FrameEncoder&) = delete;
    FrameEncoder& operator=(const FrameEncoder&) = delete;

    // The frame of `size` bytes with `reference` as its prefix; its window covers both.
    std::vector<std::uint8_t> Encode(const std::uint8_t* data, std::size_t size, const std::uint8_t* reference,
                                     std::size_t referenceSize, int level) {
        ZSTD_CCtx_reset(context_, ZSTD_reset_session_and_parameters);
        int windowLog = 10;  // zstd's smallest
        while ((std::uint64_t{1} << windowLog) < size + referenceSize) ++windowLog;
        std::vector<std::uint8_t> out(ZSTD_compressBound(size));
        const bool set = !ZSTD_isError(ZSTD_CCtx_setParameter(context_, ZSTD_c_compressionLevel, level)) &&
                         !ZSTD_isError(ZSTD_CCtx_setParameter(context_, ZSTD_c_windowLog, windowLog)) &&
                         !ZSTD_isError(ZSTD_CCtx_setParameter(context_, ZSTD_c_checksumFlag, 0)) &&
                         !ZSTD_isError(ZSTD_CCtx_setParameter(context_, ZSTD_c_dictIDFlag, 0)) &&
                         !ZSTD_isError(ZSTD_CCtx_setParameter(context_, ZSTD_c_enableLongDistanceMatching, 1)) &&
                         (referenceSize == 0 || !ZSTD_isError(ZSTD_CCtx_refPrefix(context_, reference, referenceSize)));
        const std::size_t made = set ? ZSTD_compress2(context_, out.data(), out.size(), data, size) : 0;
        if (!set || ZSTD_isError(made)) {
            throw PackError(std::string("zstd could not compress a frame: ") +
                            (set ? ZSTD_getErrorName(made) : "a parameter was refused"));
        }
        out.resize(made);
        out.shrink_to_fit();  // kept until the patch is written: only what it holds
        return out;
    }

private:
    ZSTD_CCtx* context_;
};

// One variant being made: its frames and bytes so far, and whether it can still be smaller
// than the file.
struct Making {
    std::uint32_t kind = format::kEncodingZstd;
    const Original* original = nullptr;  // a delta's
    std::vector<encoding::Frame> frames;
    FrameBytes bytes;
    std::uint64_t stored = 0;  // the bytes of all its frames
    bool smaller = true;
    std::int64_t shift = 0;  // where the last frame's bytes were found in the original
};

// One frame's work: the new bytes, and per variant the reference range and the result.
struct FrameJob {
    std::vector<std::uint8_t> data;
    std::uint64_t start = 0;
    std::vector<Range> ranges;                            // per variant
    std::vector<std::vector<std::uint8_t>> references;    // per variant
    std::vector<std::vector<std::uint8_t>> encoded;       // per variant
};

}  // namespace

void ForEachMark(const std::uint8_t* data, std::size_t size,
                 const std::function<void(std::uint64_t mark, std::size_t end)>& seen) {
    std::uint64_t hash = 0;
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash << 1) + kGear.value[data[i]];
        if (i + 1 >= kMarkSpan && (hash >> kMarkShift) == 0) seen(hash, i + 1);
    }
}

OriginalIndex::OriginalIndex() = default;

void OriginalIndex::Add(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        hash_ = (hash_ << 1) + kGear.value[data[i]];
        ++size_;
        if (size_ >= kMarkSpan && (hash_ >> kMarkShift) == 0) marks_.emplace_back(hash_, size_);
    }
}

void OriginalIndex::Finish() {
    std::sort(marks_.begin(), marks_.end());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> once;
    for (std::size_t i = 0; i < marks_.size();) {
        std::size_t j = i + 1;
        while (j < marks_.size() && marks_[j].first == marks_[i].first) ++j;
        if (j == i + 1) once.push_back(marks_[i]);
        i = j;
    }
    marks_ = std::move(once);
}

std::int64_t OriginalIndex::Find(std::uint64_t mark) const {
    const auto it = std::lower_bound(marks_.begin(), marks_.end(), std::make_pair(mark, std::uint64_t{0}));
    return it != marks_.end() && it->first == mark ? static_cast<std::int64_t>(it->second) : -1;
}

EncodedPayload EncodePayload(const ByteSource& payload, std::uint32_t number, const std::vector<Original>& originals,
                             bool whole, const EncodeSettings& settings, OriginalIndex* index) {
    const std::uint64_t size = payload.Size();
    // One delta per distinct original, in the order given; then the whole form.
    std::vector<Making> making;
    for (const Original& o : originals) {
        const bool seen = std::any_of(making.begin(), making.end(), [&](const Making& m) {
            return m.original->file->Size() == o.file->Size() && m.original->digest == o.digest;
        });
        if (!seen) making.push_back({format::kEncodingDelta, &o, {}, {}, 0, true, 0});
    }
    if (whole) making.push_back({format::kEncodingZstd, nullptr, {}, {}, 0, true, 0});

    digest::Hasher hasher;
    FrameEncoder first;
    std::vector<std::unique_ptr<FrameEncoder>> encoders;
    const unsigned threads = std::max(1u, settings.threads);
    // The batch's buffers are kept from batch to batch (fresh ones of 8 MiB would each cost the
    // system its pages again).
    std::vector<FrameJob> batch;
    for (std::uint64_t start = 0; start < size;) {
        // A batch of frames, read in order (the digest sees every byte once), then encoded at once.
        std::size_t frames = 0;
        for (; frames < threads && start < size; ++frames) {
            if (batch.size() == frames) batch.emplace_back();
            FrameJob& job = batch[frames];
            job.start = start;
            job.data.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kFrameBytes, size - start)));
            payload.ReadAt(start, job.data.data(), job.data.size());
            hasher.Add(job.data.data(), job.data.size());
            if (index != nullptr) index->Add(job.data.data(), job.data.size());
            job.ranges.assign(making.size(), Range{});
            job.references.resize(making.size());
            for (std::size_t v = 0; v < making.size(); ++v) {
                Making& m = making[v];
                Range& range = job.ranges[v];
                if (m.original != nullptr && m.smaller) {
                    range = ReferenceRange(job.data.data(), job.data.size(), start, *m.original->index, m.shift);
                }
                std::vector<std::uint8_t>& reference = job.references[v];
                reference.resize(static_cast<std::size_t>(range.size));
                if (range.size != 0) m.original->file->ReadAt(range.offset, reference.data(), reference.size());
            }
            job.encoded.assign(making.size(), {});
            start += job.data.size();
        }
        // Every (frame, variant) pair is one task; each thread takes the next one left.
        const std::size_t tasks = frames * making.size();
        std::atomic<std::size_t> next{0};
        while (encoders.size() + 1 < std::min<std::size_t>(threads, tasks)) encoders.push_back(std::make_unique<FrameEncoder>());
        platform::RunTogether(static_cast<unsigned>(std::min<std::size_t>(threads, tasks)), [&](unsigned worker) {
            FrameEncoder& encoder = worker == 0 ? first : *encoders[worker - 1];
            for (std::size_t task = next++; task < tasks; task = next++) {
                FrameJob& job = batch[task / making.size()];
                const std::size_t v = task % making.size();
                if (!making[v].smaller) continue;
                const auto& reference = job.references[v];
                job.encoded[v] = encoder.Encode(job.data.data(), job.data.size(), reference.data(), reference.size(),
                                                settings.level);
            }
        });
        for (std::size_t f = 0; f < frames; ++f) {
            FrameJob& job = batch[f];
            for (std::size_t v = 0; v < making.size(); ++v) {
                Making& m = making[v];
                if (!m.smaller) continue;
                auto& encoded = job.encoded[v];
                m.frames.push_back({static_cast<std::uint32_t>(encoded.size()), static_cast<std::uint32_t>(job.data.size()),
                                    job.ranges[v].offset, static_cast<std::uint32_t>(job.ranges[v].size)});
                m.stored += encoded.size();
                m.bytes.push_back(std::move(encoded));
                if (m.stored >= size && !settings.keepDeltas) m.smaller = false;
                // A payload whose first frames zstd cannot make any smaller is stored as it is.
                if (m.original == nullptr && start >= settings.giveUpAfter && m.stored >= start && !settings.keepDeltas)
                    m.smaller = false;
                if (!m.smaller) FrameBytes().swap(m.bytes);  // what is not kept goes at once
            }
        }
    }

    for (Making& m : making) {
        if (m.stored >= size && !settings.keepDeltas) m.smaller = false;  // an empty file is smallest stored
    }
    EncodedPayload out;
    encoding::Payload& record = out.record;
    record.number = number;
    record.decodedSize = size;
    record.decodedDigest = hasher.Finish();
    auto add = [&](encoding::Variant v, FrameBytes bytes) {
        v.storedOffset = record.StoredBytes();
        v.resultSize = size;
        v.resultDigest = record.decodedDigest;
        record.variants.push_back(std::move(v));
        out.bytes.push_back(std::move(bytes));
    };
    // The whole form first: compressed when that is smaller, else the file as it is. A delta is
    // kept only where it is smaller than the whole form would be (and than the file); without one,
    // its editions take the whole form, which then must be there.
    Making* compressed = whole && making.back().smaller ? &making.back() : nullptr;
    const std::uint64_t wholeSize = compressed != nullptr ? compressed->stored : size;
    bool needWhole = whole;
    std::vector<Making*> deltas;
    for (Making& m : making) {
        if (m.original == nullptr) continue;
        if (settings.keepDeltas || (m.smaller && m.stored < wholeSize)) deltas.push_back(&m);
        else needWhole = true;
    }
    if (needWhole) {
        encoding::Variant v;
        v.kind = compressed != nullptr ? format::kEncodingZstd : format::kEncodingStored;
        v.storedSize = compressed != nullptr ? compressed->stored : size;
        if (compressed != nullptr) v.frames = compressed->frames;
        add(std::move(v), compressed != nullptr ? std::move(compressed->bytes) : FrameBytes{});
    }
    for (Making* m : deltas) {
        encoding::Variant v;
        v.kind = format::kEncodingDelta;
        v.edition = m->original->edition;
        v.referenceSize = m->original->file->Size();
        v.referenceDigest = m->original->digest;
        v.storedSize = m->stored;
        v.frames = m->frames;
        add(std::move(v), std::move(m->bytes));
    }
    return out;
}

void AddWayBack(EncodedPayload& encoded, const std::shared_ptr<const ByteSource>& payload,
                const std::shared_ptr<const OriginalIndex>& index, const std::vector<Original>& originals,
                const EncodeSettings& settings) {
    encoding::Payload& record = encoded.record;
    auto changed = [](const ByteSource& file) {
        return PackError(file.Name() + " changed while the packer read it; nothing was written. Build the patch again");
    };
    // The patched file is the reference: each original is encoded as a delta against it.
    const std::vector<Original> patched = {{format::kNoEdition, payload, record.decodedDigest, index}};
    EncodeSettings keep = settings;
    keep.keepDeltas = true;
    for (const Original& o : originals) {
        const bool seen = std::any_of(record.variants.begin(), record.variants.end(), [&](const encoding::Variant& v) {
            return v.kind == format::kEncodingRestore && v.resultSize == o.file->Size() && v.resultDigest == o.digest;
        });
        if (seen) continue;
        EncodedPayload back = EncodePayload(*o.file, record.number, patched, false, keep);
        o.file->Release();
        if (back.record.decodedDigest != o.digest || back.record.variants.size() != 1) throw changed(*o.file);
        encoding::Variant v = std::move(back.record.variants[0]);
        v.kind = format::kEncodingRestore;
        v.edition = o.edition;
        v.storedOffset = record.StoredBytes();
        record.variants.push_back(std::move(v));
        encoded.bytes.push_back(std::move(back.bytes[0]));
    }
    // The ranges of the payload that the frames were encoded against were read after its digest
    // was taken: the payload must still be what that digest says.
    digest::Hasher hasher;
    ReadRange(*payload, 0, payload->Size(), [&](const std::uint8_t* data, std::size_t n) { hasher.Add(data, n); });
    payload->Release();
    if (payload->Size() != record.decodedSize || hasher.Finish() != record.decodedDigest) throw changed(*payload);
}

}  // namespace package
