// Reading PE headers: every offset and size is checked against the file before it is used.
#include "pe/PeImage.h"

#include <algorithm>
#include <cstdio>

#include "pe/Errors.h"

namespace {

// The optional header's first two bytes choose its layout: Read finds the data-directory count at
// offset 92 for a PE32 file and at 108 for a PE32+ file.
constexpr std::uint16_t kMagicPe32 = 0x10B;
constexpr std::uint16_t kMagicPe32Plus = 0x20B;
// Bits of the COFF characteristics word: Read accepts only a file that has the executable-image
// bit and lacks the DLL bit.
constexpr std::uint16_t kFileDll = 0x2000;
constexpr std::uint16_t kFileExecutable = 0x0002;

// Zero is excluded by hand, because 0 & (0 - 1) is also 0. Worked through: 0x200 & 0x1FF is 0 and
// passes, while 0x300 & 0x2FF is 0x200 and fails.
bool IsPowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

[[noreturn]] void Fail(const std::string& what) { throw PeFormatError(what); }

}  // namespace

// An alignment of 0 or 1 returns the value unchanged, so an unset alignment is harmless; otherwise
// the value rounds up, e.g. AlignUp(0x1234, 0x200) = 0x1400.
std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
    if (alignment <= 1) return value;
    return (value + alignment - 1) / alignment * alignment;
}

// 24 characters hold "0x", up to 16 upper-case hex digits and the NUL, e.g. Hex(255) gives "0xFF".
std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// A zero virtual size means the raw size counts. Otherwise the smaller size wins, so file padding
// past the virtual size is not treated as mapped, e.g. virtual 0x1234 with raw 0x1400 gives
// 0x1234.
std::uint32_t PeSection::MappedSize() const {
    return virtualSize != 0 ? std::min(virtualSize, sizeOfRawData) : sizeOfRawData;
}

