// Building, inspecting and extracting patches with a mingw-built stub, on real files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "package/Digests.h"
#include "tests/support/Prerequisite.h"
#include "pe/Errors.h"
#include "MiniPe.h"
#include "commands/Editions.h"
#include "commands/Package.h"
#include "commands/Verify.h"
#include "pe/PeWriter.h"
#include "commands/Files.h"
#include "tests/support/Bitmap.h"
#include "tests/support/CaseName.h"
#include "tests/support/ThrownMessage.h"

namespace fs = std::filesystem;

namespace {

// The whole file as a string, for comparing outputs and texts; a file that cannot be opened reads
// as empty.
std::string FileText(const fs::path& path) {
    const auto bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// An icon of two images: 16 and 48 pixels, 32 bits each.
void WriteIcon(const std::string& path) {
    // The header announces two images; both 16-byte entries follow it, and the images come after
    // the entries.
    std::string ico("\0\0\1\0\2\0", 6);
    std::string images;
    for (int n : {16, 48}) {
        // The image header is 4 + 1 + 3 + 1 + 7 + 24 = 40 bytes, with width n and height 2n, since
        // an icon bitmap's height counts the colour pixels and the mask.
        std::string image("\x28\0\0\0", 4);
        image += char(n) + std::string(3, '\0') + char(2 * n) + std::string("\0\0\0\1\0\x20\0", 7) +
                 std::string(24, '\0') + std::string(static_cast<std::size_t>(n * n * 4 + (n + 31) / 32 * 4 * n), 'x');
        // The offset counts the 6-byte header, both 16-byte entries and the images before this
        // one. That is 38 for the 16-pixel image, then 38 + 40 + 1088 = 1166 for the 48-pixel one,
        // where 1088 = 16 * 16 * 4 + 4 * 16.
        const std::size_t offset = 6 + 32 + images.size();
        // The entry's first eight bytes: width and height as single bytes, then the remaining
        // fields.
        ico += char(n) + std::string(1, char(n)) + std::string("\0\0\1\0\x20\0", 6);
        // The entry's last eight bytes: the image's length and offset, each as four little-endian
        // bytes.
        for (std::size_t v : {image.size(), offset}) {
            for (int i = 0; i < 4; ++i) ico += char((v >> (8 * i)) & 0xFF);
        }
        images += image;
    }
    WriteFileBytes(path, ico + images);
}

// Two editions, Download and Disc; a build on a patch that carries them names them in that order
// in its note.
const std::string kEditions =
    "edition Download\n  4 0123456789abcdef0123456789abcdef a.dat\n  7 00112233445566778899aabbccddeeff Game.exe\n"
    "edition Disc\n  absent data\\b.dat\n  9 ffeeddccbbaa99887766554433221100 Game.exe\n";

// %OutFiles has four items at positions 0 to 3: a.dat, an empty line, data\b.dat and empty.dat.
// The empty item 1 carries no payload, which gives the payload numbers 0, 2 and 3 checked below.
// Lines end in CRLF, and values are TAB-indented.
const std::string kScript =
    "*Caption\r\n\tTest patch\r\n*PatchType\r\n\t1\r\n*LinkPath\r\n\tTest\\Game.lnk\r\n"
    "%OutFiles\r\n\ta.dat\r\n\r\n\tdata\\b.dat\r\n\tempty.dat\r\n%%\r\n";

class PackageTest : public ::testing::Test {
public:
    void SetUp() override {
        // Every test here needs the mingw-built stub; the options point at it and at the temporary
        // folder's src and out.exe.
        VP_REQUIRE(fs::exists(StubPath("probe64.exe")), "no mingw-built test stubs");
        options.source = src;
        options.output = out;
        options.stub = StubPath("probe64.exe").string();
        // Payloads as they are, so that the package shows them; EncodingsTest builds the others.
        options.pack.store = true;
        // The folder matches kScript's items; a 600 x 300 picture builds with no warning, where
        // 640 x 480 warns.
        WriteFileBytes(src + "/script.txt", kScript);
        WriteFileBytes(src + "/background.bmp", MakeBitmap(600, 300));
        // 3000 bytes of 'a', a run the digest test finds again in the stored patch.
        WriteFileBytes(src + "/a.dat", std::string(3000, 'a'));
        WriteFileBytes(src + "/data/b.dat", "bee");
        // A zero-byte payload, which must still be packed and given a record.
        WriteFileBytes(src + "/empty.dat", "");
    }

    bool Build() {
        // A fresh Problems and log for each build, so a test reads only what its last build said.
        problems = Problems();
        log.clear();
        return package::BuildPatch(options, problems, log);
    }

    // A patch whose package is made of the given entries, bypassing the build's checks.
    void WritePatch(const std::string& path, const std::vector<ResourceEntry>& entries) {
        // The stub's own resources stay, and the entries are added to them. None of the build's
        // checks run, so tests can make patches the build would refuse.
        auto stub = files::OpenInput(options.stub);
        const PeImage pe = PeImage::Read(*stub);
        ResourceTree tree = ReadResourceTree(pe, stub);
        for (const ResourceEntry& e : entries) tree.Add(e);
        auto file = files::OutputFile::Create(path);
        WriteRewrite(PlanRewrite(pe, tree), *stub, *file);
        // Without Commit the output does not appear, as the last test here shows.
        file->Commit();
    }

    // A copy of the test stub with its mark's bytes changed at `offset` (0 to 7) to `byte`.
    std::string StubWithMarkByte(std::size_t offset, char byte) {
        std::string bytes = FileText(StubPath("probe64.exe"));
        // The mark is found by its bytes in the stub file. The refusal cases change byte 0 to
        // damage it and byte 4 to make it announce package version 2.
        const std::size_t at = bytes.find(std::string("VPSM\1\0\0\0", 8));
        EXPECT_NE(at, std::string::npos);
        bytes[at + offset] = byte;
        // The copy is named marked.exe, which the expected messages quote.
        const std::string path = temp / "marked.exe";
        WriteFileBytes(path, bytes);
        return path;
    }

    // The file at `path` with its resources changed by `edit`.
    void RewriteTree(const std::string& path, const std::function<void(ResourceTree&)>& edit) {
        // The file is read from a copy, because the rewrite replaces the file at path while it
        // still reads the source's bytes.
        const std::string copy = temp / "rewritten-source.exe";
        fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
        auto file = files::OpenInput(copy);
        const PeImage pe = PeImage::Read(*file);
        ResourceTree tree = ReadResourceTree(pe, file);
        edit(tree);
        auto sink = files::OutputFile::Create(path);
        WriteRewrite(PlanRewrite(pe, tree), *file, *sink);
        sink->Commit();
    }

    // The patch at `path` as an older packer made it: from a stub without the mark.
    void RemoveStubMark(const std::string& path) {
        // Exactly one STUBMARK resource must go, so a file with none or with two fails here.
        RewriteTree(path, [](ResourceTree& tree) {
            EXPECT_EQ(tree.RemoveIf([](const ResourceEntry& e) { return e.type == ResourceKey::Name("STUBMARK"); }),
                      1u);
        });
    }

    // temp is declared before src and out, which are made from its path, because members are
    // initialised in declaration order.
    TempDir temp;
    std::string src = temp / "src", out = temp / "out.exe";
    package::BuildOptions options;
    Problems problems;
    std::vector<std::string> log;
};

TEST_F(PackageTest, BuildsAPackageThatInspectReadsBack) {
    ASSERT_TRUE(Build()) << problems.Text();
    EXPECT_TRUE(problems.Empty()) << problems.Text();
    const package::PackageView view = package::InspectPatch(out, true);
    EXPECT_TRUE(view.problems.Empty()) << view.problems.Text();
    EXPECT_EQ(Read(view.script->data), kScript);
    EXPECT_EQ(Read(view.picture->data), MakeBitmap(600, 300));
    EXPECT_EQ(view.pictureWidth, 600);
    // Payload numbers follow the item positions; the empty item 1 takes none.
    ASSERT_EQ(view.payloads.size(), 3u);
    // The item number and source path of each payload in kScript.
    const std::pair<long long, std::string> expected[] = {{0, "a.dat"}, {2, "data/b.dat"}, {3, "empty.dat"}};
    for (std::size_t i = 0; i < 3; ++i) {
        const package::PayloadView& p = view.payloads[i];
        EXPECT_EQ(p.number, expected[i].first);
        // A payload's resource name is RESOURCE_FILE followed by its item number in decimal.
        EXPECT_EQ(p.resourceName, "RESOURCE_FILE" + std::to_string(p.number));
        EXPECT_EQ(Read(p.entry->data), FileText(src + "/" + expected[i].second));
        // Payloads are stored under language 0.
        EXPECT_EQ(p.entry->language, ResourceKey::Id(0));
        // The SHA-256 is shown as 64 hex digits.
        EXPECT_EQ(p.sha256.size(), 64u);
    }
    EXPECT_EQ(view.payloads[2].sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(PackageTest, TheEleventhItemTakesResourceFile10) {
    // Eleven items, f0 to f10, so the last one takes a two-digit number.
    std::string script = "*Caption\r\n\tx\r\n*PatchType\r\n\t1\r\n%OutFiles\r\n";
    for (int i = 0; i <= 10; ++i) {
        script += "\tf" + std::to_string(i) + ".dat\r\n";
        WriteFileBytes(src + "/f" + std::to_string(i) + ".dat", "file " + std::to_string(i));
    }
    WriteFileBytes(src + "/script.txt", script + "%%\r\n");
    ASSERT_TRUE(Build()) << problems.Text();
    const package::PackageView view = package::InspectPatch(out, false);
    // The number is written plainly, with no padding; a padded name such as RESOURCE_FILE01 is one
    // the inspect test reports as never read.
    const auto found = view.tree.FindAll(package::PayloadType(), ResourceKey::Name("RESOURCE_FILE10"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(Read(found[0]->data), "file 10");
}

// In each case, setup changes the fixture's folder, options or output, and every string in message
// must appear in the build's problems.
struct RefusalCase {
    const char* what;
    std::function<void(PackageTest&)> setup;
    std::vector<std::string> message;
    // Lets gtest print a case by its what text instead of its bytes.
    friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.what; }
};

// The cases cover each thing the build checks: the folder's files, the payload overrides, the stub
// and its mark, the source and output paths, the identity options, the patch type and the total
// size.
const RefusalCase kRefusals[] = {
    {"no script",
     [](PackageTest& t) { fs::remove(t.src + "/script.txt"); },
     {"script.txt: no such file", "--script FILE"}},
    {"no picture",
     [](PackageTest& t) { fs::remove(t.src + "/background.bmp"); },
     {"background.bmp: no such file", "--background FILE"}},
    {"a picture too large to be one",
     [](PackageTest& t) {
         // truncate grows the file to one byte past the limit without writing it: 67,108,865
         // bytes, the number the message quotes.
         ASSERT_EQ(::truncate((t.src + "/background.bmp").c_str(), static_cast<off_t>(format::kMaxPictureBytes + 1)),
                   0);
     },
     {"background.bmp: is 67,108,865 bytes long; a background picture may be at most 67,108,864 bytes"}},
    {"a script too large to be one",
     [](PackageTest& t) { WriteFileBytes(t.src + "/script.txt", std::string(format::kMaxScriptBytes + 1, '\t')); },
     {"script.txt: is 1,048,577 bytes long; a script may be at most 1,048,576 bytes"}},
    {"a picture that is no BMP",
     [](PackageTest& t) { WriteFileBytes(t.src + "/background.bmp", "GIF89a..."); },
     {"background.bmp is not a BMP picture"}},
    {"a missing payload",
     [](PackageTest& t) { fs::remove(t.src + "/data/b.dat"); },
     {"payload 2 (\"data\\b.dat\"): ", "/data/b.dat does not exist", "--payload 2=FILE"}},
    {"a folder where a payload belongs",
     [](PackageTest& t) {
         // A folder stands where the file a.dat should be.
         fs::remove(t.src + "/a.dat");
         fs::create_directory(t.src + "/a.dat");
     },
     {"is a folder"}},
    {"--payload for an empty item",
     [](PackageTest& t) { t.options.payloads[1] = t.src + "/a.dat"; },
     {"--payload 1=", "no file name at item 1"}},
    {"--payload past the list",
     [](PackageTest& t) { t.options.payloads[9] = t.src + "/a.dat"; },
     {"no file name at item 9"}},
    {"an absolute item",
     [](PackageTest& t) {
         WriteFileBytes(t.src + "/script.txt", "*PatchType\r\n\t1\r\n%OutFiles\r\n\t\\Windows\\x.dll\r\n%%\r\n");
     },
     {"is an absolute path"}},
    {"patch type 1 without %OutFiles",
     [](PackageTest& t) { WriteFileBytes(t.src + "/script.txt", "*Caption\r\n\tx\r\n*PatchType\r\n\t1\r\n"); },
     {"has no %OutFiles list"}},
    {"no such stub",
     [](PackageTest& t) { t.options.stub = t.temp / "none.exe"; },
     {"/none.exe: no such file; name the installer stub with --stub FILE"}},
    {"a stub that is no program",
     [](PackageTest& t) { t.options.stub = t.src + "/a.dat"; },
     {"a.dat: not a Windows executable"}},
    {"a program that is no installer stub",
     [](PackageTest& t) { t.options.stub = StubPath("probe64-nores.exe").string(); },
     {"probe64-nores.exe: not an installer stub: a Windows program (PE32+, x86_64) without the mark that every stub "
      "carries (STUBMARK VELKINPATCH_STUB); name the installer stub (velkinPatch-stub.exe, beside the packer) with "
      "--stub FILE"}},
    {"a program that shows its name",
     [](PackageTest& t) {
         // A copy of the stub without its mark: a plain program with version properties, which the
         // message then quotes.
         t.options.stub = t.temp / "game.exe";
         fs::copy_file(StubPath("probe64.exe"), t.options.stub);
         t.RemoveStubMark(t.options.stub);
     },
     {"game.exe: not an installer stub: a Windows program (PE32+, x86_64; its properties say \"probe\", version "
      "1.2.3.4) without the mark"}},
    {"a damaged stub mark",
     [](PackageTest& t) { t.options.stub = t.StubWithMarkByte(0, 'X'); },
     {"marked.exe: its stub mark (STUBMARK VELKINPATCH_STUB) is damaged; name the installer stub"}},
    {"a stub of another contract",
     [](PackageTest& t) { t.options.stub = t.StubWithMarkByte(4, '\2'); },
     {"marked.exe: a stub whose installer reads version 2 of the patch package, and this packer writes version 1; "
      "use the stub that came with this packer"}},
    {"an older packer's patch as the stub",
     [](PackageTest& t) {
         // The build writes out.exe; that patch, stripped of its mark, becomes the stub. out.exe
         // then gets the old text back, because the test checks that a refused build leaves the
         // output as it found it.
         ASSERT_TRUE(t.Build()) << t.problems.Text();
         t.RemoveStubMark(t.out);
         fs::copy_file(t.out, t.temp / "older.exe");
         t.options.stub = t.temp / "older.exe";
         WriteFileBytes(t.out, "the old output");
     },
     {"older.exe: a patch made by an older packer, whose stub carries no mark of an installer stub; build on this "
      "packer's stub instead (velkinpack extract gives the patch's folder back)"}},
    {"no such SRC folder", [](PackageTest& t) { t.options.source = t.temp / "nowhere"; }, {"nowhere: no such folder"}},
    {"an output that is a payload",
     [](PackageTest& t) {
         // The output is a.dat itself, and out follows it, so the final check reads the payload's
         // own file.
         t.out = t.options.output = t.src + "/a.dat";
         WriteFileBytes(t.out, "the old output");
     },
     {"/a.dat is ", "/a.dat, which the patch is made from; write the patch elsewhere"}},
    {"a --file-version that is no version",
     [](PackageTest& t) { t.options.identity.fileVersion = "1.2 beta"; },
     {"--file-version 1.2 beta is not a version: give up to four numbers with dots between them, as 1.2.0.0"}},
    {"a --company on two lines",
     [](PackageTest& t) { t.options.identity.company = "Miraldo\nSoft"; },
     {"--company \"Miraldo\nSoft\" holds a control character (a line break or a TAB); give a short name on one line"}},
    {"an --icon that is not there",
     [](PackageTest& t) { t.options.identity.icon = t.temp / "none.ico"; },
     {"none.ico: no such file; give the path of an .ico file"}},
    {"an --icon that is a picture of another kind",
     [](PackageTest& t) { t.options.identity.icon = t.src + "/background.bmp"; },
     {"background.bmp: is not an .ico file: it does not begin as an .ico file does (0, 1, the number of images); "
      "save the icon as a Windows .ico file"}},
    {"an output folder that does not exist",
     [](PackageTest& t) { t.options.output = t.temp / "missing/P.exe"; },
     {"/missing/P.exe: the folder ", "/missing does not exist; create it or write the patch elsewhere"}},
    {"a patch type the installer does not know",
     [](PackageTest& t) {
         // Patch type 2 with a well-formed list; the build refuses it unless --allow-patch-type is
         // given.
         WriteFileBytes(t.src + "/script.txt",
                        "*PatchType\r\n\t2\r\n*LinkPath\r\n\tG.lnk\r\n%OutFiles\r\n\ta.dat\r\n%%\r\n");
     },
     {"/script.txt: *PatchType is 2; the installer knows 1 (write the files) and 0 (write nothing), and with any "
      "other type its Start button writes nothing and tells the player nothing. Write 1, or give --allow-patch-type "
      "if this is meant"}},
    {"payloads beyond the limit",
     [](PackageTest& t) {
         // Truncating up from empty makes a file one byte past kMaxImageBytes without writing its
         // 1792 MiB.
         WriteFileBytes(t.src + "/a.dat", "");
         ASSERT_EQ(::truncate((t.src + "/a.dat").c_str(), static_cast<off_t>(format::kMaxImageBytes + 1)), 0);
     },
     {"below 2 GiB, and the packer accepts at most 1792 MiB", "Split the patch"}},
};

// Runs each RefusalCase on a fresh PackageTest fixture, SetUp included.
class RefusalTest : public PackageTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, NamesTheFixAndLeavesTheOutputAlone) {
    const RefusalCase& c = GetParam();
    // The old output is written before setup, so a case that rebuilds or moves out writes its own
    // old text, as two cases do.
    WriteFileBytes(out, "the old output");
    c.setup(*this);
    EXPECT_FALSE(Build());
    const std::string all = problems.Text();
    for (const std::string& part : c.message) EXPECT_PRED_FORMAT2(testing::IsSubstring, part, all);
    // A refused build writes nothing over the output.
    EXPECT_EQ(FileText(out), "the old output");
    // Only the temporary folder's top level is listed, where out.exe and the files the cases make
    // lie; no ".vpnew" file may stay there.
    for (const auto& entry : fs::directory_iterator(temp.Path())) {
        EXPECT_EQ(entry.path().string().find(".vpnew"), std::string::npos) << "left " << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusalTest, testing::ValuesIn(kRefusals), NameByWhat());

TEST_F(PackageTest, TheAuthorsIdentityGoesIntoTheFilePropertiesAndTheRestStaysTheStubs) {
    // A build with no identity options keeps the stub's version and product name, and gives no
    // icon images.
    ASSERT_TRUE(Build()) << problems.Text();
    const ShownIdentity stub = ReadIdentity(package::InspectPatch(out, false).tree);
    EXPECT_EQ(stub.fileVersion, "1.2.3.4");
    EXPECT_EQ(stub.productName, "probe");
    EXPECT_EQ(stub.iconImages, 0);

    WriteIcon(temp / "patch.ico");
    // In order: version, product name, no company, description and icon.
    options.identity = {"2.0.1", "Sorvane 修正", std::nullopt, "Patch for Sorvane", temp / "patch.ico"};
    ASSERT_TRUE(Build()) << problems.Text();
    EXPECT_TRUE(problems.Empty()) << problems.Text();
    const package::PackageView view = package::InspectPatch(out, false);
    EXPECT_TRUE(view.problems.Empty()) << view.problems.Text();
    const ShownIdentity shown = ReadIdentity(view.tree);
    // "2.0.1" is shown padded to four numbers.
    EXPECT_EQ(shown.fileVersion, "2.0.1.0");
    EXPECT_EQ(shown.productName, "Sorvane 修正");
    EXPECT_EQ(shown.company, std::nullopt);  // not given, and the stub has none
    EXPECT_EQ(shown.description, "Patch for Sorvane");
    EXPECT_EQ(shown.iconImages, 2);
    // The stub's two KEEPME resources of type 10 pass through the rewritten resource tree.
    EXPECT_EQ(view.tree.FindAll(ResourceKey::Id(10), ResourceKey::Name("KEEPME")).size(), 2u);

    // The same build gives the same bytes; a build over the patch keeps its identity.
    const auto first = ReadFileBytes(out);
    // A second build from the same inputs must match byte for byte.
    ASSERT_TRUE(Build());
    EXPECT_EQ(ReadFileBytes(out), first);
    const std::string again = temp / "again.exe";
    // With the patch as the stub and no identity options, the patch's own version block and icon
    // carry over, and the bytes match again.
    options.stub = out;
    options.output = again;
    options.identity = {};
    ASSERT_TRUE(Build()) << problems.Text();
    EXPECT_EQ(ReadFileBytes(again), first);
}

// --strict: every warning is an error, so a warning stops the build (scripts and CI see it).
TEST_F(PackageTest, StrictMakesEveryWarningAnErrorThatStopsTheBuild) {
    WriteFileBytes(src + "/script.txt",
                   "*Caption\r\n\tx\r\n*PatchType\r\n\t1\r\n*LinkPth\r\n\tG.lnk\r\n%OutFiles\r\n\ta.dat\r\n%%\r\n");
    ASSERT_TRUE(Build()) << problems.Text();
    const std::string warning = src + "/script.txt: line 5: \"*LinkPth\" is not a key the installer reads; did you "
                                      "mean *LinkPath?";
    EXPECT_EQ(problems.All()[0].Text(), "warning: " + warning);
    WriteFileBytes(out, "the old output");
    // Strict is set on a fresh Problems before the build, so the same warning comes back as an
    // error and the build fails.
    problems = Problems();
    problems.Strict();
    log.clear();
    EXPECT_FALSE(package::BuildPatch(options, problems, log));
    EXPECT_EQ(problems.All()[0].Text(), "error: " + warning);
    // A build stopped by --strict leaves the old output as it was.
    EXPECT_EQ(FileText(out), "the old output");
}

TEST_F(PackageTest, BuildsWithAWarningForAPictureOfAnotherSize) {
    // 640 x 480 is not 600 x 300; the build succeeds with a warning that names the size.
    WriteFileBytes(src + "/background.bmp", MakeBitmap(640, 480));
    ASSERT_TRUE(Build()) << problems.Text();
    EXPECT_NE(problems.Text().find("warning: " + src + "/background.bmp is 640 x 480 pixels"), std::string::npos)
        << problems.Text();
}

TEST_F(PackageTest, TakesExplicitFilesForScriptPictureAndPayloads) {
    WriteFileBytes(temp / "elsewhere/my script.txt", kScript);
    WriteFileBytes(temp / "elsewhere/pic.bmp", MakeBitmap(600, 300));
    WriteFileBytes(temp / "elsewhere/other b", "other bee");
    // The folder's own script and b.dat are removed, so the build can only succeed by reading the
    // files named in the options.
    fs::remove(src + "/script.txt");
    fs::remove(src + "/data/b.dat");
    options.script = temp / "elsewhere/my script.txt";
    options.background = temp / "elsewhere/pic.bmp";
    // payloads is keyed by item number; 2 is data\b.dat.
    options.payloads[2] = temp / "elsewhere/other b";
    ASSERT_TRUE(Build()) << problems.Text();
    // The view's payloads[1] is the second payload, item 2, which now holds the other file's
    // bytes.
    EXPECT_EQ(Read(package::InspectPatch(out, false).payloads[1].entry->data), "other bee");
}

// The build records every payload's size and XXH3-128 digest; inspect checks them as the
// installer will, so a patch damaged on the way is told apart from a good one.
TEST_F(PackageTest, TheDigestTableRecordsEveryPayloadAndInspectChecksIt) {
    ASSERT_TRUE(Build()) << problems.Text();
    package::PackageView view = package::InspectPatch(out, true);
    EXPECT_TRUE(view.problems.Empty()) << view.problems.Text();
    ASSERT_TRUE(view.digestTable);
    const std::string a(3000, 'a');
    // Each record is an item number, a size and a digest: a.dat is item 0 with 3000 bytes,
    // data\b.dat item 2 with 3, and empty.dat item 3 with 0. The empty item 1 has no record.
    const std::vector<digest::PayloadRecord> expected = {{0, 3000, digest::Of(a.data(), a.size())},
                                                         {2, 3, digest::Of("bee", 3)},
                                                         {3, 0, digest::Of("", 0)}};
    EXPECT_EQ(view.digestRecords, expected);
    // The view shows a payload's digest as hex.
    EXPECT_EQ(view.payloads[0].xxh3, digest::Hex(expected[0].digest));

    // One flipped byte in the first payload, as a broken download would have it.
    std::string bytes = FileText(out);
    // Payloads are stored as they are, so the 3000 'a's appear in the file as one run.
    const std::size_t at = bytes.find(a);
    ASSERT_NE(at, std::string::npos);
    // Byte 1500 lies inside a.dat's payload, so neither the PE checksum nor a.dat's digest matches
    // any more.
    bytes[at + 1500] = 'b';
    WriteFileBytes(out, bytes);
    view = package::InspectPatch(out, true);
    const std::string text = view.problems.Text();
    // The checksum is only a warning; the digest difference is an error.
    EXPECT_NE(text.find("warning: " + out + ": the PE checksum says "), std::string::npos) << text;
    EXPECT_NE(text.find("error: " + out +
                        ": payload 0 (\"a.dat\"): the payload's digest differs from its record; the installer will say "
                        "the patch is damaged and write nothing\n"),
              std::string::npos)
        << text;

    // A payload gone from a patch with digests: the installer's own check says damage, at once.
    ASSERT_TRUE(Build()) << problems.Text();
    // A fresh build first undoes the flipped byte. Then payload 2, data\b.dat, is removed while
    // the digest table still records it.
    RewriteTree(out, [](ResourceTree& tree) {
        tree.RemoveIf([](const ResourceEntry& e) { return e.name == package::PayloadName(2); });
    });
    EXPECT_EQ(package::InspectPatch(out, false).problems.Text(),
              "error: " + out +
                  ": payload 2 (\"data\\b.dat\"): the payload is missing; the installer will say the patch is damaged "
                  "and write nothing\n");
}

TEST_F(PackageTest, RebuildingABuiltPatchReplacesItsWholePackage) {
    ASSERT_TRUE(Build()) << problems.Text();
    // first.exe keeps the first patch to serve as the stub for the second build.
    const std::string first = temp / "first.exe";
    fs::copy_file(out, first);
    // The new script has one item, a.dat, where the first had four.
    WriteFileBytes(src + "/script.txt",
                   "*Caption\r\n\tv2\r\n*PatchType\r\n\t1\r\n*LinkPath\r\n\tG.lnk\r\n%OutFiles\r\n\ta.dat\r\n%%\r\n");
    WriteFileBytes(src + "/a.dat", "version two");
    // The second build is made on the first patch; its package is replaced as a whole, not merged.
    options.stub = first;
    ASSERT_TRUE(Build()) << problems.Text();
    EXPECT_NE(std::find(log.begin(), log.end(), "replaced   the package of a built patch (6 resources)"), log.end());
    const package::PackageView view = package::InspectPatch(out, false);
    EXPECT_TRUE(view.problems.Empty()) << view.problems.Text();  // no stale RESOURCE_FILE2 or 3
    ASSERT_EQ(view.payloads.size(), 1u);
    // The only payload holds the new a.dat.
    EXPECT_EQ(Read(view.payloads[0].entry->data), "version two");
    // The stub's own KEEPME resources survive both builds.
    EXPECT_FALSE(view.tree.FindAll(ResourceKey::Id(10), ResourceKey::Name("KEEPME")).empty());
}

// A built patch as the stub and a folder without editions.txt: the patch's editions stay, with a
// note; an editions file without editions is the author's word that the patch takes any folder.
TEST_F(PackageTest, ABuildOnAPatchKeepsItsEditionsUnlessTheFolderSaysOtherwise) {
    WriteFileBytes(src + "/editions.txt", kEditions);
    ASSERT_TRUE(Build()) << problems.Text();
    Problems read;
    // The editions parsed from the same text the folder holds, to compare with what inspect reads
    // from the patch.
    const auto editions = package::ParseEditions(kEditions, "src", read);
    EXPECT_EQ(package::InspectPatch(out, false).editions, editions);
    // first.exe, the patch with editions, becomes the stub.
    fs::copy_file(out, temp / "first.exe");
    options.stub = temp / "first.exe";

    // Without editions.txt the build keeps first.exe's editions with a note, and its output is
    // first.exe byte for byte.
    fs::remove(src + "/editions.txt");
    ASSERT_TRUE(Build()) << problems.Text();
    EXPECT_EQ(problems.Text(), "note: " + options.stub +
                                   ": the patch keeps the editions of the patch it is built on (Download, Disc), as "
                                   "the folder has no editions.txt; build on the installer stub itself for a patch "
                                   "that writes into any folder\n");
    EXPECT_EQ(package::InspectPatch(out, false).editions, editions);
    EXPECT_EQ(FileText(out), FileText(temp / "first.exe"));

    // A file with only a comment line gives no editions and no note.
    WriteFileBytes(src + "/editions.txt", "# none: any folder\n");
    ASSERT_TRUE(Build()) << problems.Text();
    EXPECT_TRUE(problems.Empty()) << problems.Text();
    EXPECT_TRUE(package::InspectPatch(out, false).editions.empty());
}

TEST_F(PackageTest, BuildingAgainOverTheSameOutputGivesTheSameFile) {
    ASSERT_TRUE(Build());
    const std::string first = FileText(out);
    ASSERT_TRUE(Build());
    EXPECT_EQ(FileText(out), first);
    options.stub = out;  // in place: the output is its own stub
    ASSERT_TRUE(Build()) << problems.Text();
    EXPECT_EQ(FileText(out), first);
}

// Extract gives back everything build needs for the same bytes: the package, the editions, and
// the identity the file's properties show (version block and icon), with what to run.
TEST_F(PackageTest, ExtractGivesAFolderThatBuildsTheSamePatch) {
    WriteFileBytes(src + "/editions.txt", kEditions);
    WriteIcon(temp / "patch.ico");
    struct {
        const char* what;
        PatchIdentity identity;
    } const identities[] = {{"the stub's own", {}},
                            {"all of it", {"2.0.1", "Sorvane 修正", "Miraldo", "Patch for Sorvane", temp / "patch.ico"}},
                            {"a version alone", {"3", std::nullopt, std::nullopt, std::nullopt, ""}},
                            {"an icon alone", {std::nullopt, std::nullopt, std::nullopt, std::nullopt, temp / "patch.ico"}}};
    for (const auto& c : identities) {
        SCOPED_TRACE(c.what);
        // options is reset on every pass, so an earlier identity does not leak into this build.
        options = {};
        options.source = src;
        options.output = out;
        options.stub = StubPath("probe64.exe").string();
        options.identity = c.identity;
        ASSERT_TRUE(Build()) << problems.Text();
        // back is removed first, since extract refuses a folder that is not empty, as the end of
        // the test shows.
        fs::remove_all(temp / "back");
        Problems extractProblems;
        std::vector<std::string> extractLog;
        // The third argument is false here; only the last extract passes true and is let into a
        // folder that is not empty.
        ASSERT_TRUE(package::ExtractPatch(out, temp / "back", false, extractProblems, extractLog))
            << extractProblems.Text();
        EXPECT_TRUE(extractProblems.Empty()) << extractProblems.Text();
        // The last log line gives the command that builds the folder again.
        EXPECT_EQ(extractLog.back(), "build it again with: velkinpack build " + (temp / "back") +
                                         " -o out.exe --stub velkinPatch-stub-x86_64.exe");
        EXPECT_EQ(FileText(temp / "back/data/b.dat"), "bee");
        // The empty payload comes back as a file too.
        EXPECT_TRUE(fs::exists(temp / "back/empty.dat"));
        Problems read;
        // The editions written back parse to the same editions as the original text.
        EXPECT_EQ(package::ParseEditions(FileText(temp / "back/editions.txt"), "back", read),
                  package::ParseEditions(kEditions, "src", read));

        const std::string original = FileText(out);
        options.source = temp / "back";
        options.output = temp / "again.exe";
        // The identity options are cleared, so the rebuild must take the identity from back's
        // identity.txt alone and still match the original byte for byte.
        options.identity = {};
        ASSERT_TRUE(Build()) << problems.Text();
        EXPECT_EQ(FileText(temp / "again.exe"), original);
        // The build on the patch itself must match too.
        options.stub = out;
        ASSERT_TRUE(Build()) << problems.Text();
        EXPECT_EQ(FileText(temp / "again.exe"), original);
    }
    // Checked after the last pass, "an icon alone": the version and product name are the stub's,
    // and the icon is icon.ico.
    EXPECT_EQ(FileText(temp / "back/identity.txt"),
              "# The patch's identity as its file properties show it, written by velkinpack extract and read\n"
              "# by velkinpack build: what the stub shows already stays as the stub has it, and build's\n"
              "# options (--file-version, --product-name, --company, --description, --icon) win over a line.\n"
              "file-version 1.2.3.4\nproduct-name probe\nicon icon.ico\n");

    std::vector<std::string> extractLog;
    Problems again;
    EXPECT_FALSE(package::ExtractPatch(out, temp / "back", false, again, extractLog));
    EXPECT_NE(again.Text().find("the folder is not empty"), std::string::npos);
    Problems forced;
    EXPECT_TRUE(package::ExtractPatch(out, temp / "back", true, forced, extractLog)) << forced.Text();
}

TEST_F(PackageTest, ExtractWritesNothingForAPatchWhoseNamesLeaveTheFolder) {
    // The second item's path climbs out of the folder.
    const std::string script = "*PatchType\r\n\t1\r\n%OutFiles\r\n\tok.dat\r\n\t..\\evil.dat\r\n%%\r\n";
    const ResourceKey neutral = ResourceKey::Id(0);
    // WritePatch skips the build's checks, which would refuse such a name.
    WritePatch(out, {{package::ScriptType(), package::ScriptName(), neutral, 0,
                      DataRef::Bytes({script.begin(), script.end()}, "s")},
                     {package::BackgroundType(), package::BackgroundName(), neutral, 0, DataRef::Bytes({}, "p")},
                     Entry(package::PayloadType(), package::PayloadName(0), 0, "ok"),
                     Entry(package::PayloadType(), package::PayloadName(1), 0, "evil")});
    Problems extractProblems;
    std::vector<std::string> extractLog;
    EXPECT_FALSE(package::ExtractPatch(out, temp / "x/back", false, extractProblems, extractLog));
    EXPECT_NE(extractProblems.Text().find("climbs out of the target folder"), std::string::npos)
        << extractProblems.Text();
    // Extract writes nothing, not even x, the target's parent.
    EXPECT_FALSE(fs::exists(temp / "x"));
}

TEST_F(PackageTest, ExtractRefusesAPatchThatBuildCouldNotMakeAgain) {
    // An item named like the script, with other bytes: one folder cannot hold both.
    const std::string script = "*PatchType\r\n\t1\r\n%OutFiles\r\n\tSCRIPT.TXT\r\n%%\r\n";
    const ResourceKey neutral = ResourceKey::Id(0);
    WritePatch(out, {{package::ScriptType(), package::ScriptName(), neutral, 0,
                      DataRef::Bytes({script.begin(), script.end()}, "s")},
                     {package::BackgroundType(), package::BackgroundName(), neutral, 0, DataRef::Bytes({}, "p")},
                     Entry(package::PayloadType(), package::PayloadName(0), 0, "a game file")});
    Problems extractProblems;
    std::vector<std::string> extractLog;
    // The script and payload 0 would share one file, so extract refuses before it writes anything.
    EXPECT_FALSE(package::ExtractPatch(out, temp / "back", false, extractProblems, extractLog));
    EXPECT_NE(extractProblems.Text()
                  .find("payload 0 (\"SCRIPT.TXT\") would be written to SCRIPT.TXT, which the script already takes"),
              std::string::npos)
        << extractProblems.Text();
    // back is never created.
    EXPECT_FALSE(fs::exists(temp / "back"));
}

TEST_F(PackageTest, ExtractTellsWhenTheScriptNeedsItsEncodingNamedToBuildAgain) {
    // Half-width katakana "ﾃｽﾄ" that happen to form valid UTF-8 ("ý" and more).
    const std::string script = "*Caption\r\n\t\xC3\xBD\r\n*PatchType\r\n\t0\r\n";
    const ResourceKey neutral = ResourceKey::Id(0);
    const std::string bmp = MakeBitmap(600, 300);
    WritePatch(out, {{package::ScriptType(), package::ScriptName(), neutral, 0,
                      DataRef::Bytes({script.begin(), script.end()}, "s")},
                     {package::BackgroundType(), package::BackgroundName(), neutral, 0,
                      DataRef::Bytes({bmp.begin(), bmp.end()}, "p")}});
    Problems extractProblems;
    std::vector<std::string> extractLog;
    // Extract succeeds but tells the author to name the encoding; with cp932 the rebuild matches
    // the patch byte for byte.
    ASSERT_TRUE(package::ExtractPatch(out, temp / "back", false, extractProblems, extractLog))
        << extractProblems.Text();
    EXPECT_NE(extractProblems.Text().find("build it with --script-encoding cp932"), std::string::npos)
        << extractProblems.Text();
    options.source = temp / "back";
    options.output = temp / "again.exe";
    options.encoding = ScriptEncoding::kCp932;
    ASSERT_TRUE(Build()) << problems.Text();
    EXPECT_EQ(FileText(temp / "again.exe"), FileText(out));
}

TEST_F(PackageTest, InspectTellsWhatAPatchLacksOrCarriesInVain) {
    // The stub alone has no package, so inspect reports both parts as absent, with errors.
    const package::PackageView stub = package::InspectPatch(options.stub, false);
    const std::string stubMessages = stub.problems.Text();
    EXPECT_NE(stubMessages.find("error: " + options.stub + ": has no RESOURCE_SCRIPT"), std::string::npos)
        << stubMessages;
    EXPECT_NE(stubMessages.find("has no RESOURCE_BACKGROUND"), std::string::npos) << stubMessages;

    const std::string script = "*Caption\r\n\tx\r\n*PatchType\r\n\t1\r\n%OutFiles\r\n\ta.dat\r\n\tb.dat\r\n%%\r\n";
    const std::string bmp = MakeBitmap(600, 300);
    const ResourceKey neutral = ResourceKey::Id(0);
    // The entries are chosen so that each finding below shows: the background under language 1041,
    // payload 1 absent, a payload numbered 5 for a two-item list, and a zero-padded name.
    WritePatch(out, {{package::ScriptType(), package::ScriptName(), neutral, 0,
                      DataRef::Bytes({script.begin(), script.end()}, "s")},
                     {package::BackgroundType(), package::BackgroundName(), ResourceKey::Id(1041), 0,
                      DataRef::Bytes({bmp.begin(), bmp.end()}, "p")},
                     Entry(package::PayloadType(), package::PayloadName(0), 0, "a"),
                     Entry(package::PayloadType(), package::PayloadName(5), 0, "stray"),
                     Entry(package::PayloadType(), ResourceKey::Name("RESOURCE_FILE01"), 0, "zero-padded")});
    const std::string all = package::InspectPatch(out, false).problems.Text();
    EXPECT_NE(all.find("warning: " + out + ": BMP RESOURCE_BACKGROUND is stored under language #1041"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("error: " + out + ": payload 1 (\"b.dat\") is missing"), std::string::npos) << all;
    EXPECT_NE(all.find("RESOURCE_FILE5 belongs to no %OutFiles item"), std::string::npos) << all;
    EXPECT_NE(all.find("RESOURCE_FILE01 is never read"), std::string::npos) << all;
}

// Only a stub of ours makes a patch: any other program is said to be no patch, and a patch that
// an older packer made from a stub without the mark is still inspected, with a note.
TEST_F(PackageTest, InspectAndVerifyTellAPatchFromAnyOtherProgram) {
    // probe64-nores.exe carries neither the mark nor a package.
    const std::string game = StubPath("probe64-nores.exe").string();
    const package::PackageView other = package::InspectPatch(game, true);
    EXPECT_FALSE(other.patch);
    EXPECT_EQ(other.problems.Text(), "error: " + game +
                                         ": not a patch: a Windows program (PE32+, x86_64) that carries neither the "
                                         "mark of an installer stub nor a patch package\n");
    Problems verifyProblems;
    std::vector<std::string> verifyLog;
    // Verify calls it unreadable, with inspect's message word for word.
    EXPECT_EQ(package::VerifyPatch(game, temp.Path().string(), verifyProblems, verifyLog), package::Verdict::kUnreadable);
    EXPECT_EQ(verifyProblems.Text(), other.problems.Text());

    ASSERT_TRUE(Build()) << problems.Text();
    // A built patch without the mark stands for one made by an older packer; it is still a patch,
    // with its three payloads.
    RemoveStubMark(out);
    const package::PackageView older = package::InspectPatch(out, true);
    EXPECT_TRUE(older.patch);
    // Count is 0 while Text holds the note, so a note does not count as a problem.
    EXPECT_EQ(older.problems.Count(), 0u) << older.problems.Text();
    EXPECT_EQ(older.problems.Text(),
              "note: " + out +
                  ": its stub carries no mark of an installer stub: a patch made by an older packer. Build it anew on "
                  "this packer's stub to give it the mark (velkinpack extract gives its folder back)\n");
    EXPECT_EQ(older.payloads.size(), 3u);
}

TEST_F(PackageTest, WritesADepfileOfEverythingTheOutputWasBuiltFrom) {
    options.depfile = temp / "out.d";
    ASSERT_TRUE(Build());
    const std::string depfile = FileText(options.depfile);
    // The depfile begins with the output path and a colon, and it then names each input: the stub,
    // the script, the picture and every payload.
    EXPECT_EQ(depfile.rfind(out + ":", 0), 0u) << depfile;
    for (const std::string& input : {options.stub, src + "/script.txt", src + "/background.bmp", src + "/a.dat",
                                     src + "/data/b.dat", src + "/empty.dat"}) {
        EXPECT_NE(depfile.find(input), std::string::npos) << input << " in\n" << depfile;
    }
}

}  // namespace

namespace {

// Past the size that the kernel copies on a second thread; from the same file system, and from
// another one (where the kernel refuses and the copy goes through a buffer).
TEST_F(PackageTest, PacksALargePayloadThroughTheKernelCopy) {
    // 5 MiB plus 3 bytes, an odd length, so the copy ends with a part smaller than a whole block.
    std::string big(5 * 1024 * 1024 + 3, '\0');
    // The bytes vary with position, so a block copied to the wrong place would not compare equal.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 2654435761u >> 13);
    std::vector<std::string> places = {src + "/a.dat"};
    // /dev/shm, when writable, is a second file system. The file there carries the process id in
    // its name, so parallel runs do not clash.
    if (fs::is_directory("/dev/shm") && ::access("/dev/shm", W_OK) == 0)
        places.push_back("/dev/shm/velkinpack-test-" + std::to_string(::getpid()));
    for (const std::string& place : places) {
        SCOPED_TRACE(place);
        WriteFileBytes(place, big);
        // payloads[0] replaces a.dat, item 0, with the file at this place.
        options.payloads[0] = place;
        ASSERT_TRUE(Build()) << problems.Text();
        const package::PackageView view = package::InspectPatch(out, false);
        EXPECT_TRUE(view.problems.Empty()) << view.problems.Text();  // the checksum among them
        EXPECT_EQ(Read(view.payloads[0].entry->data), big);
        EXPECT_EQ(view.payloads[0].entry->data.offset % kLargeLeafAlignment, 0u)
            << "where the kernel copies it fastest";
        // The next payload follows the aligned one intact.
        EXPECT_EQ(Read(view.payloads[1].entry->data), "bee");
    }
    // The /dev/shm file lies outside the temporary folder, so it is removed here.
    if (places.size() > 1) fs::remove(places[1]);
}

TEST(PlatformFileTest, AFileThatChangesWhilePackedIsAnErrorNotACorruptPatch) {
    TempDir temp;
    const std::string path = temp / "payload.bin";
    WriteFileBytes(path, std::string(8 << 20, 'p'));

    // Sized when the build looked at it, different when its bytes are read.
    const auto later = files::OpenInputLater(path, 9 << 20);
    std::uint8_t byte = 0;
    // The file is opened as 9 MiB while it has 8 MiB; the first read must throw PackError rather
    // than return bytes.
    EXPECT_THROW(later->ReadAt(0, &byte, 1), PackError);

    // Shortened in the middle of the copy.
    const auto source = files::OpenInput(path);
    // The file is cut to 1 MiB after it was opened at 8 MiB.
    ASSERT_EQ(::truncate(path.c_str(), 1 << 20), 0);
    {
        // The sink lives in its own block, so it is destroyed uncommitted before the checks below.
        auto sink = files::OutputFile::Create(temp / "out.exe");
        EXPECT_PRED_FORMAT2(testing::IsSubstring, "became shorter",
                            ThrownMessage<PackError>([&] { sink->Copy(*source, 0, source->Size(), nullptr); }));
    }
    // Neither the output nor a temporary file remains: payload.bin is the folder's only entry.
    EXPECT_FALSE(fs::exists(temp / "out.exe"));
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.Path()), fs::directory_iterator()), 1)
        << "a temporary file was left";
}

}  // namespace
