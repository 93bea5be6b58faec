// The checks before the first write: a damaged package, a patch that is already applied.
#include <gtest/gtest.h>

#include <cstring>

#include "FormFixture.h"
#include "package/Digests.h"
#include "package/Editions.h"

namespace {

const std::string kGame = "C:\\Games\\Sorvane\\";
const std::string kApplied = "\x8F\x49\x97\xB9(&X)";  // 終了(&X)

class PatchCheckTest : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        files().AddDirectory(kGame);
    }
    // Payloads 0, 1 and 2, and the digest table the packer makes of them.
    void Package(bool withDigests = true) {
        std::vector<digest::PayloadRecord> records;
        for (std::uint32_t i = 0; i < payloads.size(); ++i) {
            resources().Set("RESOURCE_FILE" + std::to_string(i), "BIN", payloads[i]);
            records.push_back({i, payloads[i].size(), digest::Of(payloads[i].data(), payloads[i].size())});
        }
        if (withDigests) resources().Set("RESOURCE_DIGESTS", "DIGESTS", digest::EncodeTable(records));
    }
    TFormMain& Run(const std::vector<std::string>& items = {"a.dat", "b.dat", "c.dat"}) {
        std::string script = "*PatchType\r\n1\r\n%OutFiles\r\n";
        for (const auto& item : items) script += "\t" + item + "\r\n";
        TFormMain& form = Start(script + "%%\r\n");
        form.edtTargetDir->SetText(kGame);
        screen().messages.clear();
        form.btnStart->Click();
        return form;
    }
    static std::optional<std::string> Game(const std::string& name) { return files().Read(kGame + name); }

    std::vector<std::string> payloads = {"payload a", std::string(100000, 'b'), "payload c"};
};

TEST_F(PatchCheckTest, AMatchingPackageIsWritten) {
    Package();
    Run();
    EXPECT_EQ(Messages(), std::vector<std::string>{texts::kPatchSucceeded});
    EXPECT_EQ(Game("c.dat"), payloads[2]);
}

// One flipped byte in any payload: nothing is written. The first file the run makes has its
// payload checked as it is written, the others before the first write; either way the run stops
// before a file takes its place, and leaves no temporary file behind.
TEST_F(PatchCheckTest, ADamagedPayloadStopsTheRunBeforeAnythingIsWritten) {
    for (const std::size_t damaged : {0u, 1u, 2u}) {
        SCOPED_TRACE(damaged);
        files().AddFile(kGame + "a.dat", "old a");
        Package();
        std::string flipped = payloads[damaged];
        flipped[3] ^= 0x01;
        resources().Set("RESOURCE_FILE" + std::to_string(damaged), "BIN", flipped);
        fake::DebugLines().clear();
        TFormMain& form = Run();
        EXPECT_EQ(Messages(), std::vector<std::string>{texts::kPatchDamaged});
        EXPECT_EQ(Game("a.dat"), "old a");
        EXPECT_EQ(Game("b.dat"), std::nullopt);
        EXPECT_EQ(files().FilesStartingWith(kGame, ""), std::vector<std::string>{"A.DAT"});
        EXPECT_FALSE(form.actStart->Enabled());  // a damaged download does not mend itself
        EXPECT_EQ(form.actCancel->Caption(), kCancelCaption);
        const std::string name = std::string(1, static_cast<char>('a' + damaged)) + ".dat";
        EXPECT_EQ(fake::DebugLines(),
                  std::vector<std::string>{"patch check: damaged package at item " + std::to_string(damaged) + " (" +
                                           kGame + name + "): the payload's digest differs from its record"});
        app.reset();
    }
}

