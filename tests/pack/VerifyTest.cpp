// velkinpack verify: the installer's checks on a built patch and a copy of the game's folder.
#include "commands/Verify.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "commands/Editions.h"
#include "MiniPe.h"
#include "commands/Package.h"
#include "tests/support/Bitmap.h"
#include "tests/support/Prerequisite.h"

namespace fs = std::filesystem;

namespace {

// Fixture: SetUp writes a source folder and a game folder. The source folder holds a script
// listing a.dat and data\c.dat as outputs, a 600x300 background and both payloads. The game folder
// holds an old a.dat, game.exe and an empty data folder. Each test builds p.exe from the source
// folder and verifies it against a folder under temp.
class VerifyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skips the test when the probe64.exe stub is absent, since BuildPatch packs into that
        // stub.
        VP_REQUIRE(fs::exists(StubPath("probe64.exe")), "no mingw-built test stubs");
        WriteFileBytes(temp / "src/script.txt",
                       "*Caption\r\nv\r\n*PatchType\r\n1\r\n*LinkPath\r\nx.lnk\r\n%OutFiles\r\na.dat\r\ndata\\c.dat\r\n%%\r\n");
        WriteFileBytes(temp / "src/background.bmp", MakeBitmap(600, 300));
        WriteFileBytes(temp / "src/a.dat", "new a");
        WriteFileBytes(temp / "src/data/c.dat", "new c");
        WriteFileBytes(temp / "game/a.dat", "old a");
        WriteFileBytes(temp / "game/game.exe", "the program");
        // data must exist but stay empty, so that c.dat can be written and the edition can record
        // it as absent.
        fs::create_directories(temp / "game/data");
    }
    // With editions set, records edition Base before building: game.exe must hold its present
    // bytes and data/c.dat must be missing. The built patch then accepts only that state or the
    // patched one.
    void Build(bool editions) {
        if (editions) {
            Problems p;
            std::vector<std::string> l;
            package::EditionOptions options;
            options.source = temp / "src";
            options.game = temp / "game";
            options.name = "Base";
            options.files = {"game.exe"};
            options.absent = {"data/c.dat"};  // the patch adds it
            ASSERT_TRUE(package::RecordEdition(options, p, l)) << p.Text();
        }
        package::BuildOptions options;
        options.source = temp / "src";
        options.output = temp / "p.exe";
        options.stub = StubPath("probe64.exe").string();
        Problems p;
        std::vector<std::string> l;
        ASSERT_TRUE(package::BuildPatch(options, p, l)) << p.Text();
    }
    package::Verdict Verify(const std::string& game = "game") {
        problems = Problems();
        log.clear();
        return package::VerifyPatch(temp / "p.exe", game.empty() ? "" : temp / game, problems, log);
    }
    TempDir temp;
    Problems problems;
    std::vector<std::string> log;
};

TEST_F(VerifyTest, SaysWhatTheInstallerWouldDo) {
    Build(true);
    // With no folder, only the package digest line is logged, yet the verdict is still
    // kWouldWrite.
    EXPECT_EQ(Verify(""), package::Verdict::kWouldWrite);
    EXPECT_EQ(log, (std::vector<std::string>{"package    every payload matches its recorded digest"}));

    EXPECT_EQ(Verify(), package::Verdict::kWouldWrite);
    EXPECT_EQ(log, (std::vector<std::string>{"package    every payload matches its recorded digest",
                                             "edition    Base: the folder holds this edition", "write      a.dat",
                                             "write      data\\c.dat",
                                             "the installer would write into " + (temp / "game")}));

    // a.dat now holds its payload, as after a partial install: verify keeps it instead of writing
    // it, and the edition still matches.
    WriteFileBytes(temp / "game/a.dat", "new a");  // a run that stopped half-way
    EXPECT_EQ(Verify(), package::Verdict::kWouldWrite);
    EXPECT_EQ(log[2], "keep       a.dat (it holds its payload already)");

    // data\c.dat is a file the edition lacks: another one there is no file of this edition.
    WriteFileBytes(temp / "game/data/c.dat", "another c");
    // c.dat now matches neither the recorded absence nor its payload, so the folder is none of the
    // accepted editions.
    EXPECT_EQ(Verify(), package::Verdict::kWouldRefuse);
    EXPECT_EQ(log.back(),
              "the installer would write nothing: the folder holds none of the editions the patch accepts; data\\c.dat "
              "is of another version");

    WriteFileBytes(temp / "game/data/c.dat", "new c");
    // Once every output holds its payload the verdict becomes kAlreadyApplied, and the edition
    // line is still logged.
    EXPECT_EQ(Verify(), package::Verdict::kAlreadyApplied);
    EXPECT_EQ(log[1], "edition    Base: the folder holds this edition");

    // A changed edition file refuses; a removed one is reported as missing.
    WriteFileBytes(temp / "game/game.exe", "another program");
    EXPECT_EQ(Verify(), package::Verdict::kWouldRefuse);
    EXPECT_EQ(log.back(),
              "the installer would write nothing: the folder holds none of the editions the patch accepts; game.exe is "
              "of another version");
    fs::remove(temp / "game/game.exe");
    EXPECT_EQ(Verify(), package::Verdict::kWouldRefuse);
    EXPECT_EQ(log.back(),
              "the installer would write nothing: the folder holds none of the editions the patch accepts; game.exe is "
              "missing");
}

TEST_F(VerifyTest, AGameFolderThatIsNoneIsSaidSo) {
    Build(false);
    // Neither a missing path nor a file counts as a game folder. Both are reported through
    // problems rather than the log.
    EXPECT_EQ(Verify("nowhere"), package::Verdict::kWouldRefuse);
    EXPECT_EQ(problems.Text(), "error: " + (temp / "nowhere") +
                                   ": no such folder; give the folder of the game (a copy of it will do)\n");
    EXPECT_EQ(Verify("game/game.exe"), package::Verdict::kWouldRefuse);
    EXPECT_EQ(problems.Text(), "error: " + (temp / "game/game.exe") +
                                   ": is a file, not a folder; give the folder of the game (a copy of it will do)\n");
}

TEST_F(VerifyTest, AFolderThatCannotTakeAFileOrADamagedPatch) {
    Build(false);
    // No edition is recorded here, so the missing parent folder of data\c.dat is the only cause of
    // refusal.
    fs::remove(temp / "game/data");
    EXPECT_EQ(Verify(), package::Verdict::kWouldRefuse);
    EXPECT_EQ(log.back(), "the installer would write nothing: data\\c.dat cannot be written (its folder does not exist)");

    // Finds c.dat's payload by its content inside p.exe and changes its first byte, so the digest
    // check must report damage. The ASSERT fails if the payload is not stored verbatim.
    auto bytes = ReadFileBytes(temp / "p.exe");
    const std::string image(bytes.begin(), bytes.end());
    const std::size_t at = image.find("new c");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'N';
    WriteFileBytes(temp / "p.exe", std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(Verify(), package::Verdict::kWouldRefuse);
    EXPECT_EQ(log.back(),
              "the installer would say that the patch's data is damaged and write nothing (data\\c.dat: the payload's "
              "digest differs from its record)");
}

}  // namespace
