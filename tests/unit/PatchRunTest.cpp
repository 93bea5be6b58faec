// The patch run behind the Start button.
#include <gtest/gtest.h>

#include <functional>

#include "FormFixture.h"
#include "package/Digests.h"
#include "package/PatchRun.h"
#include "package/RunFiles.h"
#include "rtl/Exceptions.h"
#include "rtl/fake/FakeDebug.h"

namespace {

struct ActionState {
    bool start, cancel;
    std::string cancelCaption;
    bool operator==(const ActionState&) const = default;
};

class PatchRunTest : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        files().AddDirectory("C:\\Games\\Sorvane");
    }
    static std::string Script(int type, const std::vector<std::string>& outFiles, bool withList = true) {
        std::string s = "*PatchType\r\n\t" + std::to_string(type) + "\r\n";
        if (!withList) return s;
        s += "%OutFiles\r\n";
        for (const auto& name : outFiles) s += "\t" + name + "\r\n";
        return s + "%%\r\n";
    }
    static ActionState State(const TFormMain& form) {
        return {form.actStart->Enabled(), form.actCancel->Enabled(), form.actCancel->Caption()};
    }
    // Starts the window with the script, sets the target directory and presses Start.
    TFormMain& Run(const std::string& script, const std::string& targetDir = "C:\\Games\\Sorvane\\") {
        TFormMain& form = Start(script);
        screen().messages.clear();
        form.edtTargetDir->SetText(targetDir);
        screen().onMessage = [&](const headless::ShownMessage&) { during.push_back(State(form)); };
        form.btnStart->Click();
        return form;
    }
    // Every file in the games folder.
    static std::vector<std::string> GameFiles() {
        std::vector<std::string> names;
        for (const auto& f : files().Files()) {
            if (f.rfind("C:\\GAMES\\", 0) == 0) names.push_back(f);
        }
        return names;
    }
    std::vector<ActionState> during;
};

const ActionState kRunning{false, false, kCancelCaption};
const ActionState kAfterSuccess{false, true, "\x8F\x49\x97\xB9(&X)"};  // 終了(&X)
const ActionState kAfterOther{false, true, kCancelCaption};

TEST_F(PatchRunTest, WritesTheSamplePayload) {
    resources().Set("RESOURCE_FILE0", "BIN", "payload bytes");
    files().AddFile("C:\\Games\\Sorvane\\sov_patch.xp3", "a much longer original file of the game");
    TFormMain& form = Start(SampleScript());
    EXPECT_EQ(State(form), (ActionState{true, true, kCancelCaption}));
    form.edtTargetDir->SetText("C:\\Games\\Sorvane\\");
    screen().onMessage = [&](const headless::ShownMessage&) { during.push_back(State(form)); };
    form.btnStart->Click();
    EXPECT_EQ(files().Read("C:\\Games\\Sorvane\\sov_patch.xp3"), "payload bytes");
    EXPECT_EQ(Messages(), std::vector<std::string>{texts::kPatchSucceeded});
    EXPECT_EQ(during, std::vector<ActionState>{kRunning});
    EXPECT_EQ(State(form), kAfterSuccess);
    EXPECT_EQ(form.btnCancel->Caption(), kAfterSuccess.cancelCaption);
    EXPECT_FALSE(form.btnStart->Enabled());
    form.btnStart->Click();  // disabled: nothing happens again
    EXPECT_EQ(screen().messages.size(), 1u);
}

class OtherPatchTypeTest : public PatchRunTest, public testing::WithParamInterface<int> {};

TEST_P(OtherPatchTypeTest, WritesNothingAndSaysNothing) {
    resources().Set("RESOURCE_FILE0", "BIN", "payload");
    TFormMain& form = Run(Script(GetParam(), {"a.dat"}));
    EXPECT_TRUE(screen().messages.empty());
    EXPECT_EQ(files().Read("C:\\Games\\Sorvane\\a.dat"), std::nullopt);
    EXPECT_EQ(State(form), kAfterOther);
}

INSTANTIATE_TEST_SUITE_P(Types, OtherPatchTypeTest, testing::Values(0, 2, -1));

TEST_F(PatchRunTest, PayloadNumbersArePositionsInTheList) {
    resources().Set("RESOURCE_FILE0", "BIN", "zero");
    resources().Set("RESOURCE_FILE1", "BIN", "one");
    resources().Set("RESOURCE_FILE2", "BIN", "two");
    Run(Script(1, {"a.dat", "", "c.dat"}));
    EXPECT_EQ(files().Read("C:\\Games\\Sorvane\\a.dat"), "zero");
    EXPECT_EQ(files().Read("C:\\Games\\Sorvane\\c.dat"), "two");
    EXPECT_FALSE(WasLookedUp("BIN/RESOURCE_FILE1"));
    EXPECT_EQ(Messages(), std::vector<std::string>{texts::kPatchSucceeded});
}