// A table that cannot be read is damage, never "no check".
TEST_F(PatchCheckTest, ATableThatCannotBeReadIsDamage) {
    Package();
    const std::vector<digest::PayloadRecord> three = {{0, 9, {}}, {1, 100000, {}}, {2, 9, {}}};
    const std::string good = digest::EncodeTable(three);
    std::string unknownVersion = good;
    unknownVersion[4] = 2;
    std::string outOfOrder = digest::EncodeTable({three[1], three[0]});
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"short by one byte", good.substr(0, good.size() - 1)},
        {"one byte too many", good + "x"},
        {"another magic", "XPDG" + good.substr(4)},
        {"an unknown version", unknownVersion},
        {"numbers out of order", outOfOrder},
    };
    for (const auto& [what, table] : cases) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(digest::DecodeTable(reinterpret_cast<const unsigned char*>(table.data()), table.size()));
    }
    resources().Set("RESOURCE_DIGESTS", "DIGESTS", good.substr(0, good.size() - 1));
    Run();
    EXPECT_EQ(Messages(), std::vector<std::string>{texts::kPatchDamaged});
    EXPECT_EQ(Game("a.dat"), std::nullopt);
}

// The first payload too, which the run would otherwise check as it writes it.
TEST_F(PatchCheckTest, APayloadWithoutARecordOrOfAnotherSizeIsDamage) {
    for (const std::size_t at : {0u, 1u}) {
        for (bool shorter : {false, true}) {
            SCOPED_TRACE(std::string(shorter ? "another size" : "no record") + " at payload " + std::to_string(at));
            Package();
            if (shorter) {
                resources().Set("RESOURCE_FILE" + std::to_string(at), "BIN", payloads[at].substr(1));
            } else {
                std::vector<digest::PayloadRecord> others;
                for (std::uint32_t i = 0; i < payloads.size(); ++i) {
                    if (i != at) others.push_back({i, payloads[i].size(), digest::Of(payloads[i].data(), payloads[i].size())});
                }
                resources().Set("RESOURCE_DIGESTS", "DIGESTS", digest::EncodeTable(others));
            }
            Run();
            EXPECT_EQ(Messages(), std::vector<std::string>{texts::kPatchDamaged});
            EXPECT_EQ(Game("a.dat"), std::nullopt);
            app.reset();
        }
    }
}

// Made by an older packer or by hand: no check, written as always.
TEST_F(PatchCheckTest, APackageWithoutDigestsIsWrittenAsItIs) {
    Package(false);
    resources().Set("RESOURCE_FILE2", "BIN", "anything");
    Run();
    EXPECT_EQ(Messages(), std::vector<std::string>{texts::kPatchSucceeded});
    EXPECT_EQ(Game("c.dat"), "anything");
}

TEST_F(PatchCheckTest, AnAppliedPatchIsRecognisedAndNothingIsRewritten) {
    for (bool withDigests : {true, false}) {
        SCOPED_TRACE(withDigests ? "with digests" : "without digests");
        Package(withDigests);
        for (int i : {0, 1, 2}) files().AddFile(kGame + "abc"[i] + ".dat", payloads[static_cast<std::size_t>(i)]);
        const int writesBefore = files().WriteCalls();
        TFormMain& form = Run();
        EXPECT_EQ(Messages(), std::vector<std::string>{texts::kPatchAlreadyApplied});
        EXPECT_EQ(files().WriteCalls(), writesBefore);
        EXPECT_EQ(form.actCancel->Caption(), kApplied);
        EXPECT_FALSE(form.actStart->Enabled());
        EXPECT_EQ(files().OpenHandles(), 0);
        app.reset();
    }
}

// A player who damaged one patched file gets that one written again, and only that one.
TEST_F(PatchCheckTest, OnlyTheFileThatDiffersIsWritten) {
    Package();
    files().AddFile(kGame + "a.dat", payloads[0]);
    files().AddFile(kGame + "b.dat", payloads[1].substr(0, 500) + "damage" + payloads[1].substr(506));
    files().AddFile(kGame + "c.dat", payloads[2]);
    Run();
    EXPECT_EQ(Messages(), std::vector<std::string>{texts::kPatchSucceeded});
    EXPECT_EQ(Game("b.dat"), payloads[1]);
    std::size_t written = 0;
    for (const auto& w : files().Writes()) written += w.count;
    EXPECT_EQ(written, payloads[1].size());
}

