// Preparing and checking the script: encodings, line ends, the keys the installer reads and
// the %OutFiles names it may write.
#include <gtest/gtest.h>

#include "script/Script.h"
#include "script/ScriptKeys.h"
#include "tests/support/Sample.h"

namespace {

// Every case must prepare with no problem at all. The expected text is code page 932 with a CRLF
// after every line, the last included.
TEST(PrepareScriptTest, ConvertsToCodePage932WithCrLf) {
    struct Case {
        const char* what;
        std::string input;
        ScriptEncoding encoding;
        std::string expected;
    };
    // Worked line-end case: in "a\rb\n\rc" the lone CR after a and the LF after b each end a line.
    // The CR after that LF ends an empty one, and the unbroken last line c gets its own CRLF,
    // giving "a\r\nb\r\n\r\nc\r\n". An empty script stays empty and gains no line end.
    const Case cases[] = {
        {"code page 932 stays as it is", SampleScript(), ScriptEncoding::kAuto, SampleScript()},
        {"LF line ends", "*PatchType\n\t1\n", ScriptEncoding::kAuto, "*PatchType\r\n\t1\r\n"},
        {"a last line without a break", "*PatchType\r\n\t1", ScriptEncoding::kAuto, "*PatchType\r\n\t1\r\n"},
        {"lone CR, and LF CR as a break and an empty line", "a\rb\n\rc", ScriptEncoding::kAuto, "a\r\nb\r\n\r\nc\r\n"},
        {"UTF-8", "*Caption\n\t\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\n", ScriptEncoding::kAuto,
         "*Caption\r\n\t\x83\x65\x83\x58\x83\x67\r\n"},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF*Caption\r\n\t\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\r\n",
         ScriptEncoding::kAuto, "*Caption\r\n\t\x83\x65\x83\x58\x83\x67\r\n"},
        {"WAVE DASH as code page 932 writes it", "\xE3\x80\x9C", ScriptEncoding::kAuto, "\x81\x60\r\n"},
        {"named code page 932", "\x83\x65\x83\x58\x83\x67", ScriptEncoding::kCp932, "\x83\x65\x83\x58\x83\x67\r\n"},
        {"an empty script", "", ScriptEncoding::kAuto, ""},
    };
    for (const Case& c : cases) {
        Problems problems;
        // PrepareScript returns an optional prepared text and reports into problems, naming the
        // file as given.
        const auto prepared = PrepareScript(c.input, c.encoding, "script.txt", problems);
        ASSERT_TRUE(prepared) << c.what << "\n" << problems.Text();
        EXPECT_EQ(prepared->text, c.expected) << c.what;
        EXPECT_TRUE(problems.Empty()) << c.what << "\n" << problems.Text();
    }
}

TEST(PrepareScriptTest, RefusesWhatTheInstallerCannotRead) {
    struct Case {
        const char* what;
        std::string input;
        ScriptEncoding encoding;
        std::vector<const char*> message;
    };
    const Case cases[] = {
        {"a character outside code page 932",
         "*Caption\n\tok\n\t\xF0\x9F\x98\x80\n",
         ScriptEncoding::kAuto,
         {"script.txt: line 3", "U+1F600", "replace it"}},
        {"a Latin letter outside code page 932", "\xC3\xBC", ScriptEncoding::kUtf8, {"U+00FC"}},
        {"UTF-16", std::string("\xFF\xFE*\0P\0", 6), ScriptEncoding::kAuto, {"UTF-16"}},
        {"a NUL byte", std::string("*Caption\r\n\tx\0y\r\n", 15), ScriptEncoding::kAuto, {"line 2", "NUL"}},
        {"neither UTF-8 nor code page 932",
         "*Caption\r\n\t\x85\x40\r\n",
         ScriptEncoding::kAuto,
         {"neither UTF-8 nor Shift-JIS", "line 2"}},
        // An unassigned double-byte code before a byte that can never be code page 932.
        {"the first byte that does not decode",
         "*Caption\r\n\t\x85\x40\r\n\t\xFF\r\n",
         ScriptEncoding::kCp932,
         {"neither UTF-8 nor Shift-JIS", "line 2"}},
        {"a mark on a script named code page 932", "\xEF\xBB\xBFx", ScriptEncoding::kCp932, {"byte-order mark"}},
        {"code page 932 named UTF-8", "\x83\x65\x83\x58", ScriptEncoding::kUtf8, {"not valid UTF-8"}},
    };
    for (const Case& c : cases) {
        Problems problems;
        EXPECT_FALSE(PrepareScript(c.input, c.encoding, "script.txt", problems)) << c.what;
        // HasErrors must hold, so these are refused as errors, not merely warned about.
        ASSERT_TRUE(problems.HasErrors()) << c.what;
        for (const char* part : c.message)
            EXPECT_NE(problems.All()[0].message.find(part), std::string::npos)
                << c.what << ": " << problems.All()[0].message;
    }
}

