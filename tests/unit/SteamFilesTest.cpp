// Reading Steam's key-value texts, Internet shortcuts and app ids, with hostile input.
#include "lib/SteamFiles.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

// Sentinel put into an output before each call; an expected value equal to it means the call must
// fail and leave that output unwritten.
const std::string kUntouched = "untouched";

// The older libraryfolders.vdf: numbered entries that are paths, beside other keys.
const std::string kOldLibraries = R"("LibraryFolders"
{
	"TimeNextStatsReport"		"1700000000"
	"ContentStatsID"		"-123"
	"1"		"D:\\SteamLibrary"
	"2"		"E:\\Games\\Steam"
}
)";

// The newer one: numbered blocks with a path entry; the first is Steam's own folder.
const std::string kNewLibraries = R"("libraryfolders"
{
	"0"
	{
		"path"		"C:\\Program Files (x86)\\Steam"
		"label"		""
		"contentid"		"4461931577883434405"
		"apps"
		{
			"228980"		"0"
		}
	}
	"1"
	{
		"label"		"second"
		"path"		"/home/deck/Games/SteamLibrary"
	}
}
)";

// One parse of a libraryfolders text: the input, the expected return, and the folder list expected
// afterwards. Failing rows expect {"kept"}, the list the test seeds, so a failed parse must not
// touch the output. PrintTo makes gtest name a row by its what text.
struct LibraryCase {
    const char* what;
    std::string text;
    bool result;
    std::vector<std::string> folders;
    friend void PrintTo(const LibraryCase& c, std::ostream* os) { *os << c.what; }
};

// Only numbered keys count. In the older format, TimeNextStatsReport and ContentStatsID are
// skipped. In the newer one, nested apps blocks are skipped, and path may come before or after
// other keys. A block without a path still succeeds and yields an empty list, replacing "kept".
// The failing rows cover empty text, a missing libraryfolders block, an unterminated quoted text,
// an unclosed or surplus brace, a key with no value, an unclosed [$...] mark, and forty nested
// opening braces.
const LibraryCase kLibraryCases[] = {
    {"older format", kOldLibraries, true, {"D:\\SteamLibrary", "E:\\Games\\Steam"}},
    {"newer format", kNewLibraries, true, {"C:\\Program Files (x86)\\Steam", "/home/deck/Games/SteamLibrary"}},
    {"bare words and a comment", "libraryfolders { // the list\n 1 D:/Lib\n }", true, {"D:/Lib"}},
    {"a condition mark", "\"libraryfolders\" { \"1\" \"D:\\\\L\" [$WIN32] }", true, {"D:\\L"}},
    {"a block without a path", "\"libraryfolders\" { \"0\" { \"label\" \"x\" } }", true, {}},
    {"empty", "", false, {"kept"}},
    {"no libraryfolders block", "\"other\" { \"1\" \"D:\\\\L\" }", false, {"kept"}},
    {"unterminated text", "\"libraryfolders\" { \"1\" \"D:\\\\L }", false, {"kept"}},
    {"unbalanced brace", "\"libraryfolders\" { \"1\" \"D:\\\\L\"", false, {"kept"}},
    {"stray closing brace", "\"libraryfolders\" { } }", false, {"kept"}},
    {"a key without a value", "\"libraryfolders\" { \"1\" }", false, {"kept"}},
    {"an unterminated condition", "\"libraryfolders\" { \"1\" \"D:\\\\L\" [$WIN32 }", false, {"kept"}},
    {"nested too deep", "libraryfolders " + std::string(40, '{') + std::string(40, '}'), false, {"kept"}},
};

class LibraryFoldersTest : public testing::TestWithParam<LibraryCase> {};

TEST_P(LibraryFoldersTest, ListsThePathsOfBothFormats) {
    const LibraryCase& c = GetParam();
    // Seeded with "kept" so a success must replace the whole list (no "kept" left) and a failure
    // must leave it exactly as it was.
    std::vector<std::string> folders = {"kept"};
    EXPECT_EQ(steam::LibraryFolders(c.text, folders), c.result);
    EXPECT_EQ(folders, c.folders);
}

INSTANTIATE_TEST_SUITE_P(Cases, LibraryFoldersTest, testing::ValuesIn(kLibraryCases), NameByWhat());