// Two items of one name: the later one's bytes must end up there, so neither is passed over,
// however the two spell the name.
TEST_F(PatchCheckTest, ANameTwiceInTheListIsWrittenInOrder) {
    const std::vector<std::string> lists[] = {{"a.dat", "b.dat", "A.DAT"}, {"d/a.dat", "b.dat", "D\\A.DAT"}};
    for (const auto& items : lists) {
        SCOPED_TRACE(items[2]);
        files().AddDirectory(kGame + "d");
        Package();
        const std::string first = items[0] == "a.dat" ? "a.dat" : "d\\a.dat";
        files().AddFile(kGame + first, payloads[2]);  // what the list leaves there in the end
        Run(items);
        EXPECT_EQ(Messages(), std::vector<std::string>{texts::kPatchSucceeded});
        EXPECT_EQ(Game(first), payloads[2]);
        app.reset();
    }
}

TEST_F(PatchCheckTest, ProgressCoversTheCheckAndTheWrite) {
    Package();
    Run();
    ASSERT_FALSE(screen().progress.empty());
    const std::uint64_t total = 2 * (payloads[0].size() + payloads[1].size() + payloads[2].size());
    EXPECT_EQ(screen().progress.front().total, total);
    EXPECT_EQ(screen().progress[screen().progress.size() - 2].done, total);
    EXPECT_EQ(screen().progress.back().total, 0u);  // cleared before the message
}

TEST(Digests, AreXxh3Of128BitsInTheirCanonicalForm) {
    // XXH3-128 of no bytes, as xxHash's own tests give it.
    EXPECT_EQ(digest::Hex(digest::Of("", 0)), "99aa06d3014798d86001c324468d497f");
    const std::string text(1000, 'x');
    digest::Hasher pieces;
    pieces.Add(text.data(), 333);
    pieces.Add(text.data() + 333, 667);
    EXPECT_EQ(pieces.Finish(), digest::Of(text.data(), text.size()));
    // Long enough for the stripes of the inner loop, which runs with AVX2 where the processor has
    // it: the digest is xxHash's all the same, in any pieces.
    std::string stripes(100000, '\0');
    for (std::size_t i = 0; i < stripes.size(); ++i) stripes[i] = static_cast<char>(i * 31 + 7);
    EXPECT_EQ(digest::Hex(digest::Of(stripes.data(), stripes.size())), "8ce7a24d31cd94b1ccf90df7e7e37036");
    digest::Hasher uneven;
    for (std::size_t done = 0, piece = 1; done < stripes.size(); done += piece, piece = piece * 3 % 2048 + 1)
        uneven.Add(stripes.data() + done, std::min(piece, stripes.size() - done));
    EXPECT_EQ(digest::Hex(uneven.Finish()), "8ce7a24d31cd94b1ccf90df7e7e37036");
    const std::vector<digest::PayloadRecord> records = {{0, 3, digest::Of("abc", 3)}, {7, 0, digest::Of("", 0)}};
    const std::string table = digest::EncodeTable(records);
    EXPECT_EQ(table.size(), 12u + 2 * 28u);
    EXPECT_EQ(table.substr(0, 4), "VPDG");
    EXPECT_EQ(digest::DecodeTable(reinterpret_cast<const unsigned char*>(table.data()), table.size()), records);
}

}  // namespace

