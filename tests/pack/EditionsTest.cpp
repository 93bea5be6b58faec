// The editions of the game a patch accepts: the author's file, and recording an edition.
#include "commands/Editions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "MiniPe.h"
#include "package/Format.h"
#include "tests/support/CaseName.h"

namespace {

// 32 hex digits, the form of a 16-byte digest that the editions file takes.
const std::string kHex = "0123456789abcdef0123456789abcdef";

TEST(EditionsFile, ReadsBackWhatItWrites) {
    Problems problems;
    // A comment, a blank line, indented file lines, a path holding a space and a name written in
    // UTF-8: all must be read.
    const std::string text = "# comment\n\nedition Download\n  8183 " + kHex + " sov_patch.xp3\n  7 " + kHex +
                             " data\\Sorvane.exe\nedition \xE3\x83\x87\xE3\x82\xA3\xE3\x82\xB9\xE3\x82\xAF\n  5 " +
                             kHex + " a b.dat\n";  // ディスク
    const auto editions = package::ParseEditions(text, "editions.txt", problems);
    ASSERT_TRUE(editions.has_value()) << problems.Text();
    ASSERT_EQ(editions->size(), 2u);
    EXPECT_EQ((*editions)[0].files[1].path, "data\\Sorvane.exe");
    EXPECT_EQ((*editions)[1].name, "\x83\x66\x83\x42\x83\x58\x83\x4E");  // ディスク in code page 932
    EXPECT_EQ((*editions)[1].files[0].path, "a b.dat");
    // The hex is decoded into bytes, so "0123…" has 0x23 as its second byte.
    EXPECT_EQ((*editions)[0].files[0].digest[1], 0x23);
    // Writing the list back out and reading it again must give the same editions.
    EXPECT_EQ(package::ParseEditions(package::EditionsText(*editions), "again", problems), editions);
}

TEST(EditionsFile, WhatCannotBeReadIsAnErrorNamingTheLine) {
    const struct {
        std::string text, message;
    } cases[] = {
        {"  1 " + kHex + " a.dat\n", "e.txt line 1: a file before the first \"edition NAME\" line"},
        {"edition\n", "e.txt line 1: the edition has no name"},
        {"edition A\nedition B\n", "e.txt line 2: the edition before names no file; record it again with velkinpack edition"},
        {"edition A\n", "e.txt: the edition \"A\" names no file; record it again with velkinpack edition"},
        {"edition A\n  1 " + kHex + " a\nedition A\n", "e.txt line 3: a second edition named \"A\""},
        {"edition A\n  x " + kHex + " a.dat\n", "e.txt line 2: the size \"x\" is no number of bytes"},
        {"edition A\n  1 ABC a.dat\n", "e.txt line 2: the digest \"ABC\" is not 32 lower-case hex digits"},
        {"edition A\n  1 " + kHex + "\n", "e.txt line 2: expected \"SIZE DIGEST PATH\" or \"edition NAME\", found \"1 " + kHex + "\""},
        {"edition A\n  1 " + kHex + " ..\\game.exe\n",
         "e.txt line 2: the path \"..\\game.exe\" climbs out of the target folder with \"..\""},
        {"edition \xE2\x82\xAC\n", "e.txt line 1: the name \"\xE2\x82\xAC\" has a character without a code page 932 form"},
    };
    // Each case must fail with exactly one error line. It names the line where there is one; an
    // edition left without files at the end of the file is reported against the whole file.
    for (const auto& c : cases) {
        Problems problems;
        EXPECT_FALSE(package::ParseEditions(c.text, "e.txt", problems).has_value()) << c.text;
        EXPECT_EQ(problems.Text(), "error: " + c.message + "\n") << c.text;
    }
}

// The patch folder's script lists two files to write. dl and disc are two copies that differ in
// content, and neither holds new.dat, the file the patch adds.
class RecordEditionTest : public ::testing::Test {
public:
    void SetUp() override {
        WriteFileBytes(temp / "src/script.txt", "*PatchType\r\n1\r\n%OutFiles\r\nsov_patch.xp3\r\nnew.dat\r\n%%\r\n");
        WriteFileBytes(temp / "src/sov_patch.xp3", "patched archive");
        WriteFileBytes(temp / "src/new.dat", "a file the patch adds");
        WriteFileBytes(temp / "dl/sov_patch.xp3", "download archive");
        WriteFileBytes(temp / "dl/Sorvane.exe", "download program");
        WriteFileBytes(temp / "disc/sov_patch.xp3", "disc archive");
        WriteFileBytes(temp / "disc/Sorvane.exe", "disc program");
    }
    package::EditionOptions Options(const std::string& game, const std::string& name,
                                    std::vector<std::string> files = {"Sorvane.exe"}) {
        package::EditionOptions options;
        options.source = temp / "src";
        options.game = temp / game;
        options.name = name;
        options.files = std::move(files);
        // Both copies lack new.dat, so every recording declares it absent unless a test changes
        // this.
        options.absent = {"new.dat"};
        return options;
    }
    bool Record(const package::EditionOptions& options) {
        // Problems and the log are reset so that each call's messages are checked alone.
        problems = Problems();
        log.clear();
        return package::RecordEdition(options, problems, log);
    }
    bool Record(const std::string& game, const std::string& name) { return Record(Options(game, name)); }
    std::vector<edition::Edition> Recorded() {
        const auto bytes = ReadFileBytes(temp / "src/editions.txt");
        Problems read;
        // value() throws if the file cannot be read back, which fails the test.
        return package::ParseEditions(std::string(bytes.begin(), bytes.end()), "editions.txt", read).value();
    }
    TempDir temp;
    Problems problems;
    std::vector<std::string> log;
};

TEST_F(RecordEditionTest, OneCommandPerEditionAndAgainReplacesIt) {
    ASSERT_TRUE(Record("dl", "Download")) << problems.Text();
    ASSERT_TRUE(Record("disc", "Disc")) << problems.Text();
    auto editions = Recorded();
    ASSERT_EQ(editions.size(), 2u);
    // A new edition is appended after those already recorded.
    EXPECT_EQ(editions[1].name, "Disc");
    // The archive the patch replaces, the file it adds (absent) and the program named.
    ASSERT_EQ(editions[0].files.size(), 3u);
    EXPECT_EQ(editions[0].files[0].path, "sov_patch.xp3");
    EXPECT_EQ(editions[0].files[0].digest, digest::Of("download archive", 16));
    // An absent file is recorded with kAbsentFileSize and an empty digest.
    EXPECT_EQ(editions[0].files[1], (edition::File{"new.dat", format::kAbsentFileSize, {}}));
    EXPECT_EQ(editions[0].files[2].path, "Sorvane.exe");
    // The log has a line per file in recorded order, so its second line is new.dat.
    EXPECT_EQ(log[1], "absent     new.dat (the edition lacks it: the patch adds it)");

    WriteFileBytes(temp / "dl/Sorvane.exe", "download program 1.01");
    ASSERT_TRUE(Record("dl", "Download")) << problems.Text();
    editions = Recorded();
    ASSERT_EQ(editions.size(), 2u);
    // Recording Download again replaces its entry in place: still two editions, and the program
    // now has 21 bytes, the length of "download program 1.01".
    EXPECT_EQ(editions[0].files[2].size, 21u);
}

// Names as the player's system takes them: letter case ignored (the copy's files are found
// whatever case this system gives them), "./" and "folder/.." taken for the file they name.
TEST_F(RecordEditionTest, FindsNamesAsThePlayersSystemDoes) {
    WriteFileBytes(temp / "src/script.txt", "*PatchType\r\n1\r\n%OutFiles\r\nData\\Sov_Patch.XP3\r\n%%\r\n");
    WriteFileBytes(temp / "copy/data/sov_patch.xp3", "download archive");
    WriteFileBytes(temp / "copy/SORVANE.EXE", "download program");
    // Both --file values name the same file once "./" and "movie/.." are resolved, and it is
    // recorded only once.
    auto options = Options("copy", "Download", {"./Sorvane.exe", "movie/../sorvane.exe"});
    options.absent = {};
    ASSERT_TRUE(Record(options)) << problems.Text();
    const auto editions = Recorded();
    ASSERT_EQ(editions[0].files.size(), 2u);
    // The path is kept as the script writes it, not as the copy's disk spells it; 16 is the length
    // of "download archive".
    EXPECT_EQ(editions[0].files[0].path, "Data\\Sov_Patch.XP3");
    EXPECT_EQ(editions[0].files[0].size, 16u);
    EXPECT_EQ(editions[0].files[1].path, "Sorvane.exe");
    EXPECT_EQ(editions[0].files[1].digest, digest::Of("download program", 16));
}

struct EditionCase {
    const char* what;
    std::function<void(RecordEditionTest&, package::EditionOptions&)> setup;
    std::string message;  // with $GAME for the copy's folder, $SRC for the patch folder
    // Gives gtest a readable name for each parameter in its output.
    friend void PrintTo(const EditionCase& c, std::ostream* os) { *os << c.what; }
};

// Each refusal changes the options or the folders, then gives the single error expected, with
// $GAME and $SRC filled in by the test.
const EditionCase kRefusals[] = {
    {"no such folder", [](auto&, auto& o) { o.game += "/nowhere"; },
     "error: $GAME/nowhere: no such folder; give the folder of an unpatched copy of the game\n"},
    {"a file for the folder", [](auto&, auto& o) { o.game += "/Sorvane.exe"; },
     "error: $GAME/Sorvane.exe: is a file, not a folder; give the folder of an unpatched copy of the game\n"},
    {"a --file that does not exist", [](auto&, auto& o) { o.files = {"Hoshizora.exe"}; },
     "error: --file Hoshizora.exe: $GAME/Hoshizora.exe does not exist\n"},
    {"a --file that climbs out", [](auto&, auto& o) { o.files = {"movie/../../Sorvane.exe"}; },
     "error: --file movie/../../Sorvane.exe climbs out of the game's folder with \"..\"\n"},
    {"a --file that is absolute", [](auto&, auto& o) { o.files = {"/etc/passwd"}; },
     "error: --file /etc/passwd is an absolute path; name the file relative to the target folder\n"},
    {"a copy without a file the patch replaces",
     [](auto& t, auto&) { std::filesystem::remove(t.temp / "dl/sov_patch.xp3"); },
     "error: $GAME has no sov_patch.xp3, a file the patch writes; record the edition from a whole unpatched copy, or "
     "give --absent sov_patch.xp3 if this edition lacks the file (the patch adds it)\n"},
    {"--absent for a file the copy holds", [](auto&, auto& o) { o.absent.push_back("SOV_PATCH.XP3"); },
     "error: --absent sov_patch.xp3: $GAME/sov_patch.xp3 is there, so this edition has the file; leave out --absent "
     "sov_patch.xp3\n"},
    {"--absent for a file the patch does not write", [](auto&, auto& o) { o.absent.push_back("readme.txt"); },
     "error: --absent readme.txt: the patch writes no such file; --absent names a file of %OutFiles that this edition "
     "lacks\n"},
    {"a copy with none of the files",
     [](auto& t, auto& o) {
         std::filesystem::remove(t.temp / "dl/sov_patch.xp3");
         o.absent.push_back("sov_patch.xp3");
         // With sov_patch.xp3 removed and declared absent and no --file left, nothing in the copy
         // identifies the edition.
         o.files.clear();
     },
     "error: $GAME holds none of the files the patch replaces; name the files that identify this edition (the game's "
     "program, its main archive) with --file PATH\n"},
    {"an editions file too large to be one",
     [](auto& t, auto&) { WriteFileBytes(t.temp / "src/editions.txt", std::string(format::kMaxEditionsFileBytes + 1, '#')); },
     "error: $SRC/editions.txt: is 1,048,577 bytes long; an editions file may be at most 1,048,576 bytes\n"},
};

// Joins the fixture's folders and helpers with the table's cases as parameters.
class EditionRefusalTest : public RecordEditionTest, public testing::WithParamInterface<EditionCase> {};

TEST_P(EditionRefusalTest, NamesTheFixAndWritesNothing) {
    auto options = Options("dl", "Download");
    GetParam().setup(*this, options);
    // Only the too-large case writes editions.txt beforehand; every other case must leave the file
    // absent.
    const bool tooLarge = std::filesystem::exists(temp / "src/editions.txt");
    EXPECT_FALSE(Record(options));
    std::string message = GetParam().message;
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"$GAME", temp / "dl"}, {"$SRC", temp / "src"}}) {
        // Every occurrence of a key is replaced, not only the first.
        for (std::size_t at; (at = message.find(key)) != std::string::npos;) message.replace(at, key.size(), value);
    }
    EXPECT_EQ(problems.Text(), message);
    if (!tooLarge) {
        EXPECT_FALSE(std::filesystem::exists(temp / "src/editions.txt"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EditionRefusalTest, testing::ValuesIn(kRefusals), NameByWhat());

// A copy that holds the patch's files already (a patched copy), or the same files as another
// edition: a warning, and nothing recorded unless --force; a file that holds its payload is
// never recorded, whether the patch replaces it or adds it.
TEST_F(RecordEditionTest, APatchedCopyOrASecondNameForAnEditionIsWarnedAbout) {
    WriteFileBytes(temp / "applied/sov_patch.xp3", "patched archive");
    WriteFileBytes(temp / "applied/new.dat", "a file the patch adds");
    WriteFileBytes(temp / "applied/Sorvane.exe", "download program");
    auto options = Options("applied", "Download");  // --absent new.dat, as for an unpatched copy
    // The copy holds both files the patch writes, with the patch's own contents, so each gets a
    // warning and nothing is written.
    EXPECT_FALSE(Record(options));
    const std::string game = temp / "applied";
    EXPECT_EQ(problems.Text(),
              "warning: " + game +
                  ": this copy already holds the patch's sov_patch.xp3; record an unpatched copy (or give --force to "
                  "record the edition without that file)\n"
                  "warning: " + game +
                  ": this copy already holds the patch's new.dat; record an unpatched copy (or give --force to record "
                  "the edition without that file)\n");
    EXPECT_FALSE(std::filesystem::exists(temp / "src/editions.txt"));
    options.force = true;
    ASSERT_TRUE(Record(options)) << problems.Text();
    // With --force the same two warnings are still reported, but the recording succeeds, leaving
    // out the files that hold the patch's content.
    EXPECT_EQ(problems.Count(), 2u);
    ASSERT_EQ(Recorded()[0].files.size(), 1u);
    EXPECT_EQ(Recorded()[0].files[0].path, "Sorvane.exe");

    ASSERT_TRUE(Record("dl", "Download")) << problems.Text();
    // The same files under another name are refused, so editions.txt keeps only Download.
    EXPECT_FALSE(Record("dl", "Steam"));
    EXPECT_EQ(problems.Text(),
              "warning: the edition \"Steam\" holds the same files as the edition \"Download\", so the installer takes "
              "a folder of the one for both; record each edition from a copy of it (or give --force to record it all "
              "the same)\n");
    EXPECT_EQ(Recorded().size(), 1u);

    // A warning about the script is no reason to record nothing.
    WriteFileBytes(temp / "src/script.txt", "*PatchType\r\n1\r\n%OutFiles\r\nsov_patch.xp3\r\nnew.dat\r\n%%\r\n"
                                           "*Caption\r\n\xE3\x81\x82\xE3\x81\x84\r\n");  // reads as UTF-8 and as Shift-JIS
    // The script's warning does not stop the recording: Record still succeeds, and the warning
    // shows up in the problems.
    ASSERT_TRUE(Record("disc", "Disc")) << problems.Text();
    EXPECT_NE(problems.Text().find("reads both as UTF-8 and as Shift-JIS"), std::string::npos) << problems.Text();
}

}  // namespace
