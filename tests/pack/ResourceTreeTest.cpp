// The resource tree: laid out and read back, in the loader's order, and damaged trees refused.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "pe/Errors.h"
#include "MiniPe.h"
#include "pe/Utf8.h"
#include "tests/support/ThrownMessage.h"

namespace {

// Builds a key straight from its fields, keeping the UTF-16 code units exactly as given. The tests
// use it for lower-case and non-ASCII names.
ResourceKey RawName(std::u16string name) { return ResourceKey{true, 0, std::move(name)}; }

// A file whose resource section holds `section` as it is, at the address it gets.
std::shared_ptr<const ByteSource> FileWithResourceSection(
    const std::function<std::vector<std::uint8_t>(std::uint32_t rva)>& section) {
    // Section 1 of this stub gets the caller's bytes. They are built for the RVA that
    // MiniSectionRva reports, so absolute data addresses inside them point at the right place.
    MiniPeShape shape = StubShape(ResourceTree{}, true);
    shape.sections[1].data = section(MiniSectionRva(shape, 1));
    return std::make_shared<MemorySource>(BuildMiniPe(shape), "test");
}

// Headers are read first, and the tree is read through them, with the same shared source passed
// on.
ResourceTree ReadTree(const std::shared_ptr<const ByteSource>& file) {
    return ReadResourceTree(PeImage::Read(*file), file);
}

// Empty data, two languages under one name, 1000-byte data and a non-ASCII type name must all read
// back. Both trees are compared in Sorted order, so insertion order plays no part.
TEST(ResourceTreeTest, ReadsBackWhatWasLaidOut) {
    ResourceTree tree;
    tree.Add(Entry(ResourceKey::Name("BIN"), ResourceKey::Name("RESOURCE_FILE0"), 0, "payload zero"));
    tree.Add(Entry(ResourceKey::Name("BIN"), ResourceKey::Name("RESOURCE_FILE10"), 0, ""));
    tree.Add(Entry(ResourceKey::Id(10), ResourceKey::Name("KEEPME"), 1041, "ja"));
    tree.Add(Entry(ResourceKey::Id(10), ResourceKey::Name("KEEPME"), 1033, "en-data"));
    tree.Add(Entry(ResourceKey::Id(16), ResourceKey::Id(1), 0, std::string(1000, 'v')));
    tree.Add(Entry(RawName(u"\u30C7\u30FC\u30BF"), ResourceKey::Id(7), 0, "named in Japanese"));
    auto file = std::make_shared<MemorySource>(BuildMiniPe(StubShape(tree, false)), "test");

    const ResourceTree back = ReadTree(file);
    const auto expected = tree.Sorted(), actual = back.Sorted();
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i]->type, expected[i]->type);
        EXPECT_EQ(actual[i]->name, expected[i]->name);
        EXPECT_EQ(actual[i]->language, expected[i]->language);
        EXPECT_EQ(Read(actual[i]->data), Read(expected[i]->data)) << actual[i]->name.Display();
    }
}

// The loader searches each directory by halves: names first, by upper-case code units, then
// numbers ascending, with the two counts telling them apart.
TEST(ResourceTreeTest, StoresEachDirectoryInTheLoadersOrder) {
    ResourceTree tree;
    for (const ResourceKey& type :
         {ResourceKey::Id(16), ResourceKey::Name("TEXT"), ResourceKey::Id(3), ResourceKey::Name("BMP"),
          RawName(u"b_lower"), ResourceKey::Name("BIN"), ResourceKey::Id(1)}) {
        tree.Add({type, ResourceKey::Id(1), ResourceKey::Id(0), 0, DataRef::Bytes({1}, "x")});
    }
    // The layout is made for a section at RVA 0x5000, and head begins with the root directory.
    const ResourceLayout layout = LayOutResourceTree(tree, 0x5000);
    const std::uint8_t* root = layout.head.data();
    // The root header is 16 bytes, with the named count at 12 and the numbered count at 14. Its
    // 8-byte entries follow from 16.
    ASSERT_EQ(Load16(root + 12), 4);  // named entries
    ASSERT_EQ(Load16(root + 14), 3);  // numbered entries
    std::vector<std::string> order;
    for (int i = 0; i < 7; ++i) {
        const std::uint32_t field = Load32(root + 16 + 8 * i);
        // A clear high bit marks a number. A set one marks an offset, from the start of the tree,
        // to a UTF-16 string prefixed by its length.
        if (!(field & 0x80000000u)) {
            order.push_back("#" + std::to_string(field));
            continue;
        }
        const std::uint8_t* s = root + (field & 0x7FFFFFFF);
        std::u16string name;
        for (int k = 0; k < Load16(s); ++k) name += static_cast<char16_t>(Load16(s + 2 + 2 * k));
        order.push_back(Utf16ToUtf8(name));
    }
    // Worked: upper-cased, "b_lower" is "B_LOWER". '_' (0x5F) sorts after 'M' (0x4D), so it falls
    // between BMP and TEXT. The numbers then follow as 1, 3, 16.
    EXPECT_EQ(order, (std::vector<std::string>{"BIN", "BMP", "b_lower", "TEXT", "#1", "#3", "#16"}));
    // Every data blob must start at a multiple of 8.
    for (const ResourceLayout::Blob& blob : layout.blobs) EXPECT_EQ(blob.offset % 8, 0u);
}