namespace {

// Editions: the download and the disc edition of the game differ in the archive the patch
// replaces and in the program, which the author named too.
class EditionTest : public PatchCheckTest {
protected:
    static edition::File Record(const std::string& path, const std::string& bytes) {
        return {path, bytes.size(), digest::Of(bytes.data(), bytes.size())};
    }
    void SetUp() override {
        PatchCheckTest::SetUp();
        payloads = {"patched archive"};
        Package();
        const std::vector<edition::Edition> editions = {
            {"Download", {Record("a.dat", "download archive"), Record("game.exe", "download program")}},
            {"Disc", {Record("a.dat", "disc archive"), Record("game.exe", "disc program")}}};
        resources().Set("RESOURCE_EDITIONS", "EDITIONS", edition::EncodeTable(editions));
    }
    void Game(const std::string& archive, const std::string& program) {
        if (!archive.empty()) files().AddFile(kGame + "a.dat", archive);
        if (!program.empty()) files().AddFile(kGame + "game.exe", program);
    }
    std::string Outcome() {
        Run({"a.dat"});
        return Messages().size() == 1 ? Messages()[0] : "";
    }
};

TEST_F(EditionTest, EachAcceptedEditionInstalls) {
    for (const char* name : {"download", "disc"}) {
        SCOPED_TRACE(name);
        Game(std::string(name) + " archive", std::string(name) + " program");
        EXPECT_EQ(Outcome(), texts::kPatchSucceeded);
        EXPECT_EQ(PatchCheckTest::Game("a.dat"), "patched archive");
        app.reset();
    }
}

// A run that stopped half-way left the archive patched; the next one finishes.
TEST_F(EditionTest, AFileThatHoldsItsPayloadAlreadyCounts) {
    Game("patched archive", "disc program");
    EXPECT_EQ(Outcome(), texts::kPatchAlreadyApplied);
}

// The script names the archive with "/", the edition (as the packer records it) with "\\": one
// file, so a second run finds the patch applied.
TEST_F(EditionTest, AnItemInAFolderIsOneFileHoweverItIsSpelled) {
    const std::vector<edition::Edition> editions = {
        {"Disc", {Record("data\\a.dat", "disc archive"), Record("game.exe", "disc program")}}};
    resources().Set("RESOURCE_EDITIONS", "EDITIONS", edition::EncodeTable(editions));
    files().AddDirectory(kGame + "data");
    files().AddFile(kGame + "data\\a.dat", "disc archive");
    Game("", "disc program");
    Run({"data/a.dat"});
    EXPECT_EQ(Messages(), std::vector<std::string>{texts::kPatchSucceeded});
    app.reset();
    Run({"data/a.dat"});
    EXPECT_EQ(Messages(), std::vector<std::string>{texts::kPatchAlreadyApplied});
}

TEST_F(EditionTest, AnotherVersionOrAMissingFileIsNamedAndNothingIsWritten) {
    const struct {
        const char* what;
        std::string archive, program;
        std::string message;
    } cases[] = {
        // The disc archive with the download program: the disc edition gets further, to the program.
        {"mixed editions", "disc archive", "download program", kGame + "game.exe" + texts::kGameFileOtherVersion},
        {"an unknown archive", "modded archive", "disc program", kGame + "a.dat" + texts::kGameFileOtherVersion},
        {"no program", "disc archive", "", kGame + "game.exe" + texts::kGameFileMissing},
        {"nothing at all", "", "", kGame + "a.dat" + texts::kGameFileMissing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        files().Reset();
        files().AddDirectory(kGame);
        Game(c.archive, c.program);
        EXPECT_EQ(Outcome(), c.message);
        EXPECT_EQ(PatchCheckTest::Game("a.dat"), c.archive.empty() ? std::nullopt : std::optional(c.archive));
        EXPECT_TRUE(FormMain->actStart->Enabled());  // the player may pick the right folder and try again
        app.reset();
    }
}

// A game file held open by the running game is not taken for another version.
TEST_F(EditionTest, AFileThatCannotBeReadIsSaidSo) {
    Game("disc archive", "disc program");
    files().Lock(kGame + "game.exe");
    EXPECT_EQ(Outcome(), kGame + "game.exe" + texts::kGameFileUnreadable);
    EXPECT_EQ(files().OpenHandles(), 0);
}

TEST_F(EditionTest, ATableThatCannotBeReadIsDamage) {
    std::string table = edition::EncodeTable({{"Disc", {Record("a.dat", "disc archive")}}});
    for (const std::string& bad : {table.substr(0, table.size() - 1), table + "x", "VPED" + std::string(8, '\xFF')}) {
        resources().Set("RESOURCE_EDITIONS", "EDITIONS", bad);
        Game("disc archive", "disc program");
        EXPECT_EQ(Outcome(), texts::kPatchDamaged);
        app.reset();
    }
    const auto round = edition::DecodeTable(reinterpret_cast<const unsigned char*>(table.data()), table.size());
    ASSERT_TRUE(round.has_value());
    EXPECT_EQ((*round)[0].files[0].path, "a.dat");
}

}  // namespace
