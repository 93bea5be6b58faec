// The editions of the game a patch accepts: the author's file, and recording an edition.
#include "commands/Editions.h"

#include <gtest/gtest.h>

#include "MiniPe.h"

namespace {

const std::string kHex = "0123456789abcdef0123456789abcdef";

TEST(EditionsFile, ReadsBackWhatItWrites) {
    Problems problems;
    const std::string text = "# comment\n\nedition Download\n  8183 " + kHex + " sov_patch.xp3\n  7 " + kHex +
                             " data\\Sorvane.exe\nedition \xE3\x83\x87\xE3\x82\xA3\xE3\x82\xB9\xE3\x82\xAF\n  5 " +
                             kHex + " a b.dat\n";  // ディスク
    const auto editions = package::ParseEditions(text, "editions.txt", problems);
    ASSERT_TRUE(editions.has_value()) << problems.Text();
    ASSERT_EQ(editions->size(), 2u);
    EXPECT_EQ((*editions)[0].files[1].path, "data\\Sorvane.exe");
    EXPECT_EQ((*editions)[1].name, "\x83\x66\x83\x42\x83\x58\x83\x4E");  // ディスク in code page 932
    EXPECT_EQ((*editions)[1].files[0].path, "a b.dat");
    EXPECT_EQ((*editions)[0].files[0].digest[1], 0x23);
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
    for (const auto& c : cases) {
        Problems problems;
        EXPECT_FALSE(package::ParseEditions(c.text, "e.txt", problems).has_value()) << c.text;
        EXPECT_EQ(problems.Text(), "error: " + c.message + "\n") << c.text;
    }
}

class RecordEditionTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFileBytes(temp / "src/script.txt", "*PatchType\r\n1\r\n%OutFiles\r\nsov_patch.xp3\r\nnew.dat\r\n%%\r\n");
        WriteFileBytes(temp / "dl/sov_patch.xp3", "download archive");
        WriteFileBytes(temp / "dl/Sorvane.exe", "download program");
        WriteFileBytes(temp / "disc/sov_patch.xp3", "disc archive");
        WriteFileBytes(temp / "disc/Sorvane.exe", "disc program");
    }
    bool Record(const std::string& game, const std::string& name, std::vector<std::string> files = {"Sorvane.exe"}) {
        problems = Problems();
        log.clear();
        return package::RecordEdition({temp / "src", temp / game, name, files, "", ScriptEncoding::kAuto}, problems,
                                      log);
    }
    std::vector<edition::Edition> Recorded() {
        const auto bytes = ReadFileBytes(temp / "src/editions.txt");
        Problems read;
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
    EXPECT_EQ(editions[1].name, "Disc");
    // The archive the patch replaces and the program named; new.dat is a file the patch adds.
    ASSERT_EQ(editions[0].files.size(), 2u);
    EXPECT_EQ(editions[0].files[0].path, "sov_patch.xp3");
    EXPECT_EQ(editions[0].files[0].digest, digest::Of("download archive", 16));
    EXPECT_EQ(editions[0].files[1].path, "Sorvane.exe");

    WriteFileBytes(temp / "dl/Sorvane.exe", "download program 1.01");
    ASSERT_TRUE(Record("dl", "Download")) << problems.Text();
    editions = Recorded();
    ASSERT_EQ(editions.size(), 2u);
    EXPECT_EQ(editions[0].files[1].size, 21u);
}

TEST_F(RecordEditionTest, RefusesWhatCannotIdentifyAnEdition) {
    EXPECT_FALSE(Record("nowhere", "X"));
    EXPECT_EQ(problems.Text(), "error: " + (temp / "nowhere") +
                                   ": no such folder; give the folder of an unpatched copy of the game\n");
    EXPECT_FALSE(Record("dl", "X", {"Missing.exe"}));
    EXPECT_EQ(problems.Text(), "error: --file Missing.exe: " + (temp / "dl/Missing.exe") + " is no file of the game\n");
    WriteFileBytes(temp / "empty/readme.txt", "");
    EXPECT_FALSE(Record("empty", "X", {}));
    EXPECT_NE(problems.Text().find("holds none of the files the patch replaces"), std::string::npos) << problems.Text();
    EXPECT_FALSE(std::filesystem::exists(temp / "src/editions.txt"));
}

}  // namespace
