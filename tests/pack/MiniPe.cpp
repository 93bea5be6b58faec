// Small PE files and fixtures for the packer's tests.
#include "MiniPe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "pe/PeImage.h"

// The first section starts at the headers' size rounded up to the section alignment. Each later
// one starts where the one before ends, rounded up; that size is virtualSize when set and the
// data's length otherwise. With the defaults and a 0x300-byte first section, section 0 lies at
// 0x1000 and section 1 at 0x2000. Only earlier sections count, so a section's RVA is known before
// its own data is.
std::uint32_t MiniSectionRva(const MiniPeShape& shape, std::size_t index) {
    std::uint64_t rva = AlignUp(shape.sizeOfHeaders, shape.sectionAlignment);
    for (std::size_t i = 0; i < index; ++i) {
        const MiniSection& s = shape.sections[i];
        rva = AlignUp(rva + (s.virtualSize ? s.virtualSize : s.data.size()), shape.sectionAlignment);
    }
    return static_cast<std::uint32_t>(rva);
}

// The headers are zero-filled up to sizeOfHeaders, and the section table must fit inside them.
// Each section's data follows, padded to the file alignment.
std::vector<std::uint8_t> BuildMiniPe(const MiniPeShape& shape) {
    std::vector<std::uint8_t> file(shape.sizeOfHeaders, 0);
    file[0] = 'M', file[1] = 'Z';
    // The PE signature sits at 0x80, the COFF header follows its four bytes, and the optional
    // header follows the 20-byte COFF header.
    const std::size_t pe = 0x80, coff = pe + 4, opt = coff + 20;
    // The optional header is 240 bytes for PE32+ and 224 for PE32, 16 data directories included;
    // the directories begin 112 or 96 bytes in.
    const std::uint16_t optionalSize = shape.pe32Plus ? 240 : 224;
    const std::size_t dirs = opt + (shape.pe32Plus ? 112 : 96), table = opt + optionalSize;
    // e_lfanew, at 0x3C of the MZ header, leads to the PE signature.
    Store32(&file[0x3C], pe);
    std::memcpy(&file[pe], "PE\0\0", 4);
    // Machine x86-64 or i386, matching the optional header's magic below.
    Store16(&file[coff], shape.pe32Plus ? 0x8664 : 0x14C);
    Store16(&file[coff + 2], static_cast<std::uint16_t>(shape.sections.size()));
    Store32(&file[coff + 8], shape.pointerToSymbolTable);
    Store16(&file[coff + 16], optionalSize);
    // The executable-image and large-address-aware flags.
    Store16(&file[coff + 18], 0x0022);
    Store16(&file[opt], shape.pe32Plus ? 0x20B : 0x10B);
    Store32(&file[opt + 32], shape.sectionAlignment);
    Store32(&file[opt + 36], shape.fileAlignment);
    Store32(&file[opt + 60], shape.sizeOfHeaders);
    // Subsystem 2, a Windows GUI program.
    Store16(&file[opt + 68], 2);
    // NumberOfRvaAndSizes: all 16 data directories are present.
    Store32(&file[opt + (shape.pe32Plus ? 108 : 92)], 16);

    std::uint64_t imageEnd = AlignUp(shape.sizeOfHeaders, shape.sectionAlignment);
    for (std::size_t i = 0; i < shape.sections.size(); ++i) {
        const MiniSection& s = shape.sections[i];
        const std::size_t h = table + 40 * i;
        std::memcpy(&file[h], s.name.data(), std::min<std::size_t>(8, s.name.size()));
        const std::uint32_t rva = MiniSectionRva(shape, i);
        // The raw size is the data rounded up to the file alignment; with no data it is 0, and so
        // is the raw pointer.
        const std::uint32_t raw = static_cast<std::uint32_t>(AlignUp(s.data.size(), shape.fileAlignment));
        const std::uint32_t virtualSize = s.virtualSize ? s.virtualSize : static_cast<std::uint32_t>(s.data.size());
        Store32(&file[h + 8], virtualSize);
        Store32(&file[h + 12], rva);
        Store32(&file[h + 16], raw);
        // file.size() is where this section's data is about to be appended. With the defaults it
        // is already aligned, since 0x400 is a multiple of 0x200 and every earlier section was
        // padded.
        Store32(&file[h + 20], raw ? static_cast<std::uint32_t>(file.size()) : 0);
        Store32(&file[h + 36], s.characteristics);
        // Only the section named by resourceSection goes into data directory 2, the resource
        // directory, with its data's length as the size.
        if (static_cast<int>(i) == shape.resourceSection) {
            Store32(&file[dirs + 16], rva);
            Store32(&file[dirs + 20], static_cast<std::uint32_t>(s.data.size()));
        }
        // SizeOfImage ends at the last section's end, rounded up to the section alignment.
        imageEnd = AlignUp(std::uint64_t{rva} + virtualSize, shape.sectionAlignment);
        file.insert(file.end(), s.data.begin(), s.data.end());
        file.resize(AlignUp(file.size(), shape.fileAlignment), 0);
    }
    Store32(&file[opt + 56], static_cast<std::uint32_t>(imageEnd));
    // The overlay follows the last section's padding, outside every section.
    file.insert(file.end(), shape.overlay.begin(), shape.overlay.end());
    if (!shape.certificate.empty()) {
        // Data directory 4, the security directory, holds a file offset rather than an RVA, so the
        // certificate's offset is the file's length at this point.
        Store32(&file[dirs + 32], static_cast<std::uint32_t>(file.size()));
        Store32(&file[dirs + 36], static_cast<std::uint32_t>(shape.certificate.size()));
        file.insert(file.end(), shape.certificate.begin(), shape.certificate.end());
    }
    return file;
}

