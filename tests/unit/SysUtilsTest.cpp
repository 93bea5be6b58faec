// The runtime's byte-string routines.
#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "TestSupport.h"

namespace {

// A byte string, a 1-based index into it, whether the code page 932 lead bytes are active, and the
// class expected at that index.
struct ByteTypeCase {
    std::string text;
    std::size_t index;
    bool cp932;
    TMbcsByteType expected;
};

TEST(ByteType, ClassesByTheRunOfLeadBytesBefore) {
    // "A"+kSo+"B" is A,83,5C,B, so indexes 1 to 4 give single, lead, trail and single. In
    // A,83,83,5C the second 0x83 follows a lead byte and is a trail byte, which leaves 0x5C
    // single. Index 0 and an index past the end both give single.
    const ByteTypeCase cases[] = {
        {"A" + kSo + "B", 1, true, mbSingleByte},
        {"A" + kSo + "B", 2, true, mbLeadByte},
        {"A" + kSo + "B", 3, true, mbTrailByte},
        {"A" + kSo + "B", 4, true, mbSingleByte},
        {"A" + kSo + "B", 3, false, mbSingleByte},
        {"A\x83\x83\x5C", 3, true, mbTrailByte},            // second 0x83 is a trail byte
        {"A\x83\x83\x5C", 4, true, mbSingleByte},           // so the 0x5C stands alone
        {"\x83", 1, true, mbLeadByte},                      // a lone lead byte at the end
        {std::string("\x83\0", 2), 2, true, mbSingleByte},  // NUL is always a single byte
        {"abc", 0, true, mbSingleByte},
        {"abc", 9, true, mbSingleByte},
    };
    for (const auto& c : cases) {
        // Scoped per iteration, so each case gets its own set and the previous set comes back
        // afterwards.
        ScopedLeadBytes lead(c.cp932 ? Cp932LeadBytes() : NoLeadBytes());
        EXPECT_EQ(ByteType(c.text, c.index), c.expected) << "index " << c.index;
    }
}

TEST(LeadBytes, DefaultIsCodePage932) {
    EXPECT_EQ(LeadBytes(), Cp932LeadBytes());
    // The edges of its two ranges (the probe compares the whole set with a real system's).
    const LeadByteSet& set = Cp932LeadBytes();
    // The ranges are 0x81..0x9F (31 bytes) and 0xE0..0xFC (29 bytes), hence the count of 60.
    for (int b : {0x81, 0x9F, 0xE0, 0xFC}) EXPECT_TRUE(set[b]) << b;
    for (int b : {0x00, 0x5C, 0x80, 0xA0, 0xDF, 0xFD, 0xFF}) EXPECT_FALSE(set[b]) << b;
    EXPECT_EQ(std::count(set.begin(), set.end(), true), 31 + 29);
}

TEST(Trim, RemovesControlBytesAndBlanksOnly) {
    // Bytes up to 0x20 are cut from both ends: NUL, tab, space, CR, LF and 0x1F. 0x21 and 0x7F
    // stay, and kSo's trailing 0x5C is untouched.
    EXPECT_EQ(Trim(std::string("\0\t a b \r\n\x1f", 9)), "a b");
    EXPECT_EQ(Trim(" \t "), "");
    EXPECT_EQ(Trim(""), "");
    EXPECT_EQ(Trim(kSo), kSo);
    EXPECT_EQ(Trim("\x21x\x7f"), "\x21x\x7f");
}

TEST(StrToIntDef, NumberRules) {
    const struct {
        const char* text;
        int expected;
    } cases[] = {
        {"1", 1},
        {"-1", -1},
        {"+7", 7},
        {"  42", 42},
        {"abc", 99},
        {"", 99},
        {"2147483647", 2147483647},
        {"2147483648", 99},
        {"-2147483648", INT32_MIN},
        {"-2147483649", 99},
        {"$10", 16},
        {"0x1F", 31},
        {"0X1f", 31},
        {"x10", 16},
        {"X10", 16},
        {"$FFFFFFFF", -1},
        {"$000000010", 16},
        {"$100000000", 99},
        {"$", 99},
        {"0x", 99},
        {"1 ", 99},
        {"12a", 99},
        {"-", 99},
        {"- 1", 99},
        {"-$10", 99},
        {"1.5", 99},
        {"00012", 12},
    };
    // Every failure gives the default 99. Leading blanks and a sign are allowed, but a trailing
    // blank is not. $, 0x, 0X, x and X start hex, and $FFFFFFFF wraps to -1 while $100000000
    // overflows. A sign before $ and a decimal point are rejected.
    for (const auto& c : cases) EXPECT_EQ(StrToIntDef(c.text, 99), c.expected) << '"' << c.text << '"';
}

TEST(StringReplace, LeftToRightWithoutRescanning) {
    // Replaced text is not rescanned: "aaa" becomes six a's, and "aaaa" with "aa" gives "bb" by
    // non-overlapping matches. Without rfReplaceAll only the first match is replaced, and an empty
    // pattern changes nothing.
    EXPECT_EQ(StringReplace("aaa", "a", "aa", rfReplaceAll), "aaaaaa");
    EXPECT_EQ(StringReplace("aXbXc", "X", "-", 0), "a-bXc");
    EXPECT_EQ(StringReplace("&&AMP;", "&AMP;", "&", rfReplaceAll), "&&");
    EXPECT_EQ(StringReplace("aXbx", "x", "-", rfReplaceAll | rfIgnoreCase), "a-b-");
    EXPECT_EQ(StringReplace("aXbx", "x", "-", rfReplaceAll), "aXb-");
    EXPECT_EQ(StringReplace("abc", "", "-", rfReplaceAll), "abc");
    EXPECT_EQ(StringReplace("aaaa", "aa", "b", rfReplaceAll), "bb");
}

TEST(FoldCompareText, FoldsAsciiAndFullWidthLatinOnly) {
    EXPECT_EQ(FoldCompareText("*Caption", "*CAPTION"), 0);
    EXPECT_NE(FoldCompareText("\t*Caption", "*Caption"), 0);
    EXPECT_NE(FoldCompareText("*Caption ", "*Caption"), 0);
    // Full-width Ａ (82 60) and ａ (82 81) compare equal, yet kSo and 83 7C differ. Blanks are not
    // trimmed, and a shorter prefix sorts first.
    EXPECT_EQ(FoldCompareText("\x82\x60", "\x82\x81"), 0);  // Ａ and ａ
    EXPECT_NE(FoldCompareText(kSo, "\x83\x7C"), 0);
    EXPECT_LT(FoldCompareText("a", "ab"), 0);
    EXPECT_GT(FoldCompareText("b", "A"), 0);
    EXPECT_EQ(AnsiCompareText("%%", "%%"), 0);
}

TEST(Paths, DelimitersThatAreTrailBytesDoNotCount) {
    const struct {
        std::string path, filePath, withDelimiter;
    } cases[] = {
        {"C:\\Games\\Sorvane\\Sorvane.exe", "C:\\Games\\Sorvane\\", "C:\\Games\\Sorvane\\Sorvane.exe\\"},
        {"C:\\Sorvane.exe", "C:\\", "C:\\Sorvane.exe\\"},
        {"C:\\", "C:\\", "C:\\"},
        {"C:x.exe", "C:", "C:x.exe\\"},
        {"Sorvane.exe", "", "Sorvane.exe\\"},
        {"", "", "\\"},
        {"C:\\Games\\" + kSo + "\x83\x74\x83\x67.exe", "C:\\Games\\", "C:\\Games\\" + kSo + "\x83\x74\x83\x67.exe\\"},
        {"C:\\" + kSo, "C:\\", "C:\\" + kSo + "\\"},
        {"C:\\dir\\", "C:\\dir\\", "C:\\dir\\"},
    };
    for (const auto& c : cases) {
        // ExtractFilePath keeps everything through the last delimiter or a drive colon, so
        // "C:x.exe" gives "C:". A 0x5C that is a trail byte, as in kSo, is no delimiter, so a
        // backslash is still added after it.
        EXPECT_EQ(ExtractFilePath(c.path), c.filePath) << c.path;
        EXPECT_EQ(IncludeTrailingPathDelimiter(c.path), c.withDelimiter) << c.path;
    }
}

TEST(Paths, WithoutLeadBytesEveryBackslashCounts) {
    ScopedLeadBytes lead(NoLeadBytes());
    // With no lead bytes, kSo's 0x5C counts as a backslash: no delimiter is added, and
    // ExtractFilePath cuts just after it.
    EXPECT_EQ(IncludeTrailingPathDelimiter("C:\\" + kSo), "C:\\" + kSo);
    EXPECT_EQ(ExtractFilePath("C:\\a" + kSo + "b"), "C:\\a" + kSo);
}

}  // namespace