TEST(PrepareScriptTest, NamesTheEncodingAndTheOptionOnlyWhereTheyFit) {
    struct Case {
        const char* what;
        std::string input;
        bool prepared;
        const char* message;  // the one problem, exactly
    };
    // Here the whole of Problems::Text is compared, so every case yields exactly one problem, with
    // its severity prefix and a trailing newline. prepared says whether a result still comes back,
    // which holds only for the warning case.
    const Case cases[] = {
        {"a euro sign in UTF-8, which reads as Shift-JIS only as rare kanji", "*Caption\n\tPatch 1\xE2\x82\xAC\n",
         false,
         "error: script.txt: line 2: the character U+20AC \"\u20AC\" has no code page 932 (Shift-JIS) form, which the "
         "installer reads; replace it"},
        {"half-width katakana that read as UTF-8 \"\u00FD\"", "*Caption\n\t\xC3\xBD\n", false,
         "error: script.txt: line 2: the character U+00FD \"\u00FD\" has no code page 932 (Shift-JIS) form, which the "
         "installer reads; replace it. If the file is Shift-JIS, where that line reads \"\uFF83\uFF7D\", give "
         "--script-encoding cp932"},
        {"Shift-JIS that is valid UTF-8 too", "*Caption\r\n\t\xE3\x81\x82\xE3\x81\x84\r\n", true,
         "warning: script.txt: reads both as UTF-8 and as Shift-JIS, and was read as UTF-8. Line 2 reads "
         "\"\u3042\u3044\" as UTF-8 and \"\u7E3A\u3085\uFF1E\" as Shift-JIS. If the file is Shift-JIS, give "
         "--script-encoding cp932; to keep UTF-8 without this warning, give --script-encoding utf-8 or save the file "
         "with a byte-order mark"},
        {"UTF-16 without a mark", std::string("*\0C\0a\0p\0t\0i\0o\0n\0\r\0\n\0", 20), false,
         "error: script.txt: is UTF-16 text without a byte-order mark; save it as UTF-8 or as Shift-JIS (code page 932)"},
        {"UTF-16, big-endian, without a mark", std::string("\0*\0C\0a\0p\0t\0i\0o\0n", 16), false,
         "error: script.txt: is UTF-16 text without a byte-order mark; save it as UTF-8 or as Shift-JIS (code page 932)"},
        {"UTF-32 with its mark", std::string("\xFF\xFE\0\0*\0\0\0C\0\0\0", 12), false,
         "error: script.txt: is UTF-32 text; save it as UTF-8 or as Shift-JIS (code page 932)"},
        {"UTF-32 without a mark", std::string("*\0\0\0C\0\0\0a\0\0\0p\0\0\0", 16), false,
         "error: script.txt: is UTF-32 text without a byte-order mark; save it as UTF-8 or as Shift-JIS (code page 932)"},
        {"one NUL byte in ASCII", std::string("*Caption\r\n\tx\0y\r\n", 15), false,
         "error: script.txt: line 2 holds a NUL byte, where the installer would stop reading; remove it"},
    };
    for (const Case& c : cases) {
        Problems problems;
        EXPECT_EQ(PrepareScript(c.input, ScriptEncoding::kAuto, "script.txt", problems).has_value(), c.prepared)
            << c.what;
        EXPECT_EQ(problems.Text(), std::string(c.message) + "\n") << c.what;
    }
    // Named, either reading goes without a word.
    for (ScriptEncoding named : {ScriptEncoding::kUtf8, ScriptEncoding::kCp932}) {
        Problems problems;
        EXPECT_TRUE(PrepareScript(cases[2].input, named, "script.txt", problems));
        EXPECT_TRUE(problems.Empty()) << problems.Text();
    }
}