TEST_F(PatchRunTest, TheEleventhItemTakesPayloadTen) {
    std::vector<std::string> names;
    for (int i = 0; i < 11; ++i) {
        names.push_back("f" + std::to_string(i) + ".dat");
        resources().Set("RESOURCE_FILE" + std::to_string(i), "BIN", "payload " + std::to_string(i));
    }
    Run(Script(1, names));
    EXPECT_EQ(files().Read("C:\\Games\\Sorvane\\f10.dat"), "payload 10");
    EXPECT_TRUE(WasLookedUp("BIN/RESOURCE_FILE10"));
}

TEST_F(PatchRunTest, AnEmptyListSucceeds) {
    TFormMain& form = Run(Script(1, {}));
    EXPECT_EQ(Messages(), std::vector<std::string>{texts::kPatchSucceeded});
    EXPECT_EQ(State(form), kAfterSuccess);
}

TEST_F(PatchRunTest, AMissingSecondPayloadKeepsTheFirstFile) {
    resources().Set("RESOURCE_FILE0", "BIN", "zero");
    files().AddFile("C:\\Games\\Sorvane\\b.dat", "old b");
    TFormMain& form = Run(Script(1, {"a.dat", "b.dat"}));
    EXPECT_EQ(files().Read("C:\\Games\\Sorvane\\a.dat"), "zero");
    EXPECT_EQ(files().Read("C:\\Games\\Sorvane\\b.dat"), "old b");
    EXPECT_EQ(Messages(), std::vector<std::string>{texts::kPatchFailed});
    EXPECT_EQ(during, std::vector<ActionState>{kRunning});
    EXPECT_EQ(State(form), kAfterOther);
}

TEST_F(PatchRunTest, ALaterItemOverwritesAnEarlierFileOfTheSameName) {
    resources().Set("RESOURCE_FILE0", "BIN", "first");
    resources().Set("RESOURCE_FILE1", "BIN", "second");
    Run(Script(1, {"same.dat", "SAME.DAT"}));
    EXPECT_EQ(files().Read("C:\\Games\\Sorvane\\same.dat"), "second");
}

TEST_F(PatchRunTest, AnEmptyTargetDirectoryWritesRelativeNames) {
    files().SetCurrentDirectory("C:\\Games\\Sorvane");
    resources().Set("RESOURCE_FILE0", "BIN", "zero");
    Run(Script(1, {"rel.dat"}), "");
    EXPECT_EQ(files().Read("C:\\Games\\Sorvane\\rel.dat"), "zero");
}

TEST_F(PatchRunTest, NamesAreJoinedPlainly) {
    files().AddDirectory("C:\\Games\\Sorvane\\data");
    resources().Set("RESOURCE_FILE0", "BIN", "x");
    resources().Set("RESOURCE_FILE1", "BIN", "y");
    Run(Script(1, {"data\\x.dat"}));
    EXPECT_EQ(files().Read("C:\\Games\\Sorvane\\data\\x.dat"), "x");
}

TEST_F(PatchRunTest, ZeroBytePayloadsEmptyTheFile) {
    resources().Set("RESOURCE_FILE0", "BIN", "");
    files().AddFile("C:\\Games\\Sorvane\\a.dat", "old");
    Run(Script(1, {"a.dat"}));
    EXPECT_EQ(files().Read("C:\\Games\\Sorvane\\a.dat"), "");
}

using Progress = headless::Screen::Progress;

TEST_F(PatchRunTest, ProgressInBytesOfAllPayloadsWithTheWaitCursorUntilTheMessage) {
    // Payload 1 has no name, so it is neither written nor counted; payload 2 is empty.
    resources().Set("RESOURCE_FILE0", "BIN", std::string(200000, 'a'));
    resources().Set("RESOURCE_FILE1", "BIN", std::string(999, 'b'));
    resources().Set("RESOURCE_FILE2", "BIN", "");
    resources().Set("RESOURCE_FILE3", "BIN", std::string(70000, 'd'));
    Run(Script(1, {"a.dat", "", "c.dat", "d.dat"}));
    const std::uint64_t total = 270000;
    // The bar starts at nothing, follows every piece written (64 KiB, then the rest of each
    // file), and goes before the message, as does the wait cursor.
    const std::vector<Progress> expected = {
        {0, total, true},      {65536, total, true},  {131072, total, true}, {196608, total, true},
        {200000, total, true}, {265536, total, true}, {270000, total, true}, {0, 0, true},
    };
    EXPECT_EQ(screen().progress, expected);
    ASSERT_EQ(screen().messages.size(), 1u);
    EXPECT_EQ(screen().messages[0].text, texts::kPatchSucceeded);
    EXPECT_FALSE(screen().messages[0].busy);
    EXPECT_FALSE(screen().busy);
}

