// The patch's identity: the file version, the texts and the icon that the file's properties
// show, written into the stub's version block and icon group.
#include <gtest/gtest.h>

#include "pe/Errors.h"
#include "commands/Identity.h"
#include "MiniPe.h"
#include "tests/support/Prerequisite.h"
#include "commands/Package.h"
#include "commands/Files.h"
#include "tests/support/Bitmap.h"

namespace {

// Copies the characters byte for byte, embedded zero bytes included, so the readers see exactly
// the bytes built here.
std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// An .ico file of square 32-bit images of the given sizes.
std::string MakeIco(const std::vector<int>& sizes) {
    // The entry list and the images are built apart and joined at the end, because each entry
    // holds its image's offset, which depends on the list's full length and on every earlier
    // image.
    std::string directory, images;
    // Little-endian writers, as the .ico format stores its numbers; put32 writes the low half
    // first through put16.
    auto put16 = [](std::string& s, unsigned v) { s += char(v & 0xFF), s += char(v >> 8); };
    auto put32 = [&](std::string& s, unsigned v) { put16(s, v & 0xFFFF), put16(s, v >> 16); };
    // The six-byte header: a reserved zero, type 1 for an icon (type 2, a cursor, is among the
    // refusals) and the image count.
    put16(directory, 0), put16(directory, 1), put16(directory, static_cast<unsigned>(sizes.size()));
    // The first image starts after the six-byte header and one 16-byte entry per image: for {16,
    // 48} that is 6 + 32 = 38.
    std::size_t offset = 6 + 16 * sizes.size();
    for (int n : sizes) {
        std::string image;
        // A 40-byte bitmap header for an n x n image; its height is 2n because an icon bitmap's
        // height counts the colour pixels and the mask together, then 1 plane and 32 bits per
        // pixel.
        put32(image, 40), put32(image, n), put32(image, 2 * n), put16(image, 1), put16(image, 32);
        // Zeros fill the header out to 40 bytes: 4 + 4 + 4 + 2 + 2 + 24.
        image += std::string(24, '\0');
        // Four bytes per pixel, each set to n, so images of different sizes hold different bytes
        // and a mix-up between them shows.
        image += std::string(static_cast<std::size_t>(n * n * 4), char(n));
        // The one-bit mask, each row padded to whole 32-bit words: for n = 48, (48 + 31) / 32 = 2
        // words, 8 bytes a row, 384 bytes in all.
        image += std::string(static_cast<std::size_t>((n + 31) / 32 * 4 * n), '\0');
        // The entry starts with width and height as single bytes, then a zero colour count and a
        // reserved zero.
        directory += char(n), directory += char(n), directory += '\0', directory += '\0';
        put16(directory, 1), put16(directory, 32);
        // The entry ends with the image's length and its offset from the start of the file; the
        // offset then moves past this image.
        put32(directory, static_cast<unsigned>(image.size())), put32(directory, static_cast<unsigned>(offset));
        offset += image.size();
        images += image;
    }
    return directory + images;
}

// Accepted texts are padded with zeros to four numbers. Each refused one must come back empty with
// a reason: an empty text, an empty number, a fifth number, a number above 65535, a letter, a
// trailing dot, a sign, and "0000001.2", whose first number is 1 yet is refused.
TEST(FileVersionTest, ReadsUpToFourNumbers) {
    const struct {
        const char* text;
        const char* shown;  // nullptr: refused
    } cases[] = {
        {"1.2.3.4", "1.2.3.4"}, {"2", "2.0.0.0"},  {"2.1", "2.1.0.0"},     {"65535.0.0.1", "65535.0.0.1"},
        {"", nullptr},          {"1..2", nullptr}, {"1.2.3.4.5", nullptr}, {"1.65536", nullptr},
        {"v1.2", nullptr},      {"1.2.", nullptr}, {"-1", nullptr},        {"0000001.2", nullptr},
    };
    for (const auto& c : cases) {
        std::string why;
        const auto version = ParseFileVersion(c.text, why);
        if (c.shown == nullptr) {
            EXPECT_FALSE(version) << c.text;
            EXPECT_FALSE(why.empty()) << c.text;
        } else {
            // ASSERT rather than EXPECT, because the next line dereferences the version.
            ASSERT_TRUE(version) << c.text << ": " << why;
            EXPECT_EQ(ShowFileVersion(*version), c.shown);
        }
    }
}

TEST(IcoFileTest, ReadsTheImagesAndRefusesWhatIsNoIcon) {
    std::string why;
    const auto images = ReadIcoFile(Bytes(MakeIco({16, 48})), why);
    ASSERT_TRUE(images) << why;
    ASSERT_EQ(images->size(), 2u);
    EXPECT_EQ((*images)[1].width, 48);
    EXPECT_EQ((*images)[1].bitCount, 32);
    // An image's bytes are the whole bitmap as the file holds it: 40 + 48 * 48 * 4 + 8 * 48 = 40 +
    // 9216 + 384 = 9640.
    EXPECT_EQ((*images)[1].bytes.size(), 40u + 48 * 48 * 4 + 8 * 48);

    // One byte short, so the only image's recorded length runs one byte past the end of the file.
    std::string cut = MakeIco({16});
    cut.resize(cut.size() - 1);
    std::string bogusImage = MakeIco({16});
    // Offset 22 is 6 + 16, the first byte of the only image; with 'X' there the image begins as
    // neither a bitmap header nor a PNG.
    bogusImage[22] = 'X';  // the image's header size
    // In "a cut list" the header claims two images, but only the 16 bytes of one entry follow it.
    const struct {
        const char* what;
        std::string bytes;
        const char* why;
    } refusals[] = {
        {"empty", "", "does not begin as an .ico file does"},
        {"a cursor", std::string("\0\0\2\0\1\0", 6) + std::string(16, '\0'), "does not begin as an .ico file does"},
        {"no images", std::string("\0\0\1\0\0\0", 6), "holds 0 images"},
        {"a cut list", std::string("\0\0\1\0\2\0", 6) + std::string(16, '\0'), "cut short in its list"},
        {"a cut image", cut, "image 1 lies outside the file"},
        {"an image of another kind", bogusImage, "image 1 is neither a bitmap nor a PNG"},
    };
    for (const auto& r : refusals) {
        std::string reason;
        // Every refusal must return nothing and also give a reason containing the expected phrase.
        EXPECT_FALSE(ReadIcoFile(Bytes(r.bytes), reason)) << r.what;
        EXPECT_NE(reason.find(r.why), std::string::npos) << r.what << ": " << reason;
    }
}

// The version block windres made for the test stub.
std::vector<std::uint8_t> StubVersionBlock() {
    auto file = files::OpenInput(StubPath("probe64.exe").string());
    const ResourceTree tree = ReadResourceTree(PeImage::Read(*file), file);
    // Type 16 is the Windows version resource; the block is looked for under id 1.
    const auto found = tree.FindAll(ResourceKey::Id(16), ResourceKey::Id(1));
    // An empty vector when the stub has no such block; the round-trip test asserts that it is not
    // empty.
    return found.empty() ? std::vector<std::uint8_t>{} : found.front()->data.ReadAll();
}

TEST(VersionBlockTest, WritesBackWhatItReadsAndSetsEveryTable) {
    // VP_REQUIRE gets the condition this test depends on and the message for when the stubs are
    // not there.
    VP_REQUIRE(std::filesystem::exists(StubPath("probe64.exe")), "no mingw-built test stubs");
    const std::vector<std::uint8_t> stub = StubVersionBlock();
    ASSERT_FALSE(stub.empty());
    VersionNode block = ReadVersionBlock(stub);
    // Reading and writing an unchanged block must give back the stub's bytes exactly, so a rewrite
    // that sets nothing leaves the block as it was.
    EXPECT_EQ(WriteVersionBlock(block), stub);
    EXPECT_EQ(VersionString(block, u"ProductName"), "probe");

    SetFixedVersion(block, {2, 5, 0, 17});
    SetVersionString(block, u"ProductName", "Sorvane 修正");
    SetVersionString(block, u"CompanyName", "Miraldo");
    // The changes are checked after a write and a fresh read, so they must survive serialisation,
    // the non-ASCII product name included.
    const VersionNode again = ReadVersionBlock(WriteVersionBlock(block));
    EXPECT_EQ(ShowFileVersion(*FixedFileVersion(again)), "2.5.0.17");
    EXPECT_EQ(VersionString(again, u"ProductName"), "Sorvane 修正");
    EXPECT_EQ(VersionString(again, u"CompanyName"), "Miraldo");

    // A stub without a block gets a Japanese, code page 932 table.
    VersionNode fresh = NewVersionBlock();
    // Setting one string on a fresh block is enough to give it a StringFileInfo with a table, as
    // the next checks require.
    SetVersionString(fresh, u"FileDescription", "x");
    const VersionNode read = ReadVersionBlock(WriteVersionBlock(fresh));
    ASSERT_NE(read.Child(u"StringFileInfo"), nullptr);
    EXPECT_EQ(read.Child(u"StringFileInfo")->children.at(0).key, u"041103A4");
    EXPECT_EQ(VersionString(read, u"FileDescription"), "x");
}

TEST(VersionBlockTest, RefusesADamagedBlock) {
    VP_REQUIRE(std::filesystem::exists(StubPath("probe64.exe")), "no mingw-built test stubs");
    const std::vector<std::uint8_t> stub = StubVersionBlock();
    std::vector<std::vector<std::uint8_t>> damaged;
    damaged.push_back({});
    // The first twenty bytes: a block that breaks off before it ends.
    damaged.push_back({stub.begin(), stub.begin() + 20});
    damaged.push_back(stub), damaged.back()[0] = 0xFF, damaged.back()[1] = 0xFF;  // longer than the data
    damaged.push_back(stub), damaged.back()[6] = 'X';                             // another key
    damaged.push_back(stub), damaged.back()[2] = 51;                              // a fixed part of 51 bytes
    // Every damaged block must throw PeFormatError; the index in the message tells which case
    // failed.
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        EXPECT_THROW(ReadVersionBlock(damaged[i]), PeFormatError) << "case " << i;
    }
}

