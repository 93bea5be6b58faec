// libFuzzer target for the packer's PE layer on whole executables: any input is read, and when
// it reads as a PE file with a resource tree it is written anew with a package resource in
// place of its own. The result must read back with that tree and a correct checksum, keep
// every other section's bytes where they were and the overlay (without a signature) after
// the new resources; written again with its own tree, it must come out byte for byte the same.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>

#include "PeSupport.h"
#include "package/Format.h"

namespace {

// Outputs beyond this are skipped: they need a large input's worth of bytes many times over.
constexpr std::uint64_t kMaxOutput = 16u << 20;

bool SameBytes(const ByteSource& a, std::uint64_t atA, const ByteSource& b, std::uint64_t atB, std::uint64_t count) {
    std::vector<std::uint8_t> x(count), y(count);
    if (count == 0) return true;
    a.ReadAt(atA, x.data(), x.size());
    b.ReadAt(atB, y.data(), y.size());
    return x == y;
}

void CheckKeptBytes(const PeImage& in, const ByteSource& input, const Rewritten& out) {
    const std::size_t kept = in.sections.size() - (out.plan.replacedLastSection ? 1 : 0);
    Expect(out.image.sections.size() == kept + 1, "the rewritten file has another number of sections");
    for (std::size_t i = 0; i < kept; ++i) {
        const PeSection& a = in.sections[i];
        const PeSection& b = out.image.sections[i];
        Expect(a.virtualAddress == b.virtualAddress && a.virtualSize == b.virtualSize &&
                   a.pointerToRawData == b.pointerToRawData && a.sizeOfRawData == b.sizeOfRawData,
               "a section that stays moved");
        Expect(b.name == a.name || (a.name == ".rsrc" && b.name == ".oldrsrc"), "a section that stays was renamed");
        // Bytes inside the headers change with them.
        const std::uint64_t from = std::max<std::uint64_t>(a.pointerToRawData, in.sizeOfHeaders);
        if (a.sizeOfRawData != 0 && from < a.RawEnd()) {
            Expect(a.RawEnd() <= out.file->Size(), "a section's bytes are cut off");
            Expect(SameBytes(input, from, *out.file, from, a.RawEnd() - from), "a section's bytes changed");
        }
    }
    // The overlay follows the new resource section, without the signature.
    const PeDirectory cert = in.Directory(kDirSecurity);
    std::uint64_t at = out.plan.sectionOffset + out.plan.sectionRawSize, from = in.imageEnd;
    Expect(at + (in.fileSize - from - cert.size) == out.file->Size(), "the overlay has another size");
    if (cert.size != 0) {
        Expect(SameBytes(input, from, *out.file, at, cert.rva - from), "the overlay before the signature changed");
        at += cert.rva - from;
        from = std::uint64_t{cert.rva} + cert.size;
    }
    Expect(SameBytes(input, from, *out.file, at, in.fileSize - from), "the overlay changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = std::make_shared<MemorySource>(std::span<const std::uint8_t>(data, size), "input");
    PeImage image;
    ResourceTree tree;
    try {
        image = PeImage::Read(*input);
        tree = ReadResourceTree(image, input);
    } catch (const PeFormatError&) {
        return 0;
    }
    tree.RemoveIf([](const ResourceEntry& e) { return e.type.Matches(ResourceKey::Name(format::kPayloadType)); });
    tree.Add({ResourceKey::Name(format::kPayloadType), ResourceKey::Name(format::PayloadResourceName(0)), ResourceKey::Id(0), 0,
              DataRef::Bytes({'f', 'u', 'z', 'z'}, "payload")});
    const auto first = RewriteChecked(image, *input, tree, kMaxOutput);
    if (!first) return 0;
    CheckKeptBytes(image, *input, *first);

    const auto second = RewriteChecked(first->image, *first->file, first->tree, kMaxOutput);
    Expect(second.has_value() && second->plan.replacedLastSection,
           "the rewritten file cannot be written again in place");
    Expect(first->file->Size() == second->file->Size() &&
               SameBytes(*first->file, 0, *second->file, 0, first->file->Size()),
           "writing the rewritten file again with its own tree changed it");
    return 0;
}
