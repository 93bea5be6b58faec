// Finding a Steam game's folder by app id on the in-memory machine: Steam's root from the
// registry or, under Wine, from the Linux home folder; its libraries; the game's manifest.
#include "lib/SteamLocator.h"

#include <gtest/gtest.h>

#include <functional>

#include "TestSupport.h"
#include "rtl/Registry.h"
#include "rtl/fake/FakeFiles.h"
#include "rtl/fake/FakeRegistry.h"
#include "rtl/fake/FakeShell.h"

namespace {

// Sentinel for the output folder; kUntouched as an expected folder means the lookup must return
// false.
const std::string kUntouched = "untouched";
// Steam's own folder. Library lists and installs are placed under it, and several cases name it in
// other letter cases or slash styles.
const std::string kRoot = "C:\\Program Files (x86)\\Steam";
const std::string kSecond = "D:\\SteamLibrary";
// The Linux home as Wine shows it on its Z: drive. SetUp gives it in WINEHOMEDIR, and the roots
// used under Wine are built beneath it.
const std::string kHome = "Z:\\home\\deck";

// Builds an appmanifest text with both values written raw, so any backslash escapes in installDir
// are read by the parser.
std::string Manifest(const std::string& appId, const std::string& installDir) {
    return "\"AppState\"\n{\n\t\"appid\"\t\t\"" + appId + "\"\n\t\"installdir\"\t\t\"" + installDir + "\"\n}\n";
}

// A libraryfolders.vdf of the newer format listing these folders (as Steam escapes them).
std::string NewLibraries(const std::vector<std::string>& folders) {
    // The newer-format list, numbering blocks from "0", with each backslash doubled as Steam
    // writes it. For example, D:\SteamLibrary is written D:\\SteamLibrary.
    std::string text = "\"libraryfolders\"\n{\n";
    for (std::size_t i = 0; i < folders.size(); ++i) {
        std::string escaped;
        for (char c : folders[i]) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        text += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t\"" + escaped + "\"\n\t}\n";
    }
    return text + "}\n";
}

// The older format with one library under "1", beside ContentStatsID, which is not a numbered
// entry and must be skipped.
std::string OldLibraries(const std::string& folder) {
    std::string escaped;
    for (char c : folder) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return "\"LibraryFolders\"\n{\n\t\"ContentStatsID\"\t\t\"1\"\n\t\"1\"\t\t\"" + escaped + "\"\n}\n";
}

class SteamLocatorTest : public testing::Test {
public:
    // The fakes are singletons reached through Get, so they are reset here to keep one test's
    // machine from leaking into the next. WINEHOMEDIR is set in every test; the "no Linux home on
    // Windows" case shows it is used only when underWine is set.
    void SetUp() override {
        files.Reset();
        reg.Reset();
        shell.Reset();
        shell.SetVariable("WINEHOMEDIR", "\\??\\" + kHome);
    }
    // Each registry key the locator opened must have been closed by the end of the test.
    void TearDown() override { EXPECT_EQ(reg.OpenKeys(), 0); }

    // Steam's root as the per-user value names it (forward slashes, lower case, as Steam writes).
    void SteamPath(const std::string& value) {
        reg.SetString(kHKeyCurrentUser, "Software\\Valve\\Steam", "SteamPath", value);
    }
    // A game installed in a library, its manifest beside the common folder.
    void Install(const std::string& library, const std::string& appId, const std::string& dir,
                 const std::string& ansiDir) {
        // The manifest names the folder as dir, while the folder on disk is created as ansiDir.
        // The two differ when the name must be converted, as in the Japanese case.
        files.AddFile(library + "\\steamapps\\appmanifest_" + appId + ".acf", Manifest(appId, dir));
        files.AddDirectory(library + "\\steamapps\\common\\" + ansiDir);
    }
    void Libraries(const std::string& root, const std::string& vdf) {
        files.AddFile(root + "\\steamapps\\libraryfolders.vdf", vdf);
    }

    // References to the process-wide fakes that the locator reads.
    fake::FileSystem& files = fake::FileSystem::Get();
    fake::Registry& reg = fake::Registry::Get();
    fake::Shell& shell = fake::Shell::Get();
};

// One lookup: machine fills the fakes before the call, then appId is looked up, and folder is the
// result expected, with a trailing backslash.
struct LookupCase {
    const char* what;
    std::function<void(SteamLocatorTest&)> machine;
    std::string appId;
    std::string folder;  // kUntouched: not found
    friend void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.what; }
};


