// Streams, the string list and writing a stream to a file.
#include "rtl/Classes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "rtl/Exceptions.h"
#include "rtl/fake/FakeFiles.h"
#include "tests/support/ThrownMessage.h"

namespace {

// Folds SaveToFile's optional error into a message, so success ("(no error)") and each failure are
// checked with one EXPECT_EQ.
std::string ErrorOf(const std::optional<Exception>& error) { return error ? error->Message() : "(no error)"; }

// Each call loads into a fresh list from position 0 of a new stream.
std::vector<std::string> LinesOf(const std::string& text) {
    TBytesStream stream(text);
    TStringList list;
    list.LoadFromStream(stream);
    return list.Items();
}

using Lines = std::vector<std::string>;

// As the cases show, CR LF, a lone LF and a lone CR each end a line, and "\r\r" or "\n\r" leave an
// empty line between. A final terminator adds no empty line, and empty text gives no lines. A NUL
// byte ends the text, so the "*Caption" after it is never read. Tabs and blanks are kept.
TEST(StringList, LineRules) {
    const struct {
        std::string text;
        Lines lines;
    } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\rb", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}},
        {"\r\n", {""}},
        {"", {}},
        {"a\r\n\r\n", {"a", ""}},
        {std::string("a\r\n\0*Caption\r\nx", 15), {"a"}},
        {std::string("a\0b", 3), {"a"}},
        {"\tindented \r\n", {"\tindented "}},
        {"\xEF\xBB\xBFx", {"\xEF\xBB\xBFx"}},  // no byte-order mark is recognised
    };
    for (const auto& c : cases) EXPECT_EQ(LinesOf(c.text), c.lines);
}

// Position 6 is just past "skip\r\n", so only "keep" is read, and loading replaces the "old" item
// rather than appending to it.
TEST(StringList, LoadsFromTheStreamPosition) {
    TBytesStream stream("skip\r\nkeep\r\n");
    stream.SetPosition(6);
    TStringList list;
    list.Add("old");
    list.LoadFromStream(stream);
    EXPECT_EQ(list.Items(), Lines{"keep"});
}