TEST_F(PatchRunTest, AFailedRunEndsTheSignsOfWorkBeforeItsMessage) {
    resources().Set("RESOURCE_FILE0", "BIN", std::string(100000, 'a'));
    files().FailWritesAfter(70000);
    Run(Script(1, {"a.dat", "b.dat"}));  // payload 1 is missing: counted as nothing
    EXPECT_EQ(screen().progress.front(), (Progress{0, 100000, true}));
    EXPECT_EQ(screen().progress.back(), (Progress{0, 0, true}));
    ASSERT_EQ(screen().messages.size(), 1u);
    EXPECT_EQ(screen().messages[0].text, texts::kPatchFailed);
    EXPECT_FALSE(screen().messages[0].busy);
}

TEST_F(PatchRunTest, ARunWithoutItsListShowsNoProgress) {
    // The detection raises an error (the shell names no Programs folder, and the registry's
    // value is of the wrong type), which ends start-up before the list is loaded.
    fake::Shell::Get().RemoveFolder(kCsidlPrograms);
    fake::Registry::Get().SetDword(kHKeyCurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                                   "Programs", 1);
    TFormMain& form = Run(SampleScript());
    ASSERT_EQ(form.OutFiles(), nullptr);
    EXPECT_EQ(Messages(), std::vector<std::string>{texts::kPatchFailed});
    EXPECT_TRUE(screen().progress.empty());
    EXPECT_FALSE(screen().busy);
}

// The run as a model of its own: which items it writes, and where and why it stopped; a check
// alone writes nothing.
TEST_F(PatchRunTest, TheModelTellsTheItemAndTheCauseOfAFailure) {
    files().AddDirectory("C:\\Games\\Sorvane\\sub");
    resources().Set("RESOURCE_FILE0", "BIN", "first");
    resources().Set("RESOURCE_FILE3", "BIN", "fourth");
    PatchRun run("C:\\Games\\Sorvane\\", {"a.dat", "", "", "sub\\d.dat", "c.dat"});
    std::vector<int> numbers;
    for (const PatchItem& item : run.Items()) numbers.push_back(item.number);
    EXPECT_EQ(numbers, (std::vector<int>{0, 3, 4}));
    EXPECT_EQ(run.WorkBytes(), 11u);  // no digests to check; payload 4 is missing and counts none

    // A check alone makes each file into nothing: it finds where the run would stop, and writes nothing.
    const RunOutcome checked = run.Run(true);
    EXPECT_EQ(checked.decision, RunDecision::kFailed);
    EXPECT_EQ(checked.item, 4);
    EXPECT_TRUE(GameFiles().empty());

    const RunOutcome outcome = run.Run(false);
    EXPECT_EQ(outcome.decision, RunDecision::kFailed);
    EXPECT_EQ(outcome.item, 4);
    EXPECT_EQ(outcome.path, "C:\\Games\\Sorvane\\c.dat");
    EXPECT_EQ(outcome.cause, EResNotFound("RESOURCE_FILE4").Message());
    EXPECT_EQ(files().Read("C:\\Games\\Sorvane\\sub\\d.dat"), "fourth");
    EXPECT_EQ(GameFiles(), (std::vector<std::string>{"C:\\GAMES\\SORVANE\\A.DAT", "C:\\GAMES\\SORVANE\\SUB\\D.DAT"}));
}

// Before the first write the run checks that every file can be written; a file that cannot be
// stops it with nothing written, and the message names the file and the reason. Start is then
// offered again, since the player can mend the cause (close the game, say) and nothing changed.
struct ObstacleCase {
    const char* what;
    std::function<void()> arrange;  // spoils the last item, C:\Games\Sorvane\data\c.dat
    const char* reason;
    const char* cause;
    friend void PrintTo(const ObstacleCase& c, std::ostream* os) { *os << c.what; }
};

const std::string kLastItem = "C:\\Games\\Sorvane\\data\\c.dat";

const ObstacleCase kObstacleCases[] = {
    {"read-only", [] { fake::FileSystem::Get().AddFile(kLastItem, "old c", true); }, texts::kReadOnly, "it is read-only"},
    {"held open by the game", [] { fake::FileSystem::Get().AddFile(kLastItem, "old c"), fake::FileSystem::Get().Lock(kLastItem); }, texts::kInUse,
     "another program holds it open"},
    {"a missing folder", [] {}, texts::kNoFolder, "its folder does not exist"},
    {"a folder of its name", [] { fake::FileSystem::Get().AddDirectory(kLastItem); }, texts::kFolderInTheWay, "a folder has its name"},
};

class ObstacleTest : public PatchRunTest, public testing::WithParamInterface<ObstacleCase> {};

