// The changes table: what a patch adds and creates in each edition's folder, and its way back.
#include <gtest/gtest.h>

#include "package/Changes.h"

namespace {

// Decode feeds a string's bytes to DecodeTable, so the damage cases below can be kept as plain
// strings.
std::optional<std::vector<changes::EditionChanges>> Decode(const std::string& bytes) {
    return changes::DecodeTable(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// The good encoding must decode back to a table equal to the one written, and each damaged
// encoding must decode to nullopt rather than to part of a table.
TEST(ChangesTable, ReadsBackWhatItWritesAndRefusesDamage) {
    // ソ (0x83 0x5C) ends in a backslash byte that is no folder delimiter.
    const std::vector<changes::EditionChanges> table = {
        {0, true, {1, 4}, {"movie", "movie\\en", "\x83\x5C\x83\x74\x83\x67"}}, {2, false, {}, {}}};
    const std::string good = changes::EncodeTable(table);
    EXPECT_EQ(Decode(good), table);

    // with encodes another table through the encoder itself, so cases such as unordered editions
    // or bad folder names reach the decoder's own checks behind a valid frame.
    auto with = [&](const std::vector<changes::EditionChanges>& other) { return changes::EncodeTable(other); };
    const struct {
        const char* what;
        std::string bytes;
    } damages[] = {
        {"empty", ""},
        {"short by one byte", good.substr(0, good.size() - 1)},
        {"one byte too many", good + "x"},
        {"another magic", "XPCH" + good.substr(4)},
        {"another version", good.substr(0, 4) + std::string("\x02\0\0\0", 4) + good.substr(8)},
        {"editions not rising", with({table[1], table[0]})},
        {"items not rising", with({{0, true, {4, 1}, {}}})},
        {"unknown flags", with({{0, true, {}, {}}}).replace(16, 1, "\x03")},
        {"a count beyond the bytes", good.substr(0, 8) + std::string("\xFF\xFF\xFF\x0F", 4) + good.substr(12)},
        {"an absolute folder", with({{0, false, {}, {"\\Windows"}}})},
        {"a drive", with({{0, false, {}, {"C:\\x"}}})},
        {"a folder that climbs out", with({{0, false, {}, {"data\\..\\..\\x"}}})},
        {"a dot", with({{0, false, {}, {".\\x"}}})},
        {"an empty part", with({{0, false, {}, {"data\\\\x"}}})},
        {"a slash", with({{0, false, {}, {"data/x"}}})},
        {"no name", with({{0, false, {}, {""}}})},
    };
    // SCOPED_TRACE puts the case's description on any failure, since all cases share one
    // EXPECT_EQ.
    for (const auto& d : damages) {
        SCOPED_TRACE(d.what);
        EXPECT_EQ(Decode(d.bytes), std::nullopt);
    }
}

}  // namespace