TEST(KeyValues, UnescapesQuotedTexts) {
    std::vector<steam::KeyValue> entries;
    ASSERT_TRUE(steam::ParseKeyValues(R"("a" "x\\y\"z\n\t\q")", entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].value, "x\\y\"z\n\t\\q");  // an unknown escape keeps both bytes
}

// Full manifest with keys beside appid and installdir. The "truncated" row keeps its first 60
// bytes, which end inside the quoted name value, so that text has an unterminated string and no
// closing brace.
const std::string kManifest = R"("AppState"
{
	"appid"		"400"
	"Universe"		"1"
	"name"		"Portal"
	"StateFlags"		"4"
	"installdir"		"Portal"
}
)";

// One manifest read: the text, the app id the caller asks for, and the installdir expected.
// kUntouched also means the call must return false.
struct ManifestCase {
    const char* what;
    std::string text;
    std::string appId;
    std::string installDir;  // kUntouched: not readable
    friend void PrintTo(const ManifestCase& c, std::ostream* os) { *os << c.what; }
};

// Pastes installDir raw between quotes, so the parser unescapes it. For example,
// ManifestWith("..\\\\..\\\\Windows") puts ..\\..\\Windows into the text, which parses to
// ..\..\Windows.
std::string ManifestWith(const std::string& installDir) {
    return "\"AppState\" { \"appid\" \"400\" \"installdir\" \"" + installDir + "\" }";
}

// Accepted: keys in any letter case, a manifest with no appid entry at all, and UTF-8 bytes passed
// through unchanged. Rejected: an appid other than the one asked for, or one that is not a number,
// and a missing, block-valued or empty installdir. Also rejected are "." and "..", anything
// holding a backslash, a slash or a drive colon, a control byte (\\n becomes a newline when
// parsed), no AppState block, truncated text and binary bytes. Only a single plain folder name
// gets through.
const ManifestCase kManifestCases[] = {
    {"a manifest", kManifest, "400", "Portal"},
    {"letter case of the keys", "appstate { APPID 400 InstallDir Portal }", "400", "Portal"},
    {"no appid entry", "\"AppState\" { \"installdir\" \"Portal\" }", "400", "Portal"},
    {"UTF-8 name", ManifestWith("\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88"), "400", "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88"},
    {"another app", kManifest, "401", kUntouched},
    {"an appid that is no number", "\"AppState\" { \"appid\" \"x\" \"installdir\" \"P\" }", "400", kUntouched},
    {"no installdir", "\"AppState\" { \"appid\" \"400\" }", "400", kUntouched},
    {"installdir a block", "\"AppState\" { \"installdir\" { } }", "400", kUntouched},
    {"empty installdir", ManifestWith(""), "400", kUntouched},
    {"parent folder", ManifestWith(".."), "400", kUntouched},
    {"this folder", ManifestWith("."), "400", kUntouched},
    {"a path", ManifestWith("..\\\\..\\\\Windows"), "400", kUntouched},
    {"a forward path", ManifestWith("a/b"), "400", kUntouched},
    {"a drive", ManifestWith("C:"), "400", kUntouched},
    {"a control byte", ManifestWith("a\\nb"), "400", kUntouched},
    {"no AppState block", "\"Other\" { \"installdir\" \"P\" }", "400", kUntouched},
    {"truncated", kManifest.substr(0, 60), "400", kUntouched},
    {"binary", std::string("\0\xFF\"\x01{", 5), "400", kUntouched},
};

class ManifestTest : public testing::TestWithParam<ManifestCase> {};

TEST_P(ManifestTest, GivesOnlyAPlainFolderName) {
    const ManifestCase& c = GetParam();
    std::string installDir = kUntouched;
    // The return must be true exactly when an installdir is expected, so the result and the output
    // are checked together.
    EXPECT_EQ(steam::ManifestInstallDir(c.text, c.appId, installDir), c.installDir != kUntouched);
    EXPECT_EQ(installDir, c.installDir);
}

INSTANTIATE_TEST_SUITE_P(Cases, ManifestTest, testing::ValuesIn(kManifestCases), NameByWhat());