PeImage PeImage::Read(const ByteSource& source) {
    PeImage pe;
    pe.fileSize = source.Size();
    // The 64-byte DOS header must be present, since the PE header offset is read from 0x3C inside
    // it.
    if (pe.fileSize < 64) Fail("not a Windows executable: shorter than an MZ header");

    std::uint8_t dos[64];
    source.ReadAt(0, dos, sizeof dos);
    if (dos[0] != 'M' || dos[1] != 'Z') Fail("not a Windows executable: no MZ signature");
    const std::uint32_t peOffset = Load32(dos + 0x3C);
    // The offset must leave room for the 4-byte signature and the 20-byte COFF header before the
    // end of the file, and stay within the header limit.
    if (peOffset < 4 || peOffset > kMaxHeaderBytes || std::uint64_t{peOffset} + 24 > pe.fileSize) {
        Fail("not a PE file: the PE header offset " + Hex(peOffset) + " lies outside the file");
    }
    std::uint8_t coff[24];
    source.ReadAt(peOffset, coff, sizeof coff);
    if (coff[0] != 'P' || coff[1] != 'E' || coff[2] != 0 || coff[3] != 0) Fail("not a PE file: no PE signature");
    pe.coffOffset = peOffset + 4;
    pe.machine = Load16(coff + 4);
    const std::uint16_t sectionCount = Load16(coff + 6);
    pe.pointerToSymbolTable = Load32(coff + 12);
    const std::uint16_t optionalSize = Load16(coff + 20);
    pe.characteristics = Load16(coff + 22);
    if (!(pe.characteristics & kFileExecutable)) Fail("not a program: the file is an object, not an executable image");
    if (pe.characteristics & kFileDll) Fail("not a program: the file is a DLL");

    // The optional header follows the 20-byte COFF header. The section table follows the optional
    // header by its declared size, not by the number of directories.
    pe.optionalOffset = pe.coffOffset + 20;
    pe.sectionTableOffset = pe.optionalOffset + optionalSize;
    // Computed in 64 bits, because up to 65535 headers of 40 bytes are added to the offset.
    const std::uint64_t tableEnd =
        std::uint64_t{pe.sectionTableOffset} + std::uint64_t{sectionCount} * kSectionHeaderSize;
    // At least two bytes are needed to read the magic.
    if (optionalSize < 2 || std::uint64_t{pe.optionalOffset} + optionalSize > pe.fileSize) {
        Fail("damaged PE file: the optional header runs past the end of the file");
    }
    std::vector<std::uint8_t> opt(optionalSize);
    source.ReadAt(pe.optionalOffset, opt.data(), opt.size());
    const std::uint16_t magic = Load16(opt.data());
    if (magic != kMagicPe32 && magic != kMagicPe32Plus)
        Fail("unsupported PE file: optional header magic " + Hex(magic));
    pe.pe32Plus = magic == kMagicPe32Plus;
    const std::uint32_t dirCountOffset = pe.pe32Plus ? 108 : 92;
    if (optionalSize < dirCountOffset + 4)
        Fail("damaged PE file: the optional header is too short (" + std::to_string(optionalSize) + " bytes)");
    pe.sizeOfInitializedData = Load32(opt.data() + 8);
    pe.sectionAlignment = Load32(opt.data() + 32);
    pe.fileAlignment = Load32(opt.data() + 36);
    pe.sizeOfImage = Load32(opt.data() + 56);
    pe.sizeOfHeaders = Load32(opt.data() + 60);
    pe.checkSum = Load32(opt.data() + 64);
    const std::uint32_t declared = Load32(opt.data() + dirCountOffset);
    // Counts only the 8-byte directory slots that really fit after the count field. For a PE32
    // header of 224 bytes, (224 - 92 - 4) / 8 = 16.
    const std::uint32_t room = (optionalSize - dirCountOffset - 4) / 8;
    // The smallest of the declared count, the room and 16 is used, so Directory never reads past
    // the optional header.
    pe.numberOfDirectories = std::min({declared, room, 16u});
    // The resource directory is slot 2, so at least three slots must be present.
    if (pe.numberOfDirectories <= kDirResource) {
        Fail("unsupported PE file: the optional header has no slot for a resource directory");
    }

    // A file alignment below 512 is accepted only when it equals the section alignment, which is
    // the flat-mapped case.
    if (!IsPowerOfTwo(pe.fileAlignment) || !IsPowerOfTwo(pe.sectionAlignment) ||
        pe.sectionAlignment < pe.fileAlignment || pe.fileAlignment > 0x10000 ||
        (pe.fileAlignment < 512 && pe.fileAlignment != pe.sectionAlignment)) {
        Fail("damaged PE file: file alignment " + Hex(pe.fileAlignment) + " and section alignment " +
             Hex(pe.sectionAlignment) + " are not valid");
    }
    // The whole section table must lie inside sizeOfHeaders, which itself must fit the file and
    // the limit. This keeps every header pointer built in the loop below inside `headers`.
    if (tableEnd > pe.sizeOfHeaders || pe.sizeOfHeaders > pe.fileSize || pe.sizeOfHeaders > kMaxHeaderBytes) {
        Fail("damaged PE file: the section table (ending at " + Hex(tableEnd) + ") does not lie within the headers (" +
             Hex(pe.sizeOfHeaders) + " bytes) inside the file");
    }
    pe.headers.resize(pe.sizeOfHeaders);
    source.ReadAt(0, pe.headers.data(), pe.headers.size());

    // The first section may not start below the headers; after each section the bound moves to its
    // aligned virtual end.
    std::uint64_t virtualEnd = pe.sizeOfHeaders;
    pe.imageEnd = pe.sizeOfHeaders;
    for (std::uint32_t i = 0; i < sectionCount; ++i) {
        const std::uint8_t* h = pe.headers.data() + pe.sectionTableOffset + i * kSectionHeaderSize;
        PeSection s;
        s.name.assign(reinterpret_cast<const char*>(h), std::find(h, h + 8, 0) - h);
        s.virtualSize = Load32(h + 8);
        s.virtualAddress = Load32(h + 12);
        s.sizeOfRawData = Load32(h + 16);
        s.pointerToRawData = Load32(h + 20);
        const std::string label = "section " + std::to_string(i + 1) + " (" + s.name + ")";
        // A section with no raw data has no file bytes, so its raw pointer is not checked.
        if (s.sizeOfRawData != 0 && s.RawEnd() > pe.fileSize) {
            Fail("damaged PE file: the data of " + label + " runs past the end of the file");
        }
        // Sections must ascend without overlap. For example, a section at 0x1000 spanning 0x1800
        // with alignment 0x1000 sets virtualEnd to 0x3000, so the next section must start at
        // 0x3000 or later.
        if (s.virtualAddress < virtualEnd || std::uint64_t{s.virtualAddress} + s.VirtualSpan() > 0xFFFFFFFFull) {
            Fail("damaged PE file: the address of " + label + " overlaps what comes before it or exceeds 4 GiB");
        }
        virtualEnd = AlignUp(std::uint64_t{s.virtualAddress} + s.VirtualSpan(), pe.sectionAlignment);
        // imageEnd becomes the furthest raw end; the overlay starts there.
        if (s.sizeOfRawData != 0) pe.imageEnd = std::max(pe.imageEnd, s.RawEnd());
        pe.sections.push_back(std::move(s));
    }

    const PeDirectory res = pe.Directory(kDirResource);
    // At least the 16-byte root directory header must map to file data.
    if (res.rva != 0 && !pe.RvaToOffset(res.rva, 16)) {
        Fail("damaged PE file: the resource directory at " + Hex(res.rva) + " lies outside the file's sections");
    }
    const PeDirectory cert = pe.Directory(kDirSecurity);
    // The security entry's `rva` holds a file offset, so it is checked against the overlay that
    // lies between imageEnd and the end of the file.
    if (cert.size != 0 && (cert.rva < pe.imageEnd || std::uint64_t{cert.rva} + cert.size > pe.fileSize)) {
        Fail("damaged PE file: the signature at " + Hex(cert.rva) + " does not lie in the data after the last section");
    }
    return pe;
}

