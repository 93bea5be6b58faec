// The install locator over the in-memory shell, registry and file system: where it looks, in
// which order, what it reports, and that it gives back the registry keys it opens.
#include "lib/Tqmfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "TestSupport.h"
#include "rtl/Exceptions.h"
#include "rtl/fake/FakeFiles.h"
#include "rtl/fake/FakeRegistry.h"
#include "rtl/fake/FakeShell.h"

namespace {

// P1 is the per-user Programs folder and P2 the all-users one. The search looks for kLink below
// each.
const std::string kP1 = "C:\\Users\\Player\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
const std::string kP2 = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
const std::string kLink = "Vendor\\Game\\Game.lnk";
const std::string kTarget = "C:\\Games\\Game\\game.exe";
const std::string kShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const std::string kUserShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const std::string kUntouched = "untouched";
// Sentinel for diagnostics; each test expects a specific value, so the call must write it even on
// failure.
constexpr std::uint32_t kUnset = 0xDEADBEEF;

// FindProgramShortcut where it must report no error.
bool Find(TqmFile& locator, const std::string& link, std::string& found, std::uint32_t& diagnostics) {
    // The error is left empty when the search meets no failure that ends it.
    std::optional<Exception> error;
    const bool result = locator.FindProgramShortcut(link, found, diagnostics, error);
    // gtest evaluates a streamed message only when the expectation fails, so Message() is reached
    // only when an error is present.
    EXPECT_FALSE(error) << link << ": " << error->Message();
    return result;
}

class TqmFileTest : public testing::Test {
protected:
    // The fakes are singletons, reset so that folders, files and keys from one test do not reach
    // the next.
    void SetUp() override {
        shell.Reset();
        files.Reset();
        reg.Reset();
    }
    // Each registry key the locator opened must have been closed, including after an error.
    void TearDown() override { EXPECT_EQ(reg.OpenKeys(), 0); }

    // Writes the fake shell's shortcut bytes pointing at target, which ResolveShortcut can read
    // back.
    void AddShortcut(const std::string& path, const std::string& target = kTarget) {
        files.AddFile(path, fake::Shell::ShortcutFile(target));
    }

