// Finding the target directory at start-up from the game's Start-menu shortcut.
#include <gtest/gtest.h>

#include "FormFixture.h"

namespace {

// プログラムメニュー内に + link + が見つかりません\n対象ソフトがインストールされていない可能性があります
std::string NotFoundMessage(const std::string& link) {
    return texts::kShortcutMissingBefore + link + texts::kShortcutMissingAfter;
}

class DetectionTest : public FormTest {
protected:
    static std::string Script(const std::string& link) {
        return "*PatchType\r\n1\r\n*Caption\r\nc\r\n*GameTitle\r\ng\r\n*LinkPath\r\n\t" + link +
               "\r\n%OutFiles\r\n\ta.dat\r\n%%\r\n";
    }
    void ExpectLocatorReleased() { EXPECT_EQ(fake::Registry::Get().OpenKeys(), 0); }
    // The state after a failed detection: values read, box empty, the out-file list loaded, and
    // Start waiting for the player to choose a folder.
    void ExpectFailedStartUp(TFormMain& form, const std::string& link) {
        ASSERT_EQ(screen().messages.size(), 1u);
        EXPECT_EQ(screen().messages[0].text, NotFoundMessage(link));
        EXPECT_EQ(screen().messages[0].icon, MessageIcon::None);
        EXPECT_EQ(form.Caption(), "c");
        EXPECT_EQ(form.GameTitle(), "g");
        EXPECT_EQ(form.PatchType(), 1);
        EXPECT_EQ(form.edtTargetDir->Text(), "");
        ASSERT_NE(form.OutFiles(), nullptr);
        EXPECT_FALSE(form.actStart->Enabled());
        EXPECT_TRUE(form.actCancel->Enabled());
        ExpectLocatorReleased();
    }
};

struct TargetCase {
    const char* what;
    std::string target, directory;
    friend void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.what; }
};

const TargetCase kTargetCases[] = {
    {"the sample game", kSampleGame, "C:\\Games\\Sorvane\\"},
    {"a folder with a blank", "C:\\Program Files\\Sorvane\\Sorvane.exe", "C:\\Program Files\\Sorvane\\"},
    {"the drive root", "C:\\Sorvane.exe", "C:\\"},
    {"a name with a trail byte 5C", "C:\\Games\\\x83\x5C\x83\x74\x83\x67.exe", "C:\\Games\\"},  // ソフト.exe
};

class TargetDirectoryTest : public DetectionTest, public testing::WithParamInterface<TargetCase> {};

TEST_P(TargetDirectoryTest, IsTheShortcutTargetsFolder) {
    const TargetCase& c = GetParam();
    InstallShortcut(kUserPrograms + "\\" + kSampleShortcut, c.target);
    TFormMain& form = Start(SampleScript());
    EXPECT_EQ(form.edtTargetDir->Text(), c.directory);
    EXPECT_TRUE(screen().messages.empty());
    ASSERT_NE(form.OutFiles(), nullptr);
    ExpectLocatorReleased();
}

INSTANTIATE_TEST_SUITE_P(Cases, TargetDirectoryTest, testing::ValuesIn(kTargetCases), NameByWhat());

TEST_F(DetectionTest, TheSampleRunWritesIntoTheDetectedDirectory) {
    files().AddDirectory("C:\\Games\\Sorvane");
    resources().Set("RESOURCE_FILE0", "BIN", "payload");
    TFormMain& form = Start(SampleScript());
    form.btnStart->Click();
    EXPECT_EQ(files().Read("C:\\Games\\Sorvane\\sov_patch.xp3"), "payload");
}

TEST_F(DetectionTest, AShortcutInNeitherFolder) {
    TFormMain& form = Start(Script("Other\\Game.lnk"));
    ExpectFailedStartUp(form, "Other\\Game.lnk");
    EXPECT_EQ(form.OutFiles()->Items(), std::vector<std::string>{"a.dat"});
}