const LookupCase kLookupCases[] = {
    {"second library, newer format",
     [](auto& t) {
         // Forward slashes and lower case, as Steam writes them. RootsInOrderEachOnce shows the
         // slashes become backslashes with the case kept, yet the list added under kRoot is still
         // found here.
         t.SteamPath("c:/program files (x86)/steam");
         t.Libraries(kRoot, NewLibraries({kRoot, kSecond}));
         t.Install(kSecond, "400", "Portal", "Portal");
     },
     "400", kSecond + "\\steamapps\\common\\Portal\\"},
    {"second library, older format",
     [](auto& t) {
         t.SteamPath("c:/program files (x86)/steam");
         t.Libraries(kRoot, OldLibraries(kSecond));
         t.Install(kSecond, "400", "Portal", "Portal");
     },
     "400", kSecond + "\\steamapps\\common\\Portal\\"},
    {"Steam's own folder without a library list",
     [](auto& t) {
         // A trailing backslash on the value still gives the same root.
         t.SteamPath("C:\\Program Files (x86)\\Steam\\");
         t.Install(kRoot, "400", "Portal", "Portal");
     },
     "400", kRoot + "\\steamapps\\common\\Portal\\"},
    {"the machine's value",
     [](auto& t) {
         // With no per-user value, the machine's WOW6432Node InstallPath names the root.
         t.reg.SetString(kHKeyLocalMachine, "SOFTWARE\\WOW6432Node\\Valve\\Steam", "InstallPath", kRoot);
         t.Install(kRoot, "400", "Portal", "Portal");
     },
     "400", kRoot + "\\steamapps\\common\\Portal\\"},
    {"a Japanese folder name",  // ソフト: UTF-8 in the manifest, code page 932 on disk
     [](auto& t) {
         t.SteamPath(kRoot);
         // The manifest holds ソフト in UTF-8 while the folder exists under its code page 932 bytes.
         // The expected result uses the 932 bytes, so the locator converts the name before
         // building the path.
         t.Install(kRoot, "400", "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88", "\x83\x5C\x83\x74\x83\x67");
     },
     "400", kRoot + "\\steamapps\\common\\\x83\x5C\x83\x74\x83\x67\\"},
    {"an app id with leading zeros",
     [](auto& t) {
         // An id of "0400" still finds appmanifest_400.acf, because the leading zero is dropped
         // before the file name is built.
         t.SteamPath(kRoot);
         t.Install(kRoot, "400", "Portal", "Portal");
     },
     "0400", kRoot + "\\steamapps\\common\\Portal\\"},
    {"the manifest missing",
     [](auto& t) {
         t.SteamPath(kRoot);
         t.Libraries(kRoot, NewLibraries({kRoot, kSecond}));
         // Another app's manifest and a Portal folder exist, but without appmanifest_400.acf the
         // folder alone is not enough.
         t.Install(kSecond, "401", "Other", "Other");
         t.files.AddDirectory(kSecond + "\\steamapps\\common\\Portal");
     },
     "400", kUntouched},
    {"the manifest malformed",
     [](auto& t) {
         t.SteamPath(kRoot);
         t.files.AddFile(kRoot + "\\steamapps\\appmanifest_400.acf", "\"AppState\" { \"installdir\" \"Portal");
         t.files.AddDirectory(kRoot + "\\steamapps\\common\\Portal");
     },
     "400", kUntouched},
    {"the manifest's folder missing",
     [](auto& t) {
         t.SteamPath(kRoot);
         // The manifest names Portal but no such folder exists, so the lookup fails rather than
         // giving a path that is not there.
         t.files.AddFile(kRoot + "\\steamapps\\appmanifest_400.acf", Manifest("400", "Portal"));
     },
     "400", kUntouched},
    {"a manifest that leaves the library",
     [](auto& t) {
         t.SteamPath(kRoot);
         // In the text this is ..\\..\\.., which parses to ..\..\.. and is rejected as a name that
         // leaves common.
         t.files.AddFile(kRoot + "\\steamapps\\appmanifest_400.acf", Manifest("400", "..\\\\..\\\\.."));
     },
     "400", kUntouched},
    {"a malformed library list still searches Steam's own folder",
     [](auto& t) {
         t.SteamPath(kRoot);
         // An unclosed library list is ignored; the root's own steamapps is searched anyway.
         t.Libraries(kRoot, "\"libraryfolders\" {");
         t.Install(kRoot, "400", "Portal", "Portal");
     },
     "400", kRoot + "\\steamapps\\common\\Portal\\"},
    {"no Steam at all", [](auto&) {}, "400", kUntouched},
    {"a value of another type",
     [](auto& t) {
         // A DWORD where a string path is expected gives no root, so the game installed under
         // kRoot is not found.
         t.reg.SetDword(kHKeyCurrentUser, "Software\\Valve\\Steam", "SteamPath", 1);
         t.Install(kRoot, "400", "Portal", "Portal");
     },
     "400", kUntouched},
    {"a relative root",
     [](auto& t) {
         // With the current directory at C:\, a relative "Steam" would reach C:\Steam; the
         // expected failure shows relative roots are refused.
         t.SteamPath("Steam");
         t.files.SetCurrentDirectory("C:\\");
         t.Install("C:\\Steam", "400", "Portal", "Portal");
     },
     "400", kUntouched},
    {"an app id that is no number",
     [](auto& t) {
         t.SteamPath(kRoot);
         t.Install(kRoot, "400", "Portal", "Portal");
     },
     "400x", kUntouched},
    {"Linux home under Wine, a library given as a Linux path",
     [](auto& t) {
         // Under Wine, the root comes from the home folder and the Linux paths in the list map
         // onto Z:. So /run/media/sd becomes Z:\run\media\sd.
         t.shell.underWine = true;
         t.Libraries(kHome + "\\.local\\share\\Steam", NewLibraries({"/home/deck/.local/share/Steam", "/run/media/sd"}));
         t.Install("Z:\\run\\media\\sd", "400", "Portal", "Portal");
     },
     "400", "Z:\\run\\media\\sd\\steamapps\\common\\Portal\\"},
    {"~/.steam/steam under Wine",
     [](auto& t) {
         t.shell.underWine = true;
         t.Install(kHome + "\\.steam\\steam", "400", "Portal", "Portal");
     },
     "400", kHome + "\\.steam\\steam\\steamapps\\common\\Portal\\"},
    {"no Linux home on Windows",
     [](auto& t) {
         // Same files as under Wine, but without underWine the home-folder roots are not searched.
         t.Libraries(kHome + "\\.local\\share\\Steam", NewLibraries({"/run/media/sd"}));
         t.Install(kHome + "\\.local\\share\\Steam", "400", "Portal", "Portal");
     },
     "400", kUntouched},
    {"no Linux paths on Windows",
     [](auto& t) {
         // Without Wine, a Linux path in the list is not mapped to Z: even though the game exists
         // there.
         t.SteamPath(kRoot);
         t.Libraries(kRoot, NewLibraries({"/run/media/sd"}));
         t.Install("Z:\\run\\media\\sd", "400", "Portal", "Portal");
     },
     "400", kUntouched},
};