PeDirectory PeImage::Directory(int index) const {
    // An index past the directories present yields a zero entry, which callers read as absent.
    if (index < 0 || static_cast<std::uint32_t>(index) >= numberOfDirectories) return {};
    const std::uint8_t* p = headers.data() + DirectoryOffset(index);
    return {Load32(p), Load32(p + 4)};
}

std::uint32_t PeImage::DirectoryOffset(int index) const {
    // Directory slots begin 4 bytes after the count field: at 96 in PE32 and at 112 in PE32+.
    return optionalOffset + (pe32Plus ? 112 : 96) + 8 * static_cast<std::uint32_t>(index);
}

// Searches by mapped size, so an RVA that lies only in a section's uninitialized tail finds no
// section.
const PeSection* PeImage::SectionOfRva(std::uint64_t rva) const {
    for (const PeSection& s : sections) {
        if (rva >= s.virtualAddress && rva < std::uint64_t{s.virtualAddress} + s.MappedSize()) return &s;
    }
    return nullptr;
}

// SectionOfRva guarantees that `inside` is below MappedSize, so the subtraction cannot wrap. For
// example, a section at 0x2000 mapping 0x400 bytes with rva 0x2300 and size 0x200 leaves only
// 0x100 bytes, so the result is nullopt. A size of 0 passes whenever the RVA is mapped.
std::optional<std::uint64_t> PeImage::RvaToOffset(std::uint64_t rva, std::uint64_t size) const {
    const PeSection* s = SectionOfRva(rva);
    if (s == nullptr) return std::nullopt;
    const std::uint64_t inside = rva - s->virtualAddress;
    if (size > s->MappedSize() - inside) return std::nullopt;
    return std::uint64_t{s->pointerToRawData} + inside;
}

// Unknown machine codes are shown as "machine " followed by their hex value.
std::string PeImage::MachineName() const {
    switch (machine) {
        case 0x14C: return "i686";
        case 0x8664: return "x86_64";
        case 0xAA64: return "ARM64";
        case 0x1C4: return "ARM";
        default: return "machine " + Hex(machine);
    }
}