    fake::Shell& shell = fake::Shell::Get();
    fake::FileSystem& files = fake::FileSystem::Get();
    fake::Registry& reg = fake::Registry::Get();
    TqmFile locator;
};

// Where one step of the search gets its folder from.
enum class Source { Shell, Virtual, Registry, Nowhere };  // Virtual: the shell names it, with no path

// Where P1 and P2 come from, which of them holds the link, and the result, found path and
// diagnostic bits expected.
struct FindCase {
    const char* what;
    Source user, common;
    bool inUser, inCommon;
    bool result;
    std::string found;  // expected foundPath; kUntouched on failure
    std::uint32_t diagnostics;
    friend void PrintTo(const FindCase& c, std::ostream* os) { *os << c.what; }
};

const std::string p1Link = kP1 + "\\" + kLink, p2Link = kP2 + "\\" + kLink;
// Reading the rows: 0x001 is P1 not given by the shell, and 0x002 is P1 not in the registry
// either. 0x004 and 0x008 are the same for P2. 0x100 is the link not in P1, and 0x200 not in P2.
// For example, "both from the registry" gives 0x001, 0x004 and 0x100, which makes 0x105. A match
// in P1 stops the search before P2.
const FindCase kFindCases[] = {
    {"in P1", Source::Shell, Source::Shell, true, false, true, p1Link, 0x000},
    {"only in P2", Source::Shell, Source::Shell, false, true, true, p2Link, 0x100},
    {"in both", Source::Shell, Source::Shell, true, true, true, p1Link, 0x000},
    {"in neither", Source::Shell, Source::Shell, false, false, false, kUntouched, 0x300},
    {"P1 from the registry", Source::Registry, Source::Shell, true, false, true, p1Link, 0x001},
    {"no P1 at all, in P2", Source::Nowhere, Source::Shell, false, true, true, p2Link, 0x003},
    {"P1 virtual, in P2", Source::Virtual, Source::Shell, false, true, true, p2Link, 0x003},
    {"P2 from the registry", Source::Nowhere, Source::Registry, false, true, true, p2Link, 0x007},
    {"both from the registry", Source::Registry, Source::Registry, false, true, true, p2Link, 0x105},
    {"no P2, not in P1", Source::Shell, Source::Nowhere, false, false, false, kUntouched, 0x10C},
    {"every source fails", Source::Nowhere, Source::Nowhere, false, false, false, kUntouched, 0x00F},
    {"both virtual", Source::Virtual, Source::Virtual, false, false, false, kUntouched, 0x00F},
};

class FindProgramShortcutTest : public TqmFileTest, public testing::WithParamInterface<FindCase> {};

TEST_P(FindProgramShortcutTest, LooksInTheUserFolderThenInTheCommonOne) {
    const FindCase& c = GetParam();
    // Shell gives a path for the CSIDL, and Virtual a name with no path. Registry writes the value
    // under the Shell Folders key, and Nowhere sets nothing, so that step has to fail.
    auto place = [&](Source source, int csidl, const std::string& folder, TRootKey root, const std::string& key,
                     const std::string& value) {
        if (source == Source::Shell) shell.SetFolder(csidl, folder);
        if (source == Source::Virtual) shell.SetFolderWithoutPath(csidl);
        if (source == Source::Registry) reg.SetString(root, key, value, folder);
    };
    place(c.user, os::kCsidlPrograms, kP1, kHKeyCurrentUser, kShellFolders, "Programs");
    place(c.common, os::kCsidlCommonPrograms, kP2, kHKeyLocalMachine, kShellFolders, "Common Programs");
    // Both folders exist in every row, so any failure comes from the source, not from a missing
    // folder.
    files.AddDirectory(kP1);
    files.AddDirectory(kP2);
    if (c.inUser) AddShortcut(kP1 + "\\" + kLink);
    if (c.inCommon) AddShortcut(kP2 + "\\" + kLink);

    std::string found = kUntouched;
    std::uint32_t diagnostics = kUnset;
    EXPECT_EQ(Find(locator, kLink, found, diagnostics), c.result);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(diagnostics, c.diagnostics);
    if (c.user == Source::Shell && c.inUser) {
        // Once P1 holds the link, P2 is never requested from the shell.
        EXPECT_EQ(shell.FolderRequests(), std::vector<int>{os::kCsidlPrograms});  // P2 is not asked for
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FindProgramShortcutTest, testing::ValuesIn(kFindCases), NameByWhat());

struct JoinCase {
    const char* what;
    std::string folder;
    std::string expected;
    friend void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.what; }
};

// The shortcut exists only at the expected path, so finding it proves the join. A folder ending in
// kSo needs an added backslash, because its final 0x5C is a trail byte.
const JoinCase kJoinCases[] = {
    {"plain folder", "C:\\Start\\Programs", "C:\\Start\\Programs\\" + kLink},
    {"with a backslash", "C:\\Start\\Programs\\", "C:\\Start\\Programs\\" + kLink},  // none added
    {"ending in a trail byte 5C", "C:\\Start\\" + kSo,
     "C:\\Start\\" + kSo + "\\" + kLink},  // the 0x5C of ソ is no delimiter
};

class JoinTest : public TqmFileTest, public testing::WithParamInterface<JoinCase> {};

TEST_P(JoinTest, JoinsWithOneBackslashOfItsOwn) {
    const JoinCase& c = GetParam();
    // Needed for kSo's 0x5C to be read as a trail byte.
    ScopedLeadBytes cp932(Cp932LeadBytes());
    shell.SetFolder(os::kCsidlPrograms, c.folder);
    AddShortcut(c.expected);
    std::string found;
    std::uint32_t diagnostics = kUnset;
    EXPECT_TRUE(Find(locator, kLink, found, diagnostics));
    EXPECT_EQ(found, c.expected);
    EXPECT_EQ(diagnostics, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, JoinTest, testing::ValuesIn(kJoinCases), NameByWhat());

TEST_F(TqmFileTest, ExpandsARegistryFolderBeforeTheJoin) {
    shell.SetVariable("USERPROFILE", "C:\\Users\\Player");
    // The value says %UserProfile% while the variable is set as USERPROFILE, and the expected path
    // shows it still expands. The diagnostics give 0x001 because the shell names no folder.
    reg.SetString(kHKeyCurrentUser, kShellFolders, "Programs", "%UserProfile%\\Start Menu\\Programs", kRegExpandSz);
    AddShortcut("C:\\Users\\Player\\Start Menu\\Programs\\" + kLink);
    std::string found;
    std::uint32_t diagnostics = kUnset;
    EXPECT_TRUE(Find(locator, kLink, found, diagnostics));
    EXPECT_EQ(found, "C:\\Users\\Player\\Start Menu\\Programs\\" + kLink);
    EXPECT_EQ(diagnostics, 0x001u);
}

TEST_F(TqmFileTest, AllUsersFallbackReadsTheAllUsersValue) {
    // The per-user value of the other key must not stand in for the all-users folder.
    reg.SetString(kHKeyCurrentUser, kUserShellFolders, "Programs", kP1, kRegExpandSz);
    reg.SetString(kHKeyLocalMachine, kShellFolders, "Common Programs", kP2);
    AddShortcut(kP1 + "\\" + kLink);
    AddShortcut(kP2 + "\\" + kLink);
    std::string found;
    std::uint32_t diagnostics = kUnset;
    // Gives 0x007: P1 is found neither by the shell nor under Shell Folders, and P2 comes from the
    // registry. So the shortcut under kP1 is never searched, despite the User Shell Folders value.
    EXPECT_TRUE(Find(locator, kLink, found, diagnostics));
    EXPECT_EQ(found, kP2 + "\\" + kLink);
    EXPECT_EQ(diagnostics, 0x007u);
}

struct OddLinkCase {
    const char* what;
    std::string link;
    bool result;
    std::string found;
    std::uint32_t diagnostics;
    friend void PrintTo(const OddLinkCase& c, std::ostream* os) { *os << c.what; }
};

// The link is joined as given. Empty or "\\" leaves just the folder, which is no file. A leading
// backslash is not doubled, so "\\"+kLink finds P1's shortcut.
const OddLinkCase kOddLinkCases[] = {
    {"empty", "", false, kUntouched, 0x300},  // no range error, and the bare folder is no shortcut
    {"a backslash", "\\", false, kUntouched, 0x300},
    {"rooted", "\\" + kLink, true, kP1 + "\\" + kLink, 0x000},
    {"a folder", "Vendor", false, kUntouched, 0x300},  // a directory is not a file
};

class OddLinkPathTest : public TqmFileTest, public testing::WithParamInterface<OddLinkCase> {};

TEST_P(OddLinkPathTest, IsLookedForLikeAnyOther) {
    const OddLinkCase& c = GetParam();
    shell.SetFolder(os::kCsidlPrograms, kP1);
    shell.SetFolder(os::kCsidlCommonPrograms, kP2);
    AddShortcut(kP1 + "\\" + kLink);
    // A Vendor directory in P2 only, so the "a folder" row reaches a real directory that must not
    // count as a shortcut.
    files.AddDirectory(kP2 + "\\Vendor");
    std::string found = kUntouched;
    std::uint32_t diagnostics = kUnset;
    EXPECT_EQ(Find(locator, c.link, found, diagnostics), c.result);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(diagnostics, c.diagnostics);
}

INSTANTIATE_TEST_SUITE_P(Cases, OddLinkPathTest, testing::ValuesIn(kOddLinkCases), NameByWhat());

TEST_F(TqmFileTest, AnEmptyRegistryFolderDoesNotSearchTheDriveRoot) {
    // The keys exist but hold no value: the read succeeds with the empty text.
    reg.AddKey(kHKeyCurrentUser, kShellFolders);
    reg.AddKey(kHKeyLocalMachine, kShellFolders);
    AddShortcut("C:\\" + kLink);
    files.SetCurrentDirectory("C:\\");
    std::string found = kUntouched;
    std::uint32_t diagnostics = kUnset;
    // Empty values count as failures (0x00F), so a relative empty folder never becomes the current
    // directory C:\, where the link exists.
    EXPECT_FALSE(Find(locator, kLink, found, diagnostics));
    EXPECT_EQ(found, kUntouched);
    EXPECT_EQ(diagnostics, 0x00Fu);
}

TEST_F(TqmFileTest, ARegistryErrorEndsTheSearchWithTheBitsSetSoFar) {
    // A DWORD where a string is read raises InvalidDataType. The search stops after the shell bit
    // 0x001, and P2's shortcut is never reached.
    reg.SetDword(kHKeyCurrentUser, kShellFolders, "Programs", 1);
    shell.SetFolder(os::kCsidlCommonPrograms, kP2);
    AddShortcut(kP2 + "\\" + kLink);
    std::string found = kUntouched;
    std::uint32_t diagnostics = kUnset;
    std::optional<Exception> error;
    EXPECT_FALSE(locator.FindProgramShortcut(kLink, found, diagnostics, error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Message(), ERegistryException::InvalidDataType("Programs").Message());
    EXPECT_EQ(found, kUntouched);
    EXPECT_EQ(diagnostics, 0x001u);
}

TEST_F(TqmFileTest, GetSpecialFolderGivesOnlyAFileSystemPath) {
    shell.SetFolder(os::kCsidlPrograms, kP1);
    shell.SetFolderWithoutPath(os::kCsidlCommonPrograms);
    std::string path;
    EXPECT_TRUE(locator.GetSpecialFolder(os::kCsidlPrograms, path));
    EXPECT_EQ(path, kP1);
    // A shell folder that has no file-system path, or a CSIDL the fake does not name, returns
    // false and leaves the output alone.
    for (int csidl : {os::kCsidlCommonPrograms, 0x1A /* not named at all */}) {
        std::string absent = kUntouched;
        EXPECT_FALSE(locator.GetSpecialFolder(csidl, absent));
        EXPECT_EQ(absent, kUntouched);
    }
}

TEST_F(TqmFileTest, ExpandEnvironmentGivesTheWholeExpansion) {
    // 300 bytes, so the expected result shows the whole expansion is given back rather than a cut
    // one.
    const std::string longValue(300, 'x');
    shell.SetVariable("LONG", longValue);
    shell.SetVariable("SHORT", "C:\\s");
    std::string path = "%SHORT%\\%LONG%\\end";
    ASSERT_TRUE(locator.ExpandEnvironment(path));
    EXPECT_EQ(path, "C:\\s\\" + longValue + "\\end");

    std::string unknown = "%SHORT%\\%UNKNOWN%";
    ASSERT_TRUE(locator.ExpandEnvironment(unknown));
    // An unknown variable stays as written, while the known one still expands.
    EXPECT_EQ(unknown, "C:\\s\\%UNKNOWN%");

    // When expansion fails, the call returns false and the input is left unchanged.
    shell.expandFails = true;
    std::string unchanged = "%SHORT%";
    EXPECT_FALSE(locator.ExpandEnvironment(unchanged));
    EXPECT_EQ(unchanged, "%SHORT%");
}

// One shortcut file that must fail to resolve; empty text means no file is created.
struct ResolveCase {
    const char* what;
    std::string file;  // the shortcut file's bytes; empty: no file
    friend void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.what; }
};

const ResolveCase kResolveFailures[] = {
    {"no such file", ""},
    {"not a shortcut", "plain text"},
    {"an Internet shortcut", "[InternetShortcut]\r\nURL=steam://rungameid/400\r\n"},
    {"no file-system target", fake::Shell::ShortcutFile("")},
};

class ResolveShortcutTest : public TqmFileTest, public testing::WithParamInterface<ResolveCase> {};

TEST_P(ResolveShortcutTest, FailureLeavesTheOutputsUntouched) {
    const ResolveCase& c = GetParam();
    const std::string path = "C:\\Start\\Game.lnk";
    if (!c.file.empty()) files.AddFile(path, c.file);
    char target[os::kMaxPath];
    // Both outputs are filled with a known byte so that any write, even a partial one, shows in
    // the checks below.
    std::memset(target, 'T', sizeof target);
    os::FindData data;
    std::memset(&data, 0x5A, sizeof data);
    EXPECT_FALSE(locator.ResolveShortcut(path.c_str(), target, data));
    EXPECT_EQ(std::string(target, sizeof target), std::string(sizeof target, 'T'));
    const auto* bytes = reinterpret_cast<const unsigned char*>(&data);
    EXPECT_EQ(std::count(bytes, bytes + sizeof data, 0x5A), static_cast<long>(sizeof data));
}

INSTANTIATE_TEST_SUITE_P(Cases, ResolveShortcutTest, testing::ValuesIn(kResolveFailures), NameByWhat());

TEST_F(TqmFileTest, ResolveShortcutGivesTheTargetAndItsFindData) {
    // The shortcut's own path contains kSo's trail byte 0x5C.
    const std::string path = "C:\\Start\\" + kSo + "\\Game.lnk";
    AddShortcut(path);
    char target[os::kMaxPath];
    std::memset(target, 'T', sizeof target);
    os::FindData data{};
    ASSERT_TRUE(locator.ResolveShortcut(path.c_str(), target, data));
    EXPECT_EQ(std::string(target), kTarget);
    // The find data carries only the target's file name, without its folder.
    EXPECT_STREQ(data.fileName, "game.exe");
}

}  // namespace