// One .url file as raw bytes, and the app id expected from it.
struct UrlCase {
    const char* what;
    std::string file;
    std::string appId;  // kUntouched: no Steam app id
    friend void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.what; }
};

// Accepted: CRLF or LF lines, any letter case in the section, key, scheme and command, blanks
// around = and the value, a UTF-8 mark, [InternetShortcut] after another section, and leading
// zeros, which are dropped ("0070" gives "70"). Rejected: other schemes or commands, an id too
// long or not above zero, 4294967296 (2^32), text after the id, a URL outside [InternetShortcut]
// or with no section, and binary shell-link bytes.
const UrlCase kUrlCases[] = {
    {"Steam's shortcut", "[InternetShortcut]\r\nIDList=\r\nIconIndex=0\r\nURL=steam://rungameid/400\r\nIconFile=C:\\s.ico\r\n",
     "400"},
    {"LF lines, letter case, blanks", "[internetshortcut]\nurl = STEAM://RunGameId/1091500 \n", "1091500"},
    {"a UTF-8 mark", "\xEF\xBB\xBF[InternetShortcut]\r\nURL=steam://rungameid/7\r\n", "7"},
    {"after another section", "[Other]\r\nURL=x\r\n[InternetShortcut]\r\nURL=steam://rungameid/70\r\n", "70"},
    {"leading zeros", "[InternetShortcut]\r\nURL=steam://rungameid/0070\r\n", "70"},
    {"a web page", "[InternetShortcut]\r\nURL=https://example.com/\r\n", kUntouched},
    {"another Steam command", "[InternetShortcut]\r\nURL=steam://install/400\r\n", kUntouched},
    {"a non-Steam game's id", "[InternetShortcut]\r\nURL=steam://rungameid/12345678901234567890\r\n", kUntouched},
    {"no id", "[InternetShortcut]\r\nURL=steam://rungameid/\r\n", kUntouched},
    {"id zero", "[InternetShortcut]\r\nURL=steam://rungameid/0\r\n", kUntouched},
    {"above 32 bits", "[InternetShortcut]\r\nURL=steam://rungameid/4294967296\r\n", kUntouched},
    {"trailing text", "[InternetShortcut]\r\nURL=steam://rungameid/400/x\r\n", kUntouched},
    {"URL in another section", "[Other]\r\nURL=steam://rungameid/400\r\n", kUntouched},
    {"no section", "URL=steam://rungameid/400\r\n", kUntouched},
    {"a shell link", std::string("L\0\0\0\x01\x14\x02\0", 8), kUntouched},
};

class InternetShortcutTest : public testing::TestWithParam<UrlCase> {};

TEST_P(InternetShortcutTest, GivesTheAppIdOfASteamUrl) {
    const UrlCase& c = GetParam();
    std::string url, appId = kUntouched;
    // The id is read only when the URL was found. Either step failing leaves appId at kUntouched,
    // so a row does not tell which step rejected it.
    if (steam::InternetShortcutUrl(c.file, url)) steam::AppIdOfSteamUrl(url, appId);
    EXPECT_EQ(appId, c.appId);
}

INSTANTIATE_TEST_SUITE_P(Cases, InternetShortcutTest, testing::ValuesIn(kUrlCases), NameByWhat());

TEST(AppId, DigitsOnly) {
    // Accepted ids run from 1 to 4294967295, the largest 32-bit unsigned value, with leading zeros
    // dropped ("007" gives "7"). Signs, blanks, letters, zero and empty text are rejected. So is
    // "00000000001", although its value is 1, which shows that the length of the text is limited
    // as well as its value.
    const std::pair<std::string, std::string> cases[] = {
        {"400", "400"}, {"4294967295", "4294967295"}, {"007", "7"},   {"", kUntouched},
        {"0", kUntouched}, {"4294967296", kUntouched}, {"12a", kUntouched}, {"-4", kUntouched},
        {"+4", kUntouched}, {" 4", kUntouched},        {"00000000001", kUntouched},
    };
    for (const auto& [text, expected] : cases) {
        // Reset for each case so that a rejected text can be seen leaving the output unwritten.
        // Streaming text names the failing input.
        std::string appId = kUntouched;
        steam::ParseAppId(text, appId);
        EXPECT_EQ(appId, expected) << text;
    }
}

}  // namespace
