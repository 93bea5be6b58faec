// Reading PE headers: real stubs of both formats, and damaged files that must be refused.
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/Prerequisite.h"
#include "pe/Errors.h"
#include "MiniPe.h"
#include "pe/PeImage.h"
#include "tests/support/ThrownMessage.h"

namespace {

// Offsets in a MiniPe file of the PE32+ kind.
constexpr std::size_t kCoff = 0x84, kOpt = 0x98, kDirs = kOpt + 112, kTable = kOpt + 240;

// The damage cases below write at the kCoff, kOpt, kDirs and kTable offsets, so this stub must
// stay of the PE32+ kind those constants describe. In a PE32+ optional header the data directories
// begin 112 bytes in. kTable is kOpt + 240 because 16 eight-byte directory slots follow them. The
// tree holds one resource: type 16, id 1, language 0.
std::vector<std::uint8_t> SmallStub() {
    ResourceTree tree;
    tree.Add(Entry(ResourceKey::Id(16), ResourceKey::Id(1), 0, "version"));
    return BuildMiniPe(StubShape(tree, false));
}

PeImage ReadBytes(const std::vector<std::uint8_t>& bytes) { return PeImage::Read(MemorySource(bytes, "test")); }

TEST(PeImageTest, ReadsBothFormatsOfTheTestStubs) {
    struct Case {
        const char* stub;
        bool pe32Plus;
        const char* machine;
    };
    // Each stub must read with its own optional-header kind and machine. The resource directory's
    // RVA must fall inside the section named .rsrc, so SectionOfRva is checked along the way.
    for (const Case& c : {Case{"probe64.exe", true, "x86_64"}, Case{"probe32.exe", false, "i686"}}) {
        VP_REQUIRE(std::filesystem::exists(StubPath(c.stub)), "no mingw-built test stubs");
        const PeImage pe = ReadBytes(ReadFileBytes(StubPath(c.stub)));
        EXPECT_EQ(pe.pe32Plus, c.pe32Plus);
        EXPECT_EQ(pe.MachineName(), c.machine);
        ASSERT_GE(pe.sections.size(), 3u);
        EXPECT_EQ(pe.sections.front().name, ".text");
        const PeSection* rsrc = pe.SectionOfRva(pe.Directory(kDirResource).rva);
        ASSERT_NE(rsrc, nullptr);
        EXPECT_EQ(rsrc->name, ".rsrc");
        EXPECT_EQ(pe.imageEnd, pe.fileSize);
    }
}

TEST(PeImageTest, MapsAddressesOnlyInsideSectionData) {
    const PeImage pe = ReadBytes(SmallStub());
    const PeSection& text = pe.sections[0];
    // RvaToOffset maps an RVA and a length only when the whole range lies in one section's raw
    // data. Worked: .text holds 0x300 bytes, so 0x2F0 + 16 ends exactly at 0x300 and maps, while
    // 0x2F8 + 16 reaches 0x308 and does not. The last call's range, 0xFFFFFFF0 + 0x20, passes 2^32
    // and must not wrap round to 0x10.
    EXPECT_EQ(pe.RvaToOffset(text.virtualAddress, 16), text.pointerToRawData);
    EXPECT_EQ(pe.RvaToOffset(text.virtualAddress + 0x2F0, 16), text.pointerToRawData + 0x2F0);
    EXPECT_FALSE(pe.RvaToOffset(text.virtualAddress + 0x2F8, 16));  // runs past the section's 0x300 bytes
    EXPECT_FALSE(pe.RvaToOffset(0x10, 4));                          // the headers are no section
    EXPECT_FALSE(pe.RvaToOffset(0xFFFFFFF0u, 0x20));
}

TEST(PeImageTest, RefusesDamagedFilesWithAMessage) {
    struct Case {
        const char* what;
        // Each lambda edits the stub's bytes in place.
        std::function<void(std::vector<std::uint8_t>&)> damage;
        const char* message;
    };
    // Offsets follow the PE format. 0x3C holds the PE header offset. From kCoff: +2 is the section
    // count, +16 the optional header size, +18 the characteristics. From kOpt: +32 and +36 are the
    // section and file alignment, +60 the header size, +108 the directory count. Directory slot i
    // sits at kDirs + 8 * i, so +16 is the resource slot and +32/+36 the signature's file offset
    // and size. Section headers are 40 bytes from kTable, with virtual size at +8, address +12,
    // raw size +16 and raw offset +20.
    const Case cases[] = {
        {"empty", [](auto& f) { f.clear(); }, "shorter than an MZ header"},
        {"no MZ", [](auto& f) { f[0] = 'X'; }, "no MZ signature"},
        {"PE offset past the end", [](auto& f) { Store32(&f[0x3C], 0x7FFFFFF0); }, "PE header offset"},
        {"PE offset at the end", [](auto& f) { Store32(&f[0x3C], static_cast<std::uint32_t>(f.size() - 10)); },
         "PE header offset"},
        {"no PE signature", [](auto& f) { f[0x81] = 'X'; }, "no PE signature"},
        {"truncated after the COFF header", [](auto& f) { f.resize(kOpt + 10); }, "optional header runs past"},
        {"optional header too short", [](auto& f) { Store16(&f[kCoff + 16], 64); }, "too short"},
        {"unknown magic", [](auto& f) { Store16(&f[kOpt], 0x107); }, "magic"},
        {"a DLL", [](auto& f) { Store16(&f[kCoff + 18], 0x2022); }, "DLL"},
        {"an object file", [](auto& f) { Store16(&f[kCoff + 18], 0x0020); }, "not an executable"},
        {"file alignment not a power of two", [](auto& f) { Store32(&f[kOpt + 36], 0x300); }, "alignment"},
        {"section alignment below file alignment", [](auto& f) { Store32(&f[kOpt + 32], 0x100); }, "alignment"},
        {"no resource directory slot", [](auto& f) { Store32(&f[kOpt + 108], 2); }, "no slot"},
        {"section table beyond the headers", [](auto& f) { Store16(&f[kCoff + 2], 0xFFFF); }, "section table"},
        {"headers larger than the file", [](auto& f) { Store32(&f[kOpt + 60], 0x7FFFFFFF); }, "section table"},
        {"section data past the end",
         [](auto& f) { Store32(&f[kTable + 40 + 20], static_cast<std::uint32_t>(f.size())); },
         "runs past the end of the file"},
        {"section size past the end", [](auto& f) { Store32(&f[kTable + 40 + 16], 0xFFFFFF00); },
         "runs past the end of the file"},
        {"truncated inside the sections", [](auto& f) { f.resize(f.size() - 0x100); }, "runs past the end of the file"},
        {"overlapping sections", [](auto& f) { Store32(&f[kTable + 40 + 12], 0x1000); }, "overlaps"},
        {"section beyond 4 GiB",
         [](auto& f) {
             // The third section now ends at 0xFFFFF000 + 0x2000 = 0x100001000, one page past
             // 2^32. That end must be computed wider than 32 bits to be caught.
             Store32(&f[kTable + 80 + 12], 0xFFFFF000);
             Store32(&f[kTable + 80 + 8], 0x2000);
         },
         "exceeds 4 GiB"},
        {"resource directory outside the sections", [](auto& f) { Store32(&f[kDirs + 16], 0x00F00000); },
         "resource directory"},
        {"signature before the end of the sections",
         [](auto& f) {
             // The signature slot holds a file offset, not an RVA. Offset 0x200 lies among the
             // headers and section data, before the end of the sections.
             Store32(&f[kDirs + 32], 0x200);
             Store32(&f[kDirs + 36], 0x10);
         },
         "signature"},
        {"signature past the end of the file",
         [](auto& f) {
             // Starting at the file size, all 16 bytes lie past the end.
             Store32(&f[kDirs + 32], static_cast<std::uint32_t>(f.size()));
             Store32(&f[kDirs + 36], 0x10);
         },
         "signature"},
    };
    // Every case damages a fresh stub. It passes when the PeFormatError message contains the
    // expected words, and the case label is printed on failure.
    for (const Case& c : cases) {
        std::vector<std::uint8_t> file = SmallStub();
        c.damage(file);
        EXPECT_PRED_FORMAT2(testing::IsSubstring, c.message, ThrownMessage<PeFormatError>([&] { ReadBytes(file); }))
            << c.what;
    }
}

}  // namespace
