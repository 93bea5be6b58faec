// The one rule by which two list names are the same file.
#include <gtest/gtest.h>

#include "package/ItemName.h"
#include "rtl/SysUtils.h"

namespace {

TEST(FoldItemName, NamesTheSameFileExactlyWhenTheFileSystemWould) {
    SetLeadBytes(Cp932LeadBytes());
    const struct {
        const char* what;
        std::string a, b;
        bool same;
    } cases[] = {
        {"a slash and a backslash", "data/scn.xp3", "data\\scn.xp3", true},
        {"mixed delimiters", "data/sub\\x.dat", "data\\sub/x.dat", true},
        {"a run of delimiters", "data//scn.xp3", "data\\scn.xp3", true},
        {"ASCII letter case", "Data\\SCN.xp3", "data\\scn.XP3", true},
        {"full-width Latin", "\x82\x60.dat", "\x82\x81.dat", true},                     // Ａ and ａ
        {"Greek", "\x83\x9F.dat", "\x83\xBF.dat", true},                                  // Α and α
        {"Cyrillic before the gap", "\x84\x40.dat", "\x84\x70.dat", true},                // А and а
        {"Cyrillic after the gap", "\x84\x60.dat", "\x84\x91.dat", true},                 // Я and я
        {"other folders", "data\\scn.xp3", "date\\scn.xp3", false},
        {"a folder is not a file", "data\\scn.xp3", "datascn.xp3", false},
        // ソ ends in 0x5C: a trail byte, not a delimiter, so the slash after it still counts.
        {"a trail byte 0x5C", "\x83\x5C/x.dat", "\x83\x5C\\x.dat", true},
        {"a trail byte 0x5C is no delimiter", "\x83\x5Cx.dat", "\x83/x.dat", false},
        // The trail byte of a double-byte character is never folded as an ASCII letter.
        {"a trail byte that looks like a letter", "\x83\x61", "\x83\x41", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FoldItemName(c.a) == FoldItemName(c.b), c.same);
    }
}

}  // namespace
