// The runtime's atomic writer on real Linux files (the posix backend, as the Linux packer has it):
// what a crash leaves is removed, what another writer holds is not, and a failure leaves the
// target as it was.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MiniPe.h"
#include "rtl/AtomicWriter.h"

namespace {

namespace fs = std::filesystem;

std::string FileText(const std::string& path) {
    const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> Names(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool WriteWhole(const std::string& target, const std::string& bytes, bool program = false) {
    AtomicWriter file;
    return file.Create(target, program) && file.Write(bytes.data(), bytes.size()) && file.Flush() && file.Commit();
}

mode_t Mode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(AtomicWriterOnDisk, ReplacesTheTargetAndLeavesNothingElse) {
    TempDir dir;
    const std::string target = dir / "out.exe";
    ASSERT_TRUE(WriteWhole(target, "new"));
    ASSERT_TRUE(WriteWhole(target, "newer"));
    EXPECT_EQ(FileText(target), "newer");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"out.exe"});
}

// Only the target's own temporary names go, and only those that no writer holds: Linux compares
// names byte for byte, so another letter case is somebody else's file.
TEST(AtomicWriterOnDisk, RemovesWhatACrashLeftAndNothingElse) {
    TempDir dir;
    const std::string target = dir / "out.exe";
    for (const char* name : {"out.exe.vpnew0", "out.exe.vpnew12"}) WriteFileBytes(dir / name, "half-written");
    const std::vector<std::string> others = {"out.exe.VPNEW7", "out.exe.vpnew", "out.exe.vpnewx", "out.exe.vpnew0.bak",
                                             "other.exe.vpnew0"};
    for (const std::string& name : others) WriteFileBytes(dir / name, "somebody else's");

    ASSERT_TRUE(WriteWhole(target, "new"));
    std::vector<std::string> expected = others;
    expected.push_back("out.exe");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(dir), expected);
}

// A writer that dies before its commit (the lock goes with the process) leaves its temporary
// file; the next write of the target takes it away.
TEST(AtomicWriterOnDisk, AWriterThatDiedLeavesALeftoverTheNextWriteRemoves) {
    TempDir dir;
    const std::string target = dir / "out.exe";
    WriteFileBytes(target, "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        AtomicWriter file;
        const bool written = file.Create(target) && file.Write("half", 4);
        ::_exit(written ? 0 : 1);  // no commit, no clean-up: as a crash
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"out.exe", "out.exe.vpnew0"}));
    EXPECT_EQ(FileText(target), "old");

    ASSERT_TRUE(WriteWhole(target, "new"));
    EXPECT_EQ(Names(dir), std::vector<std::string>{"out.exe"});
    EXPECT_EQ(FileText(target), "new");
}

TEST(AtomicWriterOnDisk, ATemporaryFileThatAnotherWriterHoldsStays) {
    TempDir dir;
    const std::string target = dir / "out.exe";
    AtomicWriter first;
    ASSERT_TRUE(first.Create(target));
    ASSERT_TRUE(first.Write("first", 5));

    ASSERT_TRUE(WriteWhole(target, "second"));
    EXPECT_EQ(FileText(target), "second");
    EXPECT_EQ(first.TemporaryName(), target + ".vpnew0");
    ASSERT_TRUE(first.Flush());
    ASSERT_TRUE(first.Commit());
    EXPECT_EQ(FileText(target), "first");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"out.exe"});
}

TEST(AtomicWriterOnDisk, FailuresLeaveTheTargetAsItWas) {
    TempDir dir;
    // No folder for the temporary file: nothing is made.
    AtomicWriter nowhere;
    EXPECT_FALSE(nowhere.Create(dir / "missing/out.exe"));
    EXPECT_EQ(nowhere.TemporaryName(), dir / "missing/out.exe.vpnew0");

    // A folder of the target's name, or a file that nobody may write, is not replaced, and no
    // temporary file is made for it: the writer's own rule, whatever the process may do.
    fs::create_directory(dir / "out.exe");
    WriteFileBytes(dir / "out.exe/inside", "kept");
    WriteFileBytes(dir / "locked.exe", "old");
    fs::permissions(dir / "locked.exe", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::pair<const char*, WriteObstacle> refused[] = {{"out.exe", WriteObstacle::kFolder},
                                                             {"locked.exe", WriteObstacle::kReadOnly}};
    for (const auto& [name, obstacle] : refused) {
        AtomicWriter file;
        EXPECT_FALSE(file.Create(dir / name));
        EXPECT_EQ(file.Obstacle(), obstacle);
    }
    EXPECT_EQ(FileText(dir / "out.exe/inside"), "kept");
    EXPECT_EQ(FileText(dir / "locked.exe"), "old");
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"locked.exe", "out.exe"}));
    fs::remove(dir / "locked.exe");

    // A writer that gives up removes its temporary file.
    {
        AtomicWriter file;
        ASSERT_TRUE(file.Create(dir / "abandoned.exe"));
    }
    EXPECT_EQ(Names(dir), std::vector<std::string>{"out.exe"});
}

// A replaced file keeps its mode; a new program may be run, a new file of data not.
TEST(AtomicWriterOnDisk, ModesOfNewAndReplacedFiles) {
    TempDir dir;
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(WriteWhole(dir / "program.exe", "MZ", true));
    ASSERT_TRUE(WriteWhole(dir / "data.d", "x"));
    WriteFileBytes(dir / "kept.exe", "old");
    ASSERT_EQ(::chmod((dir / "kept.exe").c_str(), 0750), 0);
    ASSERT_TRUE(WriteWhole(dir / "kept.exe", "new", true));
    ::umask(mask);
    EXPECT_EQ(Mode(dir / "program.exe"), 0755u);
    EXPECT_EQ(Mode(dir / "data.d"), 0644u);
    EXPECT_EQ(Mode(dir / "kept.exe"), 0750u);
}

}  // namespace