// Every character without a code page 932 form in one report, each with its line (a character
// once per line), so that one build shows all there is to replace.
TEST(PrepareScriptTest, ReportsEveryCharacterWithoutACodePage932FormAtOnce) {
    Problems problems;
    EXPECT_FALSE(PrepareScript("*Caption\n\tPatch \u20AC\u00E9\u20AC\n*GameTitle\n\t\U0001F600\n",
                               ScriptEncoding::kAuto, "script.txt", problems));
    // rest is the shared tail of each message as Text() prints it, newline included.
    const std::string rest = " has no code page 932 (Shift-JIS) form, which the installer reads; replace it\n";
    EXPECT_EQ(problems.Text(), "error: script.txt: line 2: the character U+20AC \"\u20AC\"" + rest +
                                   "error: script.txt: line 2: the character U+00E9 \"\u00E9\"" + rest +
                                   "error: script.txt: line 4: the character U+1F600 \"\U0001F600\"" + rest);

    std::string many;
    for (int i = 0; i < 150; ++i) many += "\u20AC\n";
    Problems more;
    EXPECT_FALSE(PrepareScript(many, ScriptEncoding::kUtf8, "script.txt", more));
    ASSERT_EQ(more.All().size(), 101u);
    EXPECT_EQ(more.All()[99].message, "script.txt: line 100: the character U+20AC \"\u20AC\"" + rest.substr(0, rest.size() - 1));
    EXPECT_EQ(more.All()[100].message,
              "script.txt: 50 more characters without a code page 932 form, from line 101 on");
}

TEST(PrepareScriptTest, PointsAShiftJisFileThatLooksLikeUtf8AtTheOption) {
    // Half-width katakana "ﾃｽ" is also the UTF-8 of "ý", which code page 932 lacks.
    Problems problems;
    // Read automatically, the two bytes are valid UTF-8 for a character code page 932 lacks, so
    // the message points at the option. Named as cp932, the same bytes pass unchanged with a CRLF
    // added.
    EXPECT_FALSE(PrepareScript("\xC3\xBD", ScriptEncoding::kAuto, "script.txt", problems));
    EXPECT_NE(problems.Text().find("--script-encoding cp932"), std::string::npos) << problems.Text();
    Problems named;
    EXPECT_EQ(PrepareScript("\xC3\xBD", ScriptEncoding::kCp932, "script.txt", named)->text, "\xC3\xBD\r\n");
}

