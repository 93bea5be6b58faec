// Writing a PE file with a new resource tree: where the tree goes, which header fields
// change, what is kept, and what the result reads as.
#include <gtest/gtest.h>

#include "tests/support/Prerequisite.h"
#include "pe/Errors.h"
#include "MiniPe.h"
#include "pe/PeChecksum.h"
#include "pe/PeWriter.h"
#include "tests/support/ThrownMessage.h"

namespace {

ResourceTree StubTree() {
    ResourceTree tree;
    tree.Add(Entry(ResourceKey::Id(16), ResourceKey::Id(1), 0, "version block"));
    tree.Add(Entry(ResourceKey::Id(10), ResourceKey::Name("KEEPME"), 1041, "ja-data"));
    return tree;
}

// Holds everything one rewrite yields: the plan, the bytes written, a source over those bytes, and
// the image and tree read back from that source. Tests can then check the output as any reader
// sees it.
struct Rewritten {
    RewritePlan plan;
    std::vector<std::uint8_t> bytes;
    std::shared_ptr<const ByteSource> source;
    PeImage image;
    ResourceTree tree;
};

// Adds a package-like entry to the file's tree and writes the file anew.
Rewritten Rewrite(const std::vector<std::uint8_t>& input, const std::string& payload = "payload bytes") {
    // The input stays behind a shared pointer because ReadResourceTree is handed that pointer
    // along with the image.
    auto in = std::make_shared<MemorySource>(input, "input");
    const PeImage pe = PeImage::Read(*in);
    ResourceTree tree = ReadResourceTree(pe, in);
    // Every BIN-typed entry is dropped before RESOURCE_FILE0 is added. A file that was already
    // rewritten therefore ends with one such entry, not two, which the repeat-rewrite test relies
    // on.
    tree.RemoveIf([](const ResourceEntry& e) { return e.type.Matches(ResourceKey::Name("BIN")); });
    tree.Add(Entry(ResourceKey::Name("BIN"), ResourceKey::Name("RESOURCE_FILE0"), 0, payload));
    Rewritten r;
    // PlanRewrite decides from the headers and the new tree. WriteRewrite then copies from the
    // input into the sink as the plan says, and the output is read back with the same readers as
    // any input.
    r.plan = PlanRewrite(pe, tree);
    MemorySink sink;
    WriteRewrite(r.plan, *in, sink);
    r.bytes = sink.bytes;
    r.source = std::make_shared<MemorySource>(r.bytes, "output");
    r.image = PeImage::Read(*r.source);
    r.tree = ReadResourceTree(r.image, r.source);
    return r;
}

// What every rewritten file must satisfy.
void ExpectSound(const Rewritten& r) {
    const PeImage& pe = r.image;
    // The checksum is recomputed over the output with the field at ChecksumOffset left out, and
    // must equal the stored value.
    EXPECT_EQ(pe.checkSum, ComputePeChecksum(*r.source, pe.ChecksumOffset()));
    const PeSection& last = pe.sections.back();
    EXPECT_EQ(last.name, ".rsrc");
    EXPECT_EQ(pe.Directory(kDirResource).rva, last.virtualAddress);
    // Worked: a last section at 0x5000 with virtual size 0x1234 ends at 0x6234. With section
    // alignment 0x1000, sizeOfImage must be 0x7000.
    EXPECT_EQ(pe.sizeOfImage, AlignUp(std::uint64_t{last.virtualAddress} + last.virtualSize, pe.sectionAlignment));
    EXPECT_EQ(last.pointerToRawData % pe.fileAlignment, 0u);
    if (pe.sectionAlignment >= 0x1000) {
        EXPECT_EQ(last.pointerToRawData % 0x1000, 0u) << "the package starts on a page of the file, where Wine maps it";
    }
    EXPECT_EQ(last.sizeOfRawData % pe.fileAlignment, 0u);
    // A rewritten file carries no signature, so the security directory's size is zero.
    EXPECT_EQ(pe.Directory(kDirSecurity).size, 0u);
    const auto found = r.tree.FindAll(ResourceKey::Name("BIN"), ResourceKey::Name("RESOURCE_FILE0"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_FALSE(r.tree.FindAll(ResourceKey::Id(10), ResourceKey::Name("KEEPME")).empty());
    int named = 0;
    // Each comparison adds 0 or 1, counting the sections named .rsrc.
    for (const PeSection& s : pe.sections) named += s.name == ".rsrc";
    EXPECT_EQ(named, 1) << "one section is named .rsrc, for readers that look it up by name";
}

TEST(PeWriterTest, AppendsASectionOrReplacesTheLastOne) {
    struct Case {
        bool pe32Plus;
        bool resourceLast;
    };
    // Covers both optional-header kinds, with either .rsrc or .reloc last. The overlay after the
    // sections checks that trailing bytes survive.
    for (const Case& c : {Case{true, false}, Case{true, true}, Case{false, false}, Case{false, true}}) {
        SCOPED_TRACE(std::string(c.pe32Plus ? "PE32+" : "PE32") + (c.resourceLast ? ", .rsrc last" : ", .reloc last"));
        MiniPeShape shape = StubShape(StubTree(), c.resourceLast, c.pe32Plus);
        shape.overlay = {'O', 'V', 'E', 'R', 'L', 'A', 'Y'};
        const std::vector<std::uint8_t> input = BuildMiniPe(shape);
        const PeImage before = PeImage::Read(MemorySource(input, "input"));
        const Rewritten r = Rewrite(input);
        ExpectSound(r);
        // With .rsrc last it is replaced in place and the section count stays the same. Otherwise
        // a section is appended, and the old resource section, second in the table, reads back as
        // .oldrsrc.
        EXPECT_EQ(r.plan.replacedLastSection, c.resourceLast);
        EXPECT_EQ(r.image.sections.size(), before.sections.size() + (c.resourceLast ? 0 : 1));
        if (!c.resourceLast) {
            EXPECT_EQ(r.image.sections[1].name, ".oldrsrc");
        }
        // Every section before the tree keeps its place and its bytes.
        const std::size_t kept = c.resourceLast ? before.sections.size() - 1 : before.sections.size();
        // With .rsrc last, the old last section is the one replaced, so only the sections before
        // it are compared.
        for (std::size_t i = 0; i < kept; ++i) {
            const PeSection& s = before.sections[i];
            EXPECT_EQ(r.image.sections[i].virtualAddress, s.virtualAddress);
            EXPECT_EQ(r.image.sections[i].pointerToRawData, s.pointerToRawData);
            EXPECT_TRUE(std::equal(input.begin() + s.pointerToRawData, input.begin() + s.RawEnd(),
                                   r.bytes.begin() + s.pointerToRawData));
        }
        // The last seven bytes of the output must still be the overlay.
        EXPECT_EQ(std::string(r.bytes.end() - 7, r.bytes.end()), "OVERLAY");
    }
}

TEST(PeWriterTest, PutsThePackageOnAPageWhateverTheStubsFileAlignment) {
    struct Case {
        std::uint32_t fileAlignment;
        std::uint32_t sectionAlignment;
        bool resourceLast;
    };
    for (const Case& c : {Case{0x200, 0x1000, false}, Case{0x200, 0x1000, true}, Case{0x1000, 0x1000, false},
                          Case{0x1000, 0x1000, true}, Case{0x200, 0x200, false}, Case{0x200, 0x200, true}}) {
        SCOPED_TRACE("file alignment " + std::to_string(c.fileAlignment) + ", section alignment " +
                     std::to_string(c.sectionAlignment) + (c.resourceLast ? ", .rsrc last" : ", .reloc last"));
        // The same stub is built under each alignment pair. The header size is raised to at least
        // the file alignment. The resource section's bytes are laid out again at the address this
        // shape gives it, since the tree's data entries hold RVAs.
        MiniPeShape shape = StubShape(StubTree(), c.resourceLast);
        shape.fileAlignment = c.fileAlignment;
        shape.sectionAlignment = c.sectionAlignment;
        shape.sizeOfHeaders = std::max<std::uint32_t>(shape.sizeOfHeaders, c.fileAlignment);
        shape.sections[shape.resourceSection].data =
            ResourceSectionBytes(StubTree(), MiniSectionRva(shape, shape.resourceSection));
        // A 70000-byte payload spans more than 17 pages of 0x1000 bytes, so page placement matters
        // beyond the first page.
        const Rewritten r = Rewrite(BuildMiniPe(shape), std::string(70000, 'p'));
        ExpectSound(r);
        const PeSection& last = r.image.sections.back();
        if (c.sectionAlignment < 0x1000) {
            // A flat image: its file offsets stay equal to its addresses.
            EXPECT_EQ(last.pointerToRawData, last.virtualAddress);
        }
        // The payload read back through the new tree must match byte for byte.
        EXPECT_EQ(Read(r.tree.FindAll(ResourceKey::Name("BIN"), ResourceKey::Name("RESOURCE_FILE0"))[0]->data),
                  std::string(70000, 'p'));
    }
}

TEST(PeWriterTest, RewritingTheOutputReplacesItsTreeAndChangesNothingElse) {
    const std::string payload(5000, 'p');
    // The first rewrite appends a section. Rewriting its output finds .rsrc last and replaces it;
    // with the same payload it must reproduce the file exactly.
    const Rewritten first = Rewrite(BuildMiniPe(StubShape(StubTree(), false)), payload);
    const Rewritten again = Rewrite(first.bytes, payload);
    EXPECT_TRUE(again.plan.replacedLastSection);
    EXPECT_EQ(again.bytes, first.bytes);

    // A one-byte payload still replaces the section in place, so the section count stays and the
    // file shrinks. A 100000-byte payload grows it, and both must pass ExpectSound.
    const Rewritten smaller = Rewrite(first.bytes, "x");
    ExpectSound(smaller);
    EXPECT_EQ(smaller.image.sections.size(), first.image.sections.size());
    EXPECT_LT(smaller.bytes.size(), first.bytes.size());
    const Rewritten larger = Rewrite(first.bytes, std::string(100000, 'y'));
    ExpectSound(larger);
    EXPECT_EQ(Read(larger.tree.FindAll(ResourceKey::Name("BIN"), ResourceKey::Name("RESOURCE_FILE0"))[0]->data),
              std::string(100000, 'y'));
}

TEST(PeWriterTest, DropsTheSignatureAndKeepsTheRestOfTheOverlay) {
    MiniPeShape shape = StubShape(StubTree(), false);
    shape.overlay = {'k', 'e', 'p', 't'};
    // 0x48 bytes of certificate sit after the sections. The plan must report the signature
    // removed, while the overlay ends the output unchanged.
    shape.certificate.assign(0x48, 0xCE);
    const Rewritten r = Rewrite(BuildMiniPe(shape));
    ExpectSound(r);
    EXPECT_TRUE(r.plan.removedSignature);
    EXPECT_EQ(std::string(r.bytes.end() - 4, r.bytes.end()), "kept");
}

TEST(PeWriterTest, MovesACoffSymbolTableWithTheOverlay) {
    MiniPeShape shape = StubShape(StubTree(), true);
    shape.overlay = {'p', 'a', 'd', 'S', 'Y', 'M', 'B', 'O', 'L', 'S'};
    // The first build only measures the file. The overlay's last seven bytes, "SYMBOLS", begin at
    // size − 7, and setting the pointer does not change the size, so in the second build the
    // pointer lands on them.
    const std::vector<std::uint8_t> probe = BuildMiniPe(shape);
    shape.pointerToSymbolTable = static_cast<std::uint32_t>(probe.size() - 7);
    const Rewritten r = Rewrite(BuildMiniPe(shape), std::string(5000, 'z'));
    // After the rewrite the pointer must follow the overlay to its new place and still land on
    // "SYMBOLS".
    ASSERT_NE(r.image.pointerToSymbolTable, 0u);
    EXPECT_EQ(
        std::string(r.bytes.begin() + r.image.pointerToSymbolTable, r.bytes.begin() + r.image.pointerToSymbolTable + 7),
        "SYMBOLS");
}

TEST(PeWriterTest, RefusesAStubWithNoRoomForOneMoreSectionHeader) {
    MiniPeShape tight = StubShape(StubTree(), false);
    tight.sizeOfHeaders = 0x200;  // the three section headers end exactly there
    // The section table starts at 0x188, so three 40-byte headers end at 0x200. The byte at 0x204
    // lies inside the slot a fourth header would take.
    std::vector<std::uint8_t> occupied = BuildMiniPe(StubShape(StubTree(), false));
    occupied[0x188 + 3 * 40 + 4] = 0x42;  // something lives after the section table
    // Both stubs, one whose headers end with the table and one with data after it, must be refused
    // with the same message.
    for (const auto& input : {BuildMiniPe(tight), occupied}) {
        EXPECT_PRED_FORMAT2(testing::IsSubstring, "no room for one more section header",
                            ThrownMessage<PeFormatError>([&] { Rewrite(input); }));
    }
}

TEST(PeWriterTest, KeepsEverythingOfTheMingwStubs) {
    // Each stub built by mingw is rewritten and compared with its input. The test needs the stub
    // files to exist.
    for (const char* name :
         {"probe64.exe", "probe32.exe", "probe64-debug.exe", "probe64-rsrclast.exe", "probe64-nores.exe"}) {
        SCOPED_TRACE(name);
        VP_REQUIRE(std::filesystem::exists(StubPath(name)), "no mingw-built test stubs");
        const std::vector<std::uint8_t> input = ReadFileBytes(StubPath(name));
        auto in = std::make_shared<MemorySource>(input, name);
        const PeImage before = PeImage::Read(*in);
        const ResourceTree oldTree = ReadResourceTree(before, in);
        const Rewritten r = Rewrite(input);
        EXPECT_EQ(r.image.checkSum, ComputePeChecksum(*r.source, r.image.ChecksumOffset()));
        // Exactly one entry is added. Several entries can share a type and name, so an old entry
        // counts as kept when any of its matches has the same language and data.
        EXPECT_EQ(r.tree.Entries().size(), oldTree.Entries().size() + 1);
        for (const ResourceEntry* e : oldTree.Sorted()) {
            const auto kept = r.tree.FindAll(e->type, e->name);
            ASSERT_FALSE(kept.empty()) << e->name.Display();
            bool same = false;
            for (const ResourceEntry* k : kept) same |= k->language == e->language && Read(k->data) == Read(e->data);
            EXPECT_TRUE(same) << e->type.Display(true) << " " << e->name.Display();
        }
        // The condition leaves the last section out when it was replaced. Sections with no raw
        // data have no bytes to compare.
        for (std::size_t i = 0; i + (r.plan.replacedLastSection ? 1 : 0) < before.sections.size(); ++i) {
            const PeSection& s = before.sections[i];
            if (s.sizeOfRawData == 0) continue;
            EXPECT_TRUE(std::equal(input.begin() + s.pointerToRawData, input.begin() + s.RawEnd(),
                                   r.bytes.begin() + s.pointerToRawData))
                << s.name;
        }
        if (before.pointerToSymbolTable != 0) {
            ASSERT_NE(r.image.pointerToSymbolTable, 0u);
            // With four iterators std::equal also requires equal lengths. Everything from the
            // symbol table to the end, overlay included, must therefore move unchanged.
            EXPECT_TRUE(std::equal(input.begin() + before.pointerToSymbolTable, input.end(),
                                   r.bytes.begin() + r.image.pointerToSymbolTable, r.bytes.end()));
        }
    }
}

}  // namespace
