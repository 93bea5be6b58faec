// The layout rules of the rewritten file: which bytes move, which header fields change.
#include "pe/PeWriter.h"

#include <algorithm>
#include <cstring>

#include "pe/Errors.h"
#include "pe/PeChecksum.h"

namespace {

constexpr std::uint32_t kResourceCharacteristics = 0x40000040;  // initialized data, readable
// Exactly eight characters with no NUL, filling the section name field completely.
constexpr char kOldResourceName[8] = {'.', 'o', 'l', 'd', 'r', 's', 'r', 'c'};
constexpr std::uint64_t kPageSize = 0x1000;

// Where the resource section may start in the file: on a page, whatever the stub's file
// alignment (which divides the page). A loader maps a section straight from the file only from
// a page-aligned offset; Wine reads any other into private memory when the program starts, the
// whole package with it. An image whose sections are not page-aligned in memory is mapped
// flat, and there the file alignment is the rule.
std::uint64_t SectionPlacement(const PeImage& pe) {
    // Example: section alignment 0x1000 with file alignment 0x200 places the section at 0x1000
    // boundaries. A section alignment below a page means the image is flat-mapped, so the file
    // alignment alone applies.
    if (pe.sectionAlignment < kPageSize) return pe.fileAlignment;
    return std::max<std::uint64_t>(pe.fileAlignment, kPageSize);
}

// The section that holds the resource tree and can be written over in place: the last one,
// in the table and in the file, starting with the tree.
const PeSection* ReplaceableSection(const PeImage& pe) {
    // Every failed condition returns nullptr, which makes PlanRewrite append a new section
    // instead.
    const PeDirectory res = pe.Directory(kDirResource);
    if (res.rva == 0 || pe.sections.empty()) return nullptr;
    const PeSection& last = pe.sections.back();
    if (last.name != ".rsrc" || last.virtualAddress != res.rva || last.sizeOfRawData == 0) return nullptr;
    // A section whose data starts inside the header area cannot be cut off.
    if (last.pointerToRawData < pe.sizeOfHeaders) return nullptr;
    // Every other section's data must end by the time this one starts, so stopping the copy at its
    // raw pointer loses nothing else.
    for (std::size_t i = 0; i + 1 < pe.sections.size(); ++i) {
        const PeSection& s = pe.sections[i];
        if (s.sizeOfRawData != 0 && s.RawEnd() > last.pointerToRawData) return nullptr;
    }
    return &last;
}

// Fills the size and address fields at offsets 8 to 23; the name and the characteristics are left
// as they are.
void SetSectionHeader(std::uint8_t* h, std::uint32_t virtualSize, std::uint32_t rva, std::uint32_t rawSize,
                      std::uint32_t rawOffset) {
    Store32(h + 8, virtualSize);
    Store32(h + 12, rva);
    Store32(h + 16, rawSize);
    Store32(h + 20, rawOffset);
}

}  // namespace