TEST(IconGroupTest, ReplacesTheFirstGroupAndKeepsImagesOthersShow) {
    ResourceTree tree;
    // An icon group: a six-byte header holding the entry count, then for each id 12 fixed bytes
    // followed by the id as two little-endian bytes. The ids stay below 256, so the high byte is
    // zero.
    auto group = [](std::vector<std::uint16_t> ids) {
        std::string g("\0\0\1\0", 4);
        g += char(ids.size()), g += '\0';
        for (std::uint16_t id : ids) g += std::string("\x10\x10\0\0\1\0\x20\0\x04\0\0\0", 12) + char(id) + '\0';
        return g;
    };
    // MAINICON shows images 1 and 2, and OTHER shows image 2 alone; all entries are under language
    // 0x411.
    tree.Add(Entry(ResourceKey::Id(14), ResourceKey::Name("MAINICON"), 0x411, group({1, 2})));
    tree.Add(Entry(ResourceKey::Id(14), ResourceKey::Name("OTHER"), 0x411, group({2})));
    for (std::uint16_t id : {1, 2, 3}) tree.Add(Entry(ResourceKey::Id(3), ResourceKey::Id(id), 0x411, "old"));
    std::string why;
    const auto images = ReadIcoFile(Bytes(MakeIco({16, 32})), why);
    ASSERT_TRUE(images) << why;
    // ReplaceIconGroup returns the name of the group it replaced, here the one asked for.
    EXPECT_EQ(ReplaceIconGroup(tree, *images, "MAINICON"), "MAINICON");

    // Image 1 went; 2 stays for OTHER, 3 was in no group. The new images take 1 and 4.
    std::vector<std::uint16_t> icons;
    // Sorted gives the entries in order, so the icon ids come out ascending.
    for (const ResourceEntry* e : tree.Sorted()) {
        if (e->type == ResourceKey::Id(3)) icons.push_back(e->name.id);
    }
    EXPECT_EQ(icons, (std::vector<std::uint16_t>{1, 2, 3, 4}));
    const auto main = tree.FindAll(ResourceKey::Id(14), ResourceKey::Name("MAINICON"));
    ASSERT_EQ(main.size(), 1u);
    // The new group keeps the language of the group it replaced.
    EXPECT_EQ(main[0]->language, ResourceKey::Id(0x411));
    const auto entries = ReadIconGroup(main[0]->data.ReadAll());
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].id, 1);
    EXPECT_EQ((*entries)[1].id, 4);
    EXPECT_EQ((*entries)[1].header.width, 32);
    // Icon 4 holds the .ico's second image, the 32-pixel one, byte for byte as ReadIcoFile gave
    // it.
    EXPECT_EQ(Read(tree.FindAll(ResourceKey::Id(3), ResourceKey::Id(4))[0]->data),
              std::string((*images)[1].bytes.begin(), (*images)[1].bytes.end()));
}

}  // namespace