TEST(ItemPathTest, TakesRelativeNamesFolderByFolder) {
    struct Case {
        std::string item;
        std::vector<std::string> parts;
    };
    // ParseItemPath splits on backslash and slash and returns the parts as UTF-8. A 0x5C that is a
    // trail byte stays inside its name. "console.log" begins like the device name CON but is
    // taken, as is "...dat".
    const Case cases[] = {
        {"sov_patch.xp3", {"sov_patch.xp3"}},
        {"data\\x.dat", {"data", "x.dat"}},
        {"data/x.dat", {"data", "x.dat"}},
        {"\x95\x5C.dat", {"\xE8\xA1\xA8.dat"}},          // 表.dat: 0x5C is its trail byte, no folder
        {"\x95\x5C\\a.dat", {"\xE8\xA1\xA8", "a.dat"}},  // 表\a.dat
        {"\x83\x66\x81\x5B\x83\x5E\\b c.dat", {"\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF", "b c.dat"}},  // データ\b c.dat
        {"console.log", {"console.log"}},
        {"...dat", {"...dat"}},
    };
    for (const Case& c : cases) {
        std::string why;
        std::vector<std::string> warnings;
        // why is filled only on refusal; warnings gathers remarks that do not refuse the name.
        const auto path = ParseItemPath(c.item, why, warnings);
        ASSERT_TRUE(path) << c.item << ": " << why;
        EXPECT_EQ(path->parts, c.parts);
        EXPECT_TRUE(warnings.empty()) << c.item;
    }
}

TEST(ItemPathTest, RefusesNamesThatLeaveTheTargetFolderOrCannotBeFiles) {
    struct Case {
        std::string item;
        const char* why;
    };
    // Each refusal must leave a reason in why containing the expected words. The cases are
    // absolute or drive-qualified paths, "..", "." and empty folders, and characters Windows file
    // names cannot hold. They also cover device names with or without an extension, bytes that are
    // not code page 932, and the empty name.
    const Case cases[] = {
        {"\\Windows\\x.dll", "absolute"},
        {"/etc/x", "absolute"},
        {"\\\\server\\share\\x", "absolute"},
        {"C:\\x.dat", "drive-qualified"},
        {"C:x.dat", "drive-qualified"},
        {"..\\x.dat", "climbs out"},
        {"a\\..\\..\\x.dat", "climbs out"},
        {"a/../b", "climbs out"},
        {".\\a", "\".\" folder"},
        {"a\\\\b", "empty folder name"},
        {"data\\", "empty folder name"},
        {"a.dat:stream", "\":\""},
        {"a?.dat", "\"?\""},
        {"a*.dat", "\"*\""},
        {"a|b", "\"|\""},
        {"a\"b", "U+0022"},
        {"a\tb", "U+0009"},
        {"nul", "device"},
        {"data\\CON.txt", "device"},
        {"com1.dat", "device"},
        {"LPT9", "device"},
        {"\x85\x40", "not valid code page 932"},
        {"", "is empty"},
    };
    for (const Case& c : cases) {
        std::string why;
        std::vector<std::string> warnings;
        EXPECT_FALSE(ParseItemPath(c.item, why, warnings)) << c.item;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.item << ": " << why;
    }
}

TEST(ItemPathTest, WarnsOfATrailingDotOrSpace) {
    std::string why;
    std::vector<std::string> warnings;
    // A trailing dot is accepted, with exactly one warning.
    EXPECT_TRUE(ParseItemPath("readme.", why, warnings));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("dot or a space"), std::string::npos);
}

TEST(ScriptModelTest, ReadsTheSampleAsTheInstallerDoes) {
    // The sample read as the installer would: 18 lines, its caption and link path, patch type 1
    // and one %OutFiles name.
    const ScriptModel m = ReadScriptModel(SampleScript());
    EXPECT_EQ(m.lineCount, 18);
    EXPECT_EQ(m.caption, kSampleCaption);
    EXPECT_EQ(m.linkPath, "Miraldo\\Sorvane\\Sorvane.lnk");
    EXPECT_EQ(m.PatchTypeNumber(), 1);
    EXPECT_EQ(m.outFiles, (std::vector<std::string>{"sov_patch.xp3"}));
    Problems problems;
    // CheckScriptModel yields one path per accepted %OutFiles name, and for the sample it must
    // raise nothing.
    const auto paths = CheckScriptModel(m, "script.txt", problems);
    EXPECT_TRUE(problems.Empty()) << problems.Text();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0]->Relative(), "sov_patch.xp3");
}