TEST_P(ObstacleTest, StopsTheRunBeforeAnythingIsWritten) {
    const ObstacleCase& c = GetParam();
    files().AddFile("C:\\Games\\Sorvane\\a.dat", "old a");
    if (std::string(c.what) != "a missing folder") files().AddDirectory("C:\\Games\\Sorvane\\data");
    c.arrange();
    for (int i : {0, 1, 2}) resources().Set("RESOURCE_FILE" + std::to_string(i), "BIN", "new " + std::to_string(i));
    TFormMain& form = Run(Script(1, {"a.dat", "b.dat", "data\\c.dat"}));
    EXPECT_EQ(files().Read("C:\\Games\\Sorvane\\a.dat"), "old a");
    EXPECT_EQ(files().Read("C:\\Games\\Sorvane\\b.dat"), std::nullopt);
    EXPECT_EQ(Messages(), std::vector<std::string>{kLastItem + texts::kCannotWriteAfterPath + c.reason});
    EXPECT_EQ(State(form), (ActionState{true, true, kCancelCaption}));
    EXPECT_EQ(fake::DebugLines(), std::vector<std::string>{"patch check: cannot write at item 2 (" + kLastItem +
                                                           "): " + c.cause});
    EXPECT_EQ(files().OpenHandles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ObstacleTest, testing::ValuesIn(kObstacleCases), NameByWhat());

// The run never leaves a game file half-written: faults keep the old bytes, and no
// temporary file stays behind.
enum class Fault { HalfWrite, DiskFull };

class FailedWriteTest : public PatchRunTest, public testing::WithParamInterface<Fault> {};

TEST_P(FailedWriteTest, KeepsTheOldFile) {
    const Fault fault = GetParam();
    const std::string target = "C:\\Games\\Sorvane\\sov_patch.xp3";
    resources().Set("RESOURCE_FILE0", "BIN", std::string(5000, 'n'));
    files().AddFile(target, "original game data");
    if (fault == Fault::HalfWrite) files().FailWritesAfter(2500);
    if (fault == Fault::DiskFull) files().SetFreeSpace(10);
    TFormMain& form = Run(SampleScript());
    EXPECT_EQ(files().Read(target), "original game data");
    EXPECT_EQ(GameFiles(), std::vector<std::string>{"C:\\GAMES\\SORVANE\\SOV_PATCH.XP3"});
    EXPECT_EQ(files().OpenHandles(), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{texts::kPatchFailed});
    EXPECT_EQ(State(form), kAfterOther);
    // The player sees the product's one message; a developer sees which file and why.
    ASSERT_EQ(fake::DebugLines().size(), 1u);
    EXPECT_EQ(fake::DebugLines()[0], "patch run failed at item 0 (" + target + "): " + EWriteError().Message());
}

std::string FaultName(const testing::TestParamInfo<Fault>& info) {
    static const char* const kNames[] = {"HalfWrite", "DiskFull"};
    return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Faults, FailedWriteTest,
                         testing::Values(Fault::HalfWrite, Fault::DiskFull), FaultName);

}  // namespace

// A file is read through in views, the next mapped while the one before is seen, and its end
// (less than a read's piece) read: its digest and a comparison see every byte once, in order,
// whatever its size against the pieces.
TEST(RunFilesTest, AFileIsReadThroughWholeWhateverItsSizeAgainstThePieces) {
    const std::size_t mib = std::size_t{1} << 20;
    const std::size_t view = run_files::kViewBytes;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{4097}, mib - 1, mib,
                                   view, view + 1, 2 * view + mib / 2}) {
        SCOPED_TRACE(size);
        fake::FileSystem::Get().Reset();
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 2654435761u >> 13);
        fake::FileSystem::Get().AddFile("C:\\big.bin", bytes);
        const auto held = run_files::DigestOf("C:\\big.bin");
        ASSERT_TRUE(held.has_value());
        EXPECT_EQ(held->size, size);
        EXPECT_EQ(held->digest, digest::Of(bytes.data(), bytes.size()));
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        EXPECT_TRUE(run_files::Holds("C:\\big.bin", data, size, nullptr));
        // A byte that differs on the first page, and one at the very end.
        for (const std::size_t at : {std::size_t{0}, size - 1}) {
            if (size == 0) break;
            std::string other = bytes;
            other[at] ^= 1;
            EXPECT_FALSE(run_files::Holds("C:\\big.bin", reinterpret_cast<const unsigned char*>(other.data()), size, nullptr))
                << "differs at " << at;
        }
        EXPECT_FALSE(run_files::Holds("C:\\big.bin", data, size + 1, nullptr));
    }
    // An empty payload's bytes may come as nothing at all (the packer's reader of a patch gives none).
    fake::FileSystem::Get().AddFile("C:\\empty.bin", "");
    EXPECT_TRUE(run_files::Holds("C:\\empty.bin", nullptr, 0, nullptr));
}