class SteamLookupTest : public SteamLocatorTest, public testing::WithParamInterface<LookupCase> {};

TEST_P(SteamLookupTest, FindsTheGameThroughSteamsLibraries) {
    const LookupCase& c = GetParam();
    // Code page 932 lead bytes for this test's life, which the Japanese case needs to convert its
    // name.
    ScopedLeadBytes cp932(Cp932LeadBytes());
    c.machine(*this);
    std::string folder = kUntouched;
    // The return must be true exactly when a folder is expected.
    EXPECT_EQ(FindSteamAppFolder(c.appId, folder), c.folder != kUntouched);
    EXPECT_EQ(folder, c.folder);
}

INSTANTIATE_TEST_SUITE_P(Cases, SteamLookupTest, testing::ValuesIn(kLookupCases), NameByWhat());

TEST_F(SteamLocatorTest, AnInternetShortcutLeadsToItsApp) {
    SteamPath(kRoot);
    Install(kRoot, "400", "Portal", "Portal");
    Install(kRoot, "620", "Portal 2", "Portal 2");
    const std::string url = "C:\\Start\\Portal 2.url";
    files.AddFile(url, "[InternetShortcut]\r\nURL=steam://rungameid/620\r\n");
    files.AddFile("C:\\Start\\Web.url", "[InternetShortcut]\r\nURL=https://example.com/\r\n");
    // Gone.url names app 999, which has no manifest. With the web page and the missing file, it
    // must return false and leave the output alone.
    files.AddFile("C:\\Start\\Gone.url", "[InternetShortcut]\r\nURL=steam://rungameid/999\r\n");
    std::string folder = kUntouched;
    EXPECT_TRUE(FindSteamShortcutFolder(url, folder));
    EXPECT_EQ(folder, kRoot + "\\steamapps\\common\\Portal 2\\");
    for (const char* other : {"C:\\Start\\Web.url", "C:\\Start\\Gone.url", "C:\\Start\\Missing.url"}) {
        std::string untouched = kUntouched;
        EXPECT_FALSE(FindSteamShortcutFolder(other, untouched)) << other;
        EXPECT_EQ(untouched, kUntouched);
    }
}

TEST_F(SteamLocatorTest, RootsInOrderEachOnce) {
    shell.underWine = true;
    // A trailing slash on the per-user value is dropped and the slashes turned, but the letter
    // case is kept in the result.
    SteamPath("c:/program files (x86)/steam/");
    // This names the same folder as the per-user value in another letter case, and the expected
    // list holds it once, so duplicates are matched regardless of case.
    reg.SetString(kHKeyLocalMachine, "SOFTWARE\\WOW6432Node\\Valve\\Steam", "InstallPath", kRoot);
    reg.SetString(kHKeyLocalMachine, "SOFTWARE\\Valve\\Steam", "InstallPath", "E:\\Steam");
    // Order: the per-user value, then the machine values, then under Wine ~/.steam/steam and
    // ~/.local/share/Steam.
    EXPECT_EQ(SteamRoots(), (std::vector<std::string>{"c:\\program files (x86)\\steam", "E:\\Steam",
                                                       kHome + "\\.steam\\steam", kHome + "\\.local\\share\\Steam"}));
}

}  // namespace