TEST(ResourceTreeTest, RefusesATreeThatDoesNotFitAPeFile) {
    ResourceTree huge;
    DataRef data = DataRef::Bytes({1}, "x");
    data.size = 5ull << 30;  // never read: the layout stops first
    huge.Add({ResourceKey::Name("BIN"), ResourceKey::Name("RESOURCE_FILE0"), ResourceKey::Id(0), 0, data});
    // 5 GiB does not fit the 32-bit sizes of a PE file.
    EXPECT_THROW(LayOutResourceTree(huge, 0x1000), PeFormatError);

    ResourceTree wide;
    const DataRef one = DataRef::Bytes({1}, "x");
    // Under BIN this makes 65537 entries, 65536 numbered and one named, which is more than the
    // layout takes in one directory.
    for (int i = 0; i < 65536; ++i)
        wide.Add(
            {ResourceKey::Name("BIN"), ResourceKey::Id(static_cast<std::uint16_t>(i)), ResourceKey::Id(0), 0, one});
    wide.Add({ResourceKey::Name("BIN"), ResourceKey::Name("ONE_MORE"), ResourceKey::Id(0), 0, one});
    EXPECT_PRED_FORMAT2(testing::IsSubstring, "more than 65535 entries",
                        ThrownMessage<PeFormatError>([&] { LayOutResourceTree(wide, 0x1000); }));
}

TEST(ResourceTreeTest, RefusesNamesLongerThanItReads) {
    // 65 types under one name of 65535 characters: more name than any real file holds.
    const auto file = FileWithResourceSection([](std::uint32_t) {
        // Layout: a 16-byte root header, 65 entries of 8 bytes, 65 empty 16-byte directories, and
        // the shared name at 16 + 520 + 1040 = 1576. The buffer starts as 'A' and is zeroed up to
        // the name, so the name's 65535 code units are all non-zero.
        constexpr std::uint32_t kTypes = 65, kName = 16 + 8 * kTypes + 16 * kTypes;
        std::vector<std::uint8_t> b(kName + 2 + 2 * 65535, 'A');
        std::fill(b.begin(), b.begin() + kName, 0);
        Store16(&b[12], kTypes);
        for (std::uint32_t i = 0; i < kTypes; ++i) {
            Store32(&b[16 + 8 * i], 0x80000000u | kName);
            // Every type points at the same name. The reader meets 65 × 65535 = 4,259,775 code
            // units of names, while the section holds only one copy.
            Store32(&b[16 + 8 * i + 4], 0x80000000u | (16 + 8 * kTypes + 16 * i));  // an empty directory each
        }
        Store16(&b[kName], 65535);
        return b;
    });
    EXPECT_PRED_FORMAT2(testing::IsSubstring, "names are longer than the packer accepts",
                        ThrownMessage<PeFormatError>([&] { ReadTree(file); }));
}

TEST(ResourceTreeTest, RefusesTheSameResourceTwice) {
    ResourceTree tree;
    tree.Add(Entry(ResourceKey::Name("BIN"), ResourceKey::Name("RESOURCE_FILE0"), 0, "a"));
    tree.Add(Entry(ResourceKey::Name("BIN"), RawName(u"resource_file0"), 0, "b"));  // the loader cannot tell them apart
    // The pair is refused when laid out, before any file is built.
    EXPECT_THROW(LayOutResourceTree(tree, 0x1000), PeFormatError);
}

// A minimal tree by hand: root -> type 10 -> name 1 -> language 0 -> 4 bytes "DATA".
struct RawTree {
    // Layout: the root is at 0 with its entry at 0x10. The directory under type 10 is at 0x18, its
    // entry for name 1 at 0x28. The language directory is at 0x30, its entry at 0x40. The data
    // entry is at 0x48, the data at 0x58, and the string at 0x5C. A set high bit in a target marks
    // a subdirectory.
    std::uint32_t rootNamed = 0, rootIds = 1;
    std::uint32_t rootName = 10, rootTarget = 0x80000018;
    std::uint32_t typeTarget = 0x80000030;
    std::uint32_t languageTarget = 0x48;
    std::uint32_t dataRva = 0;  // 0: the data's own address
    std::uint32_t dataSize = 4;
    std::uint16_t stringLength = 3;