TEST(ScriptModelTest, FindsWhatGoesWrongAtTheInstaller) {
    struct Case {
        const char* what;
        std::string script;
        std::vector<const char*> expected;  // "error: ...", "warning: ..." or "note: ..." parts, in order
        ScriptCheckOptions options = {};
    };
    // Fragments shared by the cases, ending each line with CRLF as the prepared text does.
    const std::string link = "*LinkPath\r\n\tMiraldo\\Sorvane\\Sorvane.lnk\r\n";
    const std::string list = "%OutFiles\r\n\ta\r\n%%\r\n";
    const Case cases[] = {
        {"patch type 1 without %OutFiles",
         link + "*Caption\r\n\tx\r\n*PatchType\r\n\t1\r\n",
         {"error: script.txt: has no %OutFiles list"}},
        {"a patch type that StrToIntDef reads as 1",
         link + "*Caption\r\n\tx\r\n*PatchType\r\n\tone\r\n",
         {"error: script.txt: has no %OutFiles"}},
        {"no *PatchType",
         "*Caption\r\n\tx\r\n" + list,
         {"warning: script.txt: has no *PatchType; the installer will write nothing"}},
        {"patch type 0",
         "*Caption\r\n\tx\r\n*PatchType\r\n\t0\r\n",
         {"warning: script.txt: *PatchType is 0; the installer writes files only with patch type 1\n"}},
        {"patch type 2",
         "*Caption\r\n\tx\r\n*PatchType\r\n\t2\r\n",
         {"error: script.txt: *PatchType is 2; the installer knows 1 (write the files) and 0 (write nothing), and with "
          "any other type its Start button writes nothing and tells the player nothing. Write 1, or give "
          "--allow-patch-type if this is meant\n"}},
        {"patch type -1, asked for",
         "*Caption\r\n\tx\r\n*PatchType\r\n\t-1\r\n",
         {"warning: script.txt: *PatchType is -1; the installer writes files only with patch type 1\n"},
         {true}},
        {"no *Caption", link + "*PatchType\r\n\t1\r\n" + list, {"warning: script.txt: has no *Caption"}},
        {"no *LinkPath",
         "*Caption\r\n\tx\r\n*PatchType\r\n\t1\r\n" + list,
         {"note: script.txt: has no *LinkPath, so the installer does not look for the game: it shows no folder, and "
          "unless the player picks one, Start writes into the folder the installer was started from (often the "
          "player's Downloads folder)\n"}},
        {"a misspelt *LinkPath",
         "*LinkPth\r\n\tMiraldo\\Sorvane\\Sorvane.lnk\r\n*Caption\r\n\tx\r\n*PatchType\r\n\t1\r\n" + list,
         {"warning: script.txt: line 1: \"*LinkPth\" is not a key the installer reads; did you mean *LinkPath?\n",
          "note: script.txt: has no *LinkPath"}},
        {"a Steam app id", link + "*SteamAppId\r\n\t400\r\n*Caption\r\n\tx\r\n*PatchType\r\n\t1\r\n" + list, {}},
        {"a Steam app id that is no number",
         link + "*SteamAppId\r\n\tPortal\r\n*Caption\r\n\tx\r\n*PatchType\r\n\t1\r\n" + list,
         {"error: script.txt: *SteamAppId is \"Portal\"; it takes the game's Steam app id, a number of 1 to 10 digits "
          "(the number in the game's store address), and the installer ignores anything else\n"}},
        {"a Steam app id without *LinkPath",
         "*SteamAppId\r\n\t400\r\n*Caption\r\n\tx\r\n*PatchType\r\n\t1\r\n" + list,
         {"note: script.txt: has no *LinkPath",
          "warning: script.txt: has *SteamAppId but no *LinkPath; the installer looks for the game only when the "
          "script names its shortcut, so give *LinkPath too\n"}},
        {"two letters swapped, in another case",
         link + "*CAPTION\r\n\tx\r\n*PatchType\r\n\t1\r\n*GameTitel\r\n\tS\r\n" + list,
         {"warning: script.txt: line 7: \"*GameTitel\" is not a key the installer reads; did you mean *GameTitle?\n"}},
        {"a key far from any",
         link + "*Caption\r\n\tx\r\n*PatchType\r\n\t1\r\n*Author\r\n\t*me\r\n" + list,
         {"warning: script.txt: line 7: \"*Author\" is not a key the installer reads, which ignores it\n"}},
        {"a blank after a key",
         link + "*Caption \r\n\tx\r\n*PatchType\r\n\t1\r\n" + list,
         {"warning: script.txt: line 3: \"*Caption \" has a space or TAB after the key, so the installer does not "
          "read it as *Caption; remove what follows the key\n",
          "warning: script.txt: has no *Caption"}},
        {"a value line that is a key line",
         link + "*Caption\r\n*PatchType\r\n\t1\r\n" + list,
         {"warning: script.txt: the line after *Caption is \"*PatchType\""}},
        {"a list without its %% line",
         link + "*PatchType\r\n\t1\r\n%OutFiles\r\n\ta\r\n*Caption\r\n\tx\r\n",
         {"warning: script.txt: %OutFiles on line 5 has no %% line after it, so every line to the end of the script "
          "is a file to write; end the list with a %% line\n",
          "warning: script.txt: %OutFiles item 1 \"*Caption\" looks like a key line",
          "error: script.txt: %OutFiles item 1 \"*Caption\" contains the character U+002A"}},
        {"a refused name",
         link + "*Caption\r\n\tx\r\n*PatchType\r\n\t1\r\n%OutFiles\r\n\t..\\evil.dll\r\n%%\r\n",
         {"error: script.txt: %OutFiles item 0 \"..\\evil.dll\" climbs out"}},
        {"the same file twice",
         link + "*Caption\r\n\tx\r\n*PatchType\r\n\t1\r\n%OutFiles\r\n\tA.dat\r\n\r\n\ta.DAT\r\n%%\r\n",
         {"warning: script.txt: %OutFiles item 2 \"a.DAT\" names the same file as item 0"}},
        {"no file at all",
         link + "*Caption\r\n\tx\r\n*PatchType\r\n\t1\r\n%OutFiles\r\n\r\n%%\r\n",
         {"warning: script.txt: %OutFiles names no file"}},
    };
    for (const Case& c : cases) {
        Problems problems;
        // Each expected part must be found in Text() at or after the previous one, so order
        // matters. The count check then rules out extra problems, and a case with no parts must
        // raise none.
        CheckScriptModel(ReadScriptModel(c.script), "script.txt", problems, c.options);
        const std::string all = problems.Text();
        std::size_t at = 0;
        for (const char* part : c.expected) {
            at = all.find(part, at);
            EXPECT_NE(at, std::string::npos) << c.what << ": expected \"" << part << "\" in\n" << all;
        }
        EXPECT_EQ(problems.All().size(), c.expected.size()) << c.what << "\n" << all;
    }
}

TEST(ScriptKeysTest, NamesTheNearestKnownKeyOnlyWhenItIsClose) {
    const std::pair<const char*, const char*> cases[] = {
        {"*LinkPth", "*LinkPath"},
        {"*linkpath", "*LinkPath"},
        {"%OutFile", "%OutFiles"},
        {"*Captoin", "*Caption"},
        {"*PatchTyp", "*PatchType"},
        {"*Author", ""},
        {"*Link", ""},
        {"%Files", ""},
    };
    // NearestKey ignores case and returns an empty string when no known key is close. One missing
    // or swapped letter is close; "*Link", four letters short of *LinkPath, is not.
    for (const auto& [key, nearest] : cases) EXPECT_EQ(NearestKey(key, KnownScriptKeys()), nearest) << key;
}

}  // namespace
