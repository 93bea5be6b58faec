// Shared by the PE fuzz targets: a rewrite by the packer, read back and checked.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "pe/ByteIo.h"
#include "pe/Errors.h"
#include "FuzzSupport.h"
#include "pe/PeChecksum.h"
#include "pe/PeImage.h"
#include "pe/PeWriter.h"
#include "pe/ResourceTree.h"

// Compared a piece at a time: a leaf may be large.
inline bool SameData(const DataRef& a, const DataRef& b) {
    if (a.size != b.size) return false;
    constexpr std::uint64_t kPiece = 1 << 16;
    static std::vector<std::uint8_t> x(kPiece), y(kPiece);
    for (std::uint64_t at = 0; at < a.size; at += kPiece) {
        const auto n = static_cast<std::size_t>(std::min(kPiece, a.size - at));
        a.source->ReadAt(a.offset + at, x.data(), n);
        b.source->ReadAt(b.offset + at, y.data(), n);
        if (!std::equal(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n), y.begin())) return false;
    }
    return true;
}

// The same entries in the same order: types and names equal but for ASCII letter case (the
// writer keeps one spelling per directory), languages, code pages and bytes exactly equal.
inline void ExpectSameTree(const ResourceTree& written, const ResourceTree& read) {
    const auto a = written.Sorted(), b = read.Sorted();
    Expect(a.size() == b.size(), "the tree read back has another number of entries");
    for (std::size_t i = 0; i < a.size(); ++i) {
        Expect(a[i]->type.Matches(b[i]->type) && a[i]->name.Matches(b[i]->name) && a[i]->language == b[i]->language,
               "an entry read back under other keys");
        Expect(a[i]->codePage == b[i]->codePage, "an entry read back with another code page");
        Expect(SameData(a[i]->data, b[i]->data), "an entry read back with other bytes");
    }
}

struct Rewritten {
    RewritePlan plan;
    std::shared_ptr<const MemorySource> file;
    PeImage image;
    ResourceTree tree;
};

// The input written anew with `tree`, read back with the same tree and a correct checksum;
// nothing when the packer refuses the plan (PeFormatError) or the output is larger than `maxOutput`.
inline std::optional<Rewritten> RewriteChecked(const PeImage& image, const ByteSource& input, const ResourceTree& tree,
                                               std::uint64_t maxOutput) {
    Rewritten out;
    try {
        out.plan = PlanRewrite(image, tree);
    } catch (const PeFormatError&) {
        return std::nullopt;
    }
    if (out.plan.outputSize > maxOutput) return std::nullopt;
    MemorySink sink;
    sink.bytes.reserve(static_cast<std::size_t>(out.plan.outputSize));
    WriteRewrite(out.plan, input, sink);
    Expect(sink.bytes.size() == out.plan.outputSize, "the output's size is not the planned one");
    out.file = std::make_shared<MemorySource>(std::move(sink.bytes), "output");
    try {
        out.image = PeImage::Read(*out.file);
        out.tree = ReadResourceTree(out.image, out.file);
    } catch (const PeFormatError&) {
        Expect(false, "the rewritten file does not read back");
    }
    Expect(out.image.checkSum == ComputePeChecksum(*out.file, out.image.ChecksumOffset()), "wrong checksum");
    Expect(out.image.Directory(kDirSecurity).size == 0, "the rewritten file keeps a signature");
    ExpectSameTree(tree, out.tree);
    return out;
}