    std::vector<std::uint8_t> Bytes(std::uint32_t rva) const {
        std::vector<std::uint8_t> b(0x68, 0);
        Store16(&b[12], static_cast<std::uint16_t>(rootNamed));
        Store16(&b[14], static_cast<std::uint16_t>(rootIds));
        Store32(&b[0x10], rootName);
        Store32(&b[0x14], rootTarget);
        Store16(&b[0x18 + 14], 1);
        Store32(&b[0x28], 1);
        Store32(&b[0x2C], typeTarget);
        Store16(&b[0x30 + 14], 1);
        Store32(&b[0x40], 0);
        Store32(&b[0x44], languageTarget);
        // Data entries hold RVAs, so the default needs the section's address. At RVA 0x3000, for
        // example, the data lies at 0x3058.
        Store32(&b[0x48], dataRva ? dataRva : rva + 0x58);
        Store32(&b[0x4C], dataSize);
        std::memcpy(&b[0x58], "DATA", 4);
        Store16(&b[0x5C], stringLength);  // a name "ABC" at 0x5C
        Store16(&b[0x5E], 'A'), Store16(&b[0x60], 'B'), Store16(&b[0x62], 'C');
        return b;
    }
};

TEST(ResourceTreeTest, ReadsAHandMadeTree) {
    RawTree raw;
    // The high bit in rootName turns the root entry into a named one whose string at 0x5C reads
    // "ABC". The counts switch from one numbered entry to one named.
    raw.rootNamed = 1, raw.rootIds = 0, raw.rootName = 0x8000005C;
    const ResourceTree tree = ReadTree(FileWithResourceSection([&](std::uint32_t rva) { return raw.Bytes(rva); }));
    ASSERT_EQ(tree.Entries().size(), 1u);
    EXPECT_EQ(tree.Entries()[0].type, ResourceKey::Name("ABC"));
    EXPECT_EQ(Read(tree.Entries()[0].data), "DATA");
}

TEST(ResourceTreeTest, RefusesDamagedTrees) {
    struct Case {
        const char* what;
        std::function<void(RawTree&)> damage;
        const char* message;
    };
    // 0x80000000 points the root at itself, and 0x48 without the high bit makes the root entry a
    // data entry. 0xFFFF numbered entries need 0xFFFF × 8 bytes, past the section. Both counts at
    // 0xFFFF make 131070, above 100000. 0x12345 does not fit 16 bits, and 0x10000 bytes of data
    // run past the section's end.
    const Case cases[] = {
        {"root points at itself", [](RawTree& t) { t.rootTarget = 0x80000000; }, "reached twice"},
        {"type directory points back at the root", [](RawTree& t) { t.typeTarget = 0x80000000; }, "reached twice"},
        {"data entry at the type level", [](RawTree& t) { t.rootTarget = 0x48; }, "where a directory belongs"},
        {"directory below the language level", [](RawTree& t) { t.languageTarget = 0x80000030; },
         "below the language level"},
        {"entry count past the section", [](RawTree& t) { t.rootIds = 0xFFFF; }, "outside the file's sections"},
        {"more entries than accepted", [](RawTree& t) { t.rootNamed = 0xFFFF, t.rootIds = 0xFFFF; },
         "more than 100000 entries"},
        {"directory offset past the section", [](RawTree& t) { t.rootTarget = 0xFFFFFFF0; },
         "outside the file's sections"},
        {"name offset past the section", [](RawTree& t) { t.rootNamed = 1, t.rootIds = 0, t.rootName = 0xFFFFFF00; },
         "a name"},
        {"name longer than the section",
         [](RawTree& t) { t.rootNamed = 1, t.rootIds = 0, t.rootName = 0x8000005C, t.stringLength = 0xFFFF; },
         "a name"},
        {"number wider than 16 bits", [](RawTree& t) { t.rootName = 0x12345; }, "wider than 16 bits"},
        {"data outside the sections", [](RawTree& t) { t.dataRva = 0x7FFF0000; }, "lies outside the file's sections"},
        {"data longer than its section", [](RawTree& t) { t.dataSize = 0x10000; }, "lies outside the file's sections"},
    };
    for (const Case& c : cases) {
        RawTree raw;
        c.damage(raw);
        // Every case builds a fresh file from an undamaged RawTree and its one change.
        const auto read = [&] { ReadTree(FileWithResourceSection([&](std::uint32_t rva) { return raw.Bytes(rva); })); };
        EXPECT_PRED_FORMAT2(testing::IsSubstring, c.message, ThrownMessage<PeFormatError>(read)) << c.what;
    }
}

}  // namespace