// A Programs folder that the shell cannot name is read from the registry; a value there of
// another type is an error of start-up: it ends start-up before the out-file list, after the
// error display, and the window opens in the state reached (no folder, Start as it was).
TEST_F(DetectionTest, ARegistryValueOfAnotherTypeEndsStartUp) {
    fake::Shell::Get().Reset();
    fake::Registry::Get().SetDword(
        kHKeyCurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "Programs", 1);
    TFormMain& form = Start(Script("Other\\Game.lnk"));
    ASSERT_EQ(screen().messages.size(), 1u);
    EXPECT_EQ(screen().messages[0].text, ErrorDisplayText(ERegistryException::InvalidDataType("Programs").Message()));
    EXPECT_EQ(screen().messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(form.Caption(), "c");
    EXPECT_EQ(form.PatchType(), 1);
    EXPECT_EQ(form.edtTargetDir->Text(), "");
    EXPECT_EQ(form.OutFiles(), nullptr);
    EXPECT_TRUE(form.actStart->Enabled());
    ExpectLocatorReleased();
}

// A game that was not found can still be patched: the player names its folder, and only then
// can Start be pressed, so nothing is ever written into the folder the program started from.
TEST_F(DetectionTest, AfterAFailedDetectionStartWaitsForAChosenFolder) {
    files().AddDirectory("C:\\Games\\Found");
    resources().Set("RESOURCE_FILE0", "BIN", "payload");
    TFormMain& form = Start(Script("Other\\Game.lnk"));
    ASSERT_FALSE(form.actStart->Enabled());

    form.lblChangePath->Click();  // cancelled: still nothing to write into
    EXPECT_FALSE(form.actStart->Enabled());
    EXPECT_EQ(form.edtTargetDir->Text(), "");

    screen().folderAnswers.push_back("C:\\Games\\Found");
    form.lblChangePath->Click();
    EXPECT_EQ(form.edtTargetDir->Text(), "C:\\Games\\Found\\");
    EXPECT_TRUE(form.actStart->Enabled());

    screen().messages.clear();
    form.btnStart->Click();
    EXPECT_EQ(files().Read("C:\\Games\\Found\\a.dat"), "payload");
    ASSERT_EQ(screen().messages.size(), 1u);
    EXPECT_EQ(screen().messages[0].text, texts::kPatchSucceeded);

    // Choosing again after the run does not offer a second run.
    screen().folderAnswers.push_back("C:\\Games");
    form.lblChangePath->Click();
    EXPECT_FALSE(form.actStart->Enabled());
}

TEST_F(DetectionTest, AFileThatIsNotAShortcut) {
    files().AddFile(kUserPrograms + "\\Miraldo\\Broken.lnk", "not a shortcut");
    TFormMain& form = Start(Script("Miraldo\\Broken.lnk"));
    ExpectFailedStartUp(form, "Miraldo\\Broken.lnk");
}

TEST_F(DetectionTest, AShortcutWithoutAFileSystemTarget) {
    // Would otherwise give a single backslash, the root of the current drive.
    InstallShortcut(kUserPrograms + "\\Miraldo\\Virtual.lnk", "");
    TFormMain& form = Start(Script("Miraldo\\Virtual.lnk"));
    ExpectFailedStartUp(form, "Miraldo\\Virtual.lnk");
}

TEST_F(DetectionTest, AnEmptyLinkPathIsANameThatIsNotThere) {
    TFormMain& form =
        Start("*PatchType\r\n1\r\n*Caption\r\nc\r\n*GameTitle\r\ng\r\n*LinkPath\r\n\r\n%OutFiles\r\n%%\r\n");
    ExpectFailedStartUp(form, "");
}

TEST_F(DetectionTest, ALinkPathWithALeadingBackslashIsJoinedLikeAnyOther) {
    TFormMain& form = Start(Script("\\" + kSampleShortcut));
    ASSERT_TRUE(screen().messages.empty());
    EXPECT_EQ(form.edtTargetDir->Text(), "C:\\Games\\Sorvane\\");
}

TEST_F(DetectionTest, ALinkPathWithALeadingBackslashThatIsNotThere) {
    TFormMain& form = Start(Script("\\Nothing.lnk"));
    ExpectFailedStartUp(form, "\\Nothing.lnk");
}

// Steam's Start-menu entries are Internet shortcuts; Steam-only copies may have none.
struct SteamCase {
    const char* what;
    std::string startMenuFile;  // the bytes at *LinkPath; empty: no file
    std::string appIdKey;       // the script's *SteamAppId line; empty: none
    std::string manifest;       // appmanifest_400.acf in the second library; empty: none
    bool found;
    friend void PrintTo(const SteamCase& c, std::ostream* os) { *os << c.what; }
};

const std::string kSteamUrl = "[InternetShortcut]\r\nURL=steam://rungameid/400\r\n";
const std::string kManifest = "\"AppState\" { \"appid\" \"400\" \"installdir\" \"Sorvane\" }";
const SteamCase kSteamCases[] = {
    {"a Steam shortcut", kSteamUrl, "", kManifest, true},
    {"the app id key", "", "400", kManifest, true},
    {"a Steam shortcut, the manifest missing", kSteamUrl, "400", "", false},
    {"a Steam shortcut, the manifest malformed", kSteamUrl, "", "\"AppState\" { \"installdir\" ", false},
    {"a web shortcut", "[InternetShortcut]\r\nURL=https://example.com/\r\n", "", kManifest, false},
    {"a web shortcut, then the app id", "[InternetShortcut]\r\nURL=https://example.com/\r\n", "400", kManifest, true},
    {"an app id that is no number", "", "Sorvane", kManifest, false},
    {"the app id, the manifest missing", "", "400", "", false},
};

class SteamDetectionTest : public DetectionTest, public testing::WithParamInterface<SteamCase> {};

TEST_P(SteamDetectionTest, FindsTheGameThroughSteamsLibraries) {
    const SteamCase& c = GetParam();
    const std::string link = "Steam\\Sorvane.url", library = "D:\\SteamLibrary";
    fake::Registry::Get().SetString(kHKeyCurrentUser, "Software\\Valve\\Steam", "SteamPath", "c:/steam");
    files().AddFile("C:\\Steam\\steamapps\\libraryfolders.vdf",
                    "\"libraryfolders\" { \"0\" { \"path\" \"C:\\\\Steam\" } \"1\" { \"path\" \"D:\\\\SteamLibrary\" } }");
    files().AddDirectory(library + "\\steamapps\\common\\Sorvane");
    if (!c.manifest.empty()) files().AddFile(library + "\\steamapps\\appmanifest_400.acf", c.manifest);
    if (!c.startMenuFile.empty()) files().AddFile(kUserPrograms + "\\" + link, c.startMenuFile);
    const std::string appIdLine = c.appIdKey.empty() ? "" : "*SteamAppId\r\n" + c.appIdKey + "\r\n";
    TFormMain& form = Start(appIdLine + Script(link));
    if (!c.found) {
        ExpectFailedStartUp(form, link);
        return;
    }
    EXPECT_TRUE(screen().messages.empty());
    EXPECT_EQ(form.edtTargetDir->Text(), library + "\\steamapps\\common\\Sorvane\\");
    EXPECT_NE(form.OutFiles(), nullptr);
    ExpectLocatorReleased();
}

INSTANTIATE_TEST_SUITE_P(Cases, SteamDetectionTest, testing::ValuesIn(kSteamCases), NameByWhat());

TEST_F(DetectionTest, TheAppIdComesAfterBothProgramsFolders) {
    // The game's own shortcut wins over a Steam copy of the same app.
    fake::Registry::Get().SetString(kHKeyCurrentUser, "Software\\Valve\\Steam", "SteamPath", "C:\\Steam");
    files().AddFile("C:\\Steam\\steamapps\\appmanifest_400.acf", kManifest);
    files().AddDirectory("C:\\Steam\\steamapps\\common\\Sorvane");
    fake::Shell::Get().SetFolder(os::kCsidlCommonPrograms, "C:\\ProgramData\\Programs");
    InstallShortcut("C:\\ProgramData\\Programs\\Common.lnk", "C:\\Common\\Sorvane.exe");
    TFormMain& form = Start("*SteamAppId\r\n400\r\n" + Script("Common.lnk"));
    EXPECT_EQ(form.edtTargetDir->Text(), "C:\\Common\\");
}

TEST_F(DetectionTest, NoLinkPathNoDetection) {
    TFormMain& form = Start("*PatchType\r\n1\r\n%OutFiles\r\n%%\r\n");
    EXPECT_TRUE(fake::Shell::Get().FolderRequests().empty());
    EXPECT_EQ(form.edtTargetDir->Text(), "");
    EXPECT_TRUE(screen().messages.empty());
}

}  // namespace