// Only the copied header bytes are edited, so `pe` and the input file stay untouched until
// WriteRewrite runs.
RewritePlan PlanRewrite(const PeImage& pe, const ResourceTree& tree) {
    RewritePlan plan;
    plan.headers = pe.headers;
    std::uint8_t* h = plan.headers.data();
    const PeSection* replaced = ReplaceableSection(pe);
    plan.replacedLastSection = replaced != nullptr;
    std::size_t sectionCount = pe.sections.size();

    // The highest virtual end of every section except the replaced one. It is used only to place
    // an appended section.
    std::uint64_t virtualEnd = pe.sizeOfHeaders;
    for (const PeSection& s : pe.sections) {
        if (&s != replaced) virtualEnd = std::max(virtualEnd, std::uint64_t{s.virtualAddress} + s.VirtualSpan());
    }
    if (replaced != nullptr) {
        plan.sectionRva = replaced->virtualAddress;
        // The replaced section keeps its RVA, but its file offset may move up. For example, a raw
        // pointer of 0x5200 with a 0x1000 placement gives 0x6000, and WriteRewrite fills the gap
        // with zeros.
        plan.sectionOffset = AlignUp(replaced->pointerToRawData, SectionPlacement(pe));
        // The old resource bytes are not copied; the copy stops where they begin.
        plan.copyEnd = replaced->pointerToRawData;
    } else {
        const std::uint64_t tableEnd = pe.sectionTableOffset + sectionCount * kSectionHeaderSize;
        std::uint64_t firstData = pe.sizeOfHeaders;
        for (const PeSection& s : pe.sections) {
            if (s.sizeOfRawData != 0) firstData = std::min<std::uint64_t>(firstData, s.pointerToRawData);
        }
        // A new header needs 40 bytes after the table that come before any section data and are
        // all zero, and the section count must stay within 16 bits.
        const bool room =
            sectionCount < 0xFFFF && tableEnd + kSectionHeaderSize <= firstData &&
            std::all_of(h + tableEnd, h + tableEnd + kSectionHeaderSize, [](std::uint8_t b) { return b == 0; });
        if (!room) {
            throw PeFormatError(
                "the stub's headers have no room for one more section header; link the stub "
                "with its resource section last, or with more header space");
        }
        const std::uint64_t rva = AlignUp(virtualEnd, pe.sectionAlignment);
        if (rva > 0xFFFFFFFFull) throw PeFormatError("the stub leaves no address space for a resource section");
        plan.sectionRva = static_cast<std::uint32_t>(rva);
        // The new section goes after all existing section data. The old overlay then moves behind
        // it.
        plan.copyEnd = pe.imageEnd;
        plan.sectionOffset = AlignUp(pe.imageEnd, SectionPlacement(pe));
        std::uint8_t* header = h + tableEnd;
        // The name is padded with NULs. The other fields were checked to be zero; the
        // characteristics are set here and the sizes and addresses below.
        std::memcpy(header, ".rsrc\0\0\0", 8);
        Store32(header + 36, kResourceCharacteristics);
        ++sectionCount;
        // NumberOfSections sits two bytes into the COFF header, after Machine.
        Store16(h + pe.coffOffset + 2, static_cast<std::uint16_t>(sectionCount));
        // Any existing ".rsrc" section is renamed, so only the new section carries that name.
        for (std::size_t i = 0; i < pe.sections.size(); ++i) {
            if (pe.sections[i].name == ".rsrc")
                std::memcpy(h + pe.sectionTableOffset + i * kSectionHeaderSize, kOldResourceName, 8);
        }
    }

    // The file offset is passed along so that large leaves can be aligned by their position in the
    // output file.
    plan.layout = LayOutResourceTree(tree, plan.sectionRva, plan.sectionOffset);
    // The raw size rounds to the file alignment and the image size to the section alignment. Both
    // must fit in 32 bits before they are narrowed.
    const std::uint64_t rawSize = AlignUp(plan.layout.size, pe.fileAlignment);
    const std::uint64_t imageSize = AlignUp(std::uint64_t{plan.sectionRva} + plan.layout.size, pe.sectionAlignment);
    if (imageSize > 0xFFFFFFFFull || plan.sectionOffset + rawSize > 0xFFFFFFFFull) {
        throw PeFormatError("the resources do not fit in the 4 GiB of a PE file");
    }
    plan.sectionRawSize = static_cast<std::uint32_t>(rawSize);
    plan.sizeOfImage = static_cast<std::uint32_t>(imageSize);
    // The last table slot is either the replaced section's own header or the one just added.
    SetSectionHeader(h + pe.sectionTableOffset + (sectionCount - 1) * kSectionHeaderSize,
                     static_cast<std::uint32_t>(plan.layout.size), plan.sectionRva, plan.sectionRawSize,
                     static_cast<std::uint32_t>(plan.sectionOffset));

    // The overlay, without a signature: the author signs the finished patch.
    const PeDirectory cert = pe.Directory(kDirSecurity);
    const std::uint64_t overlayStart = pe.imageEnd;
    if (cert.size != 0) {
        // Cutting the signature leaves up to two ranges, before and after it. Empty ranges are
        // dropped below, and the security directory entry is zeroed.
        plan.overlay.push_back({overlayStart, cert.rva - overlayStart});
        plan.overlay.push_back({std::uint64_t{cert.rva} + cert.size, pe.fileSize - cert.rva - cert.size});
        std::memset(h + pe.DirectoryOffset(kDirSecurity), 0, 8);
        plan.removedSignature = true;
    } else {
        plan.overlay.push_back({overlayStart, pe.fileSize - overlayStart});
    }
    std::erase_if(plan.overlay, [](const RewritePlan::Range& r) { return r.size == 0; });

    // A COFF symbol table in the overlay moves with it; anywhere else it is dropped.
    std::uint64_t symbols = pe.pointerToSymbolTable;
    // A pointer into the overlay is shifted by where that overlay range now lands. For example, a
    // range at 0x9000 copied after a section that ends at 0xC000 moves symbols at 0x9100 to
    // 0xC100. A pointer into the kept data before copyEnd stays. Otherwise both the pointer and
    // the symbol count become 0.
    if (symbols != 0) {
        std::uint64_t moved = 0, at = plan.sectionOffset + rawSize;
        for (const RewritePlan::Range& r : plan.overlay) {
            if (symbols >= r.offset && symbols < r.offset + r.size) moved = at + (symbols - r.offset);
            at += r.size;
        }
        if (moved == 0 && symbols < plan.copyEnd) moved = symbols;
        Store32(h + pe.coffOffset + 8, static_cast<std::uint32_t>(moved));
        if (moved == 0) Store32(h + pe.coffOffset + 12, 0);
    }

    Store32(h + pe.DirectoryOffset(kDirResource), plan.sectionRva);
    Store32(h + pe.DirectoryOffset(kDirResource) + 4, static_cast<std::uint32_t>(plan.layout.size));
    Store32(h + pe.SizeOfImageOffset(), plan.sizeOfImage);
    // The replaced section's raw size is subtracted, clamped so the result cannot go below zero,
    // and the new raw size is added. The total is then clamped to 32 bits.
    const std::uint64_t initialized = std::uint64_t{pe.sizeOfInitializedData} -
                                      (replaced ? std::min(replaced->sizeOfRawData, pe.sizeOfInitializedData) : 0) +
                                      rawSize;
    Store32(h + pe.SizeOfInitializedDataOffset(),
            static_cast<std::uint32_t>(std::min<std::uint64_t>(initialized, 0xFFFFFFFFu)));
    plan.checksumOffset = pe.ChecksumOffset();
    // Zeroing the field makes it summed as zeros; WriteRewrite patches in the real value at the
    // end.
    Store32(h + plan.checksumOffset, 0);

    // The output ends with the section's raw data followed by every overlay range.
    plan.outputSize = plan.sectionOffset + rawSize;
    for (const RewritePlan::Range& r : plan.overlay) plan.outputSize += r.size;
    return plan;
}