std::vector<std::uint8_t> ResourceSectionBytes(const ResourceTree& tree, std::uint32_t rva) {
    MemorySink sink;
    // The tree is laid out for the given RVA because offsets inside a resource section are RVAs;
    // the bytes are only right at that place.
    WriteResourceSection(LayOutResourceTree(tree, rva), sink);
    return sink.bytes;
}

// .rsrc is pushed empty first so that MiniSectionRva can place it. Its RVA depends only on .text,
// so filling its data afterwards does not move it, and BuildMiniPe places .reloc, when present,
// after the filled data.
MiniPeShape StubShape(const ResourceTree& tree, bool resourceLast, bool pe32Plus) {
    MiniPeShape shape;
    shape.pe32Plus = pe32Plus;
    // Characteristics: code that is executable and readable; readable initialised data; and, for
    // .reloc, the same plus discardable.
    shape.sections.push_back({".text", std::vector<std::uint8_t>(0x300, 0xCC), 0, 0x60000020});
    shape.sections.push_back({".rsrc", {}, 0, 0x40000040});
    if (!resourceLast) shape.sections.push_back({".reloc", std::vector<std::uint8_t>(0x20, 0x11), 0, 0x42000040});
    shape.resourceSection = 1;
    shape.sections[1].data = ResourceSectionBytes(tree, MiniSectionRva(shape, 1));
    return shape;
}

ResourceEntry Entry(ResourceKey type, ResourceKey name, std::uint16_t language, std::string bytes) {
    return {std::move(type), std::move(name), ResourceKey::Id(language), 0,
            DataRef::Bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), "test")};
}

std::string Read(const DataRef& data) {
    const auto bytes = data.ReadAll();
    return std::string(bytes.begin(), bytes.end());
}

// Only joins the names; it does not check that the file exists, so callers test with
// std::filesystem::exists.
std::filesystem::path StubPath(const std::string& name) { return std::filesystem::path(VP_TEST_STUBS) / name; }

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty vector rather than an error.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    // Parent folders are made first, so a test can write "data/b.dat" into a fresh tree.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

TempDir::TempDir() {
    // mkdtemp creates the folder and replaces the trailing XXXXXX in place, which is why the
    // pattern is a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "velkinpack-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
}

TempDir::~TempDir() {
    // Removal reports through an error_code, so a failed cleanup cannot throw from the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}