TEST(StringList, EditingKeepsOrderAndChecksIndexes) {
    TStringList list;
    list.Add("a");
    list.Add("");
    list.Add("a");
    list.Delete(0);
    EXPECT_EQ(list.Items(), (Lines{"", "a"}));
    TStringList other;
    other.Add("x");
    other.AddStrings(list);
    // Appending a list to itself takes the three items it held at the call, giving six rather than
    // looping.
    other.AddStrings(other);
    EXPECT_EQ(other.Items(), (Lines{"x", "", "a", "x", "", "a"}));
    {
        // While this guard exists, the range error that would end the installer arrives as an
        // Exception whose message can be compared. Index 2 of a two-item list and index -1 are
        // both out of range, and the count stays 2 afterwards.
        const FatalErrorsThrow fatalErrorsThrow;  // an index outside the list ends the installer
        const std::string rangeError = ERangeError().Message();
        EXPECT_EQ(ThrownMessage<Exception>([&] { list.Strings(2); }), rangeError);
        EXPECT_EQ(ThrownMessage<Exception>([&] { list.Delete(-1); }), rangeError);
        EXPECT_EQ(list.Count(), 2);
    }
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

class SaveToFileTest : public ::testing::Test {
protected:
    // Each test starts from a reset fake file system holding the game folder and an old target
    // file.
    void SetUp() override {
        fs().Reset();
        fs().AddDirectory("C:\\Games\\Sorvane");
        fs().AddFile("C:\\Games\\Sorvane\\sov_patch.xp3", "old bytes of the game");
    }
    static fake::FileSystem& fs() { return fake::FileSystem::Get(); }
    // 10000 bytes, a NUL and "end" make 10004 bytes, so a write that stopped at the NUL would
    // show.
    static std::string Payload() { return std::string(10000, 'p') + std::string(1, '\0') + "end"; }
    static const char* Target() { return "C:\\Games\\Sorvane\\sov_patch.xp3"; }
    // Files lists upper-cased keys. Finding only the target, unchanged, with no open handles means
    // whatever the failed save made beside it is gone.
    void ExpectOldFileAlone() {
        EXPECT_EQ(fs().Read(Target()), "old bytes of the game");
        EXPECT_EQ(fs().Files(), std::vector<std::string>{"C:\\GAMES\\SORVANE\\SOV_PATCH.XP3"});
        EXPECT_EQ(fs().OpenHandles(), 0);
    }
};

TEST_F(SaveToFileTest, ReplacesAnExistingFileWhole) {
    TBytesStream stream(Payload());
    EXPECT_EQ(ErrorOf(stream.SaveToFile(Target())), "(no error)");
    EXPECT_EQ(fs().Read(Target()), Payload());
    EXPECT_EQ(fs().Files().size(), 1u);
    // A single write call for all 10004 bytes.
    EXPECT_EQ(fs().WriteCalls(), 1);  // one write of the whole payload
}

TEST_F(SaveToFileTest, WritesNewAndEmptyFiles) {
    TBytesStream empty("");
    EXPECT_EQ(ErrorOf(empty.SaveToFile(Target())), "(no error)");
    EXPECT_EQ(fs().Read(Target()), "");
    TBytesStream stream("x");
    EXPECT_EQ(ErrorOf(stream.SaveToFile("C:\\Games\\Sorvane\\new.dat")), "(no error)");
    // The read uses a different letter case because the fake looks up names without regard to
    // case.
    EXPECT_EQ(fs().Read("c:\\games\\sorvane\\NEW.DAT"), "x");
}

TEST_F(SaveToFileTest, ShortWritesAreContinued) {
    // Each write call now takes at most 999 bytes, so the 10004 bytes need 11 calls, and a writer
    // that stopped at the first short count would leave a truncated file.
    fs().SetMaxWriteChunk(999);
    TBytesStream stream(Payload());
    EXPECT_EQ(ErrorOf(stream.SaveToFile(Target())), "(no error)");
    EXPECT_EQ(fs().Read(Target()), Payload());
}

TEST_F(SaveToFileTest, AWriteThatBreaksOffHalfwayLeavesTheOldFile) {
    // The write fails after 5000 of the 10004 bytes. The old contents must survive that.
    fs().FailWritesAfter(5000);
    TBytesStream stream(Payload());
    EXPECT_EQ(ErrorOf(stream.SaveToFile(Target())), EWriteError().Message());
    ExpectOldFileAlone();
}

TEST_F(SaveToFileTest, AFullDiskLeavesTheOldFile) {
    // 100 bytes free is less than the 10004-byte payload.
    fs().SetFreeSpace(100);
    TBytesStream stream(Payload());
    EXPECT_EQ(ErrorOf(stream.SaveToFile(Target())), EWriteError().Message());
    ExpectOldFileAlone();
}

TEST_F(SaveToFileTest, RefusedTargetsLeaveEverythingAsItWas) {
    TBytesStream stream(Payload());
    // A missing subdirectory is not created.
    const char* const inMissingFolder = "C:\\Games\\Sorvane\\data\\x.dat";
    EXPECT_EQ(ErrorOf(stream.SaveToFile(inMissingFolder)), EFCreateError(inMissingFolder).Message());
    ExpectOldFileAlone();
    // A read-only file is not replaced.
    fs().AddFile(Target(), "old bytes of the game", true);
    EXPECT_EQ(ErrorOf(stream.SaveToFile(Target())), EFCreateError(Target()).Message());
    ExpectOldFileAlone();
}

TEST_F(SaveToFileTest, ALockedTargetIsAFailureAndTheTemporaryFileGoes) {
    fs().Lock(Target());
    TBytesStream stream(Payload());
    EXPECT_EQ(ErrorOf(stream.SaveToFile(Target())), EFCreateError(Target()).Message());
    ExpectOldFileAlone();
}

TEST_F(SaveToFileTest, ADirectoryOfTheNameIsNotReplaced) {
    TBytesStream stream(Payload());
    EXPECT_EQ(ErrorOf(stream.SaveToFile("C:\\Games")), EFCreateError("C:\\Games").Message());
}

TEST_F(SaveToFileTest, LargePayloadsGoStraightFromTheStreamInPieces) {
    // 3 << 20 is 3145728 bytes, exactly 48 pieces of 64 KiB, plus the 4-byte "tail". That gives 49
    // writes, and the callback reports each piece's size: 48 times 65536, then 4.
    const std::string payload = std::string(3u << 20, 'q') + "tail";
    TBytesStream stream(payload);
    std::vector<std::size_t> reported;
    EXPECT_EQ(ErrorOf(stream.SaveToFile(Target(), [&](std::size_t written) { reported.push_back(written); })),
              "(no error)");
    EXPECT_EQ(fs().Read(Target()), payload);
    // Every write takes the next bytes of the stream's own memory: no copy in between.
    const auto* next = stream.Memory();
    // Each write must start where the previous one ended inside stream.Memory() and take at most
    // 64 KiB.
    for (const auto& call : fs().Writes()) {
        EXPECT_EQ(call.data, next);
        EXPECT_LE(call.count, std::size_t{64} << 10);
        next += call.count;
    }
    EXPECT_EQ(next, stream.Memory() + payload.size());
    std::vector<std::size_t> pieces(48, std::size_t{64} << 10);
    pieces.push_back(4);
    EXPECT_EQ(reported, pieces);
}

// The cases show which leftovers are removed: the target's name, ".vpnew" and digits, in any case.
// A bare ".vpnew", letters after it, a further suffix or another file's name keep the file.
TEST_F(SaveToFileTest, WhatAnEarlierCrashLeftBesideTheTargetIsRemoved) {
    const std::string target = Target();
    // Leftovers of this target, in any letter case and with any number ...
    for (const char* name : {".vpnew0", ".VPNEW7", ".vpnew12"}) fs().AddFile(target + name, "half-written");
    // ... and names that only look alike, which are somebody else's.
    const std::vector<std::string> others = {target + ".vpnew", target + ".vpnewx", target + ".vpnew0.bak",
                                             "C:\\Games\\Sorvane\\other.xp3.vpnew0"};
    for (const std::string& name : others) fs().AddFile(name, "kept");
    TBytesStream stream(Payload());
    EXPECT_EQ(ErrorOf(stream.SaveToFile(Target())), "(no error)");
    EXPECT_EQ(fs().Read(Target()), Payload());
    std::vector<std::string> expected = {"C:\\GAMES\\SORVANE\\SOV_PATCH.XP3"};
    // Key gives the fake's upper-cased form of each kept name, and the list is sorted to match the
    // order Files returns.
    for (const std::string& name : others) expected.push_back(fs().Key(name));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(fs().Files(), expected);
}

TEST_F(SaveToFileTest, LeftoversNeverPileUpIntoAFailure) {
    // 150 stale temporaries beside the target must all be cleared, and the save must still
    // succeed.
    for (int i = 0; i < 150; ++i) fs().AddFile(std::string(Target()) + ".vpnew" + std::to_string(i), "left");
    TBytesStream stream(Payload());
    EXPECT_EQ(ErrorOf(stream.SaveToFile(Target())), "(no error)");
    EXPECT_EQ(fs().Read(Target()), Payload());
    EXPECT_EQ(fs().Files(), std::vector<std::string>{"C:\\GAMES\\SORVANE\\SOV_PATCH.XP3"});
}

TEST_F(SaveToFileTest, ATemporaryNameThatIsStillHeldIsPassedOver) {
    // A locked ".vpnew0" can be neither removed nor reused, so the save uses another name. The
    // held file stays as it was, which makes two files.
    const std::string held = std::string(Target()) + ".vpnew0";
    fs().AddFile(held, "another writer's");
    fs().Lock(held);
    TBytesStream stream(Payload());
    EXPECT_EQ(ErrorOf(stream.SaveToFile(Target())), "(no error)");
    EXPECT_EQ(fs().Read(Target()), Payload());
    EXPECT_EQ(fs().Read(held), "another writer's");
    EXPECT_EQ(fs().Files().size(), 2u);
}

TEST_F(SaveToFileTest, NoLookForLeftoversWhenThereAreNone) {
    TBytesStream stream(Payload());
    EXPECT_EQ(ErrorOf(stream.SaveToFile(Target())), "(no error)");
    // A folder with no leftovers must not be listed at all.
    EXPECT_EQ(fs().Listings(), 0);
}

TEST_F(SaveToFileTest, RelativeNamesLandInTheCurrentDirectory) {
    // A name with no drive or folder is resolved against the fake's current directory.
    fs().SetCurrentDirectory("C:\\Games\\Sorvane");
    TBytesStream stream("abc");
    EXPECT_EQ(ErrorOf(stream.SaveToFile("rel.dat")), "(no error)");
    EXPECT_EQ(fs().Read("C:\\Games\\Sorvane\\rel.dat"), "abc");
}

}  // namespace