// The writes must follow the planned order exactly, since the checksum sink sums bytes in
// sequence. Only the final WriteAt, which goes straight to `out`, stays out of the sum.
void WriteRewrite(const RewritePlan& plan, const ByteSource& input, ByteSink& out) {
    ChecksumSink sink(out);
    const std::uint64_t start = out.Position();
    sink.Write(plan.headers.data(), plan.headers.size());
    // Other sections' data is copied unchanged. copyEnd is never below the header size, because
    // Read and ReplaceableSection both ensure this.
    CopyRange(input, plan.headers.size(), plan.copyEnd - plan.headers.size(), sink);
    // The gap that page placement opens before the resource section.
    WriteZeros(sink, plan.sectionOffset - plan.copyEnd);
    WriteResourceSection(plan.layout, sink);
    // Pads the section up to its file-aligned raw size.
    WriteZeros(sink, plan.sectionRawSize - plan.layout.size);
    for (const RewritePlan::Range& r : plan.overlay) CopyRange(input, r.offset, r.size, sink);
    // A mismatch means the plan's arithmetic and the bytes actually written disagree.
    if (out.Position() - start != plan.outputSize)
        throw PackError("internal error: the output size differs from the plan");
    std::uint8_t checksum[4];
    Store32(checksum, sink.Finish());
    out.WriteAt(start + plan.checksumOffset, checksum, 4);
}
