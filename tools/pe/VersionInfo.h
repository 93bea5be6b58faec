// The version block of an executable (resource type 16): read as a tree of keyed nodes,
// edited, and written again in the layout Windows reads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One node: a key, a value (bytes, or UTF-16 text with its terminator) and children.
struct VersionNode {
    std::u16string key;
    bool text = false;  // the value is text: its length counts UTF-16 units, not bytes
    std::vector<std::uint8_t> value;
    std::vector<VersionNode> children;

    VersionNode* Child(std::u16string_view name);
    const VersionNode* Child(std::u16string_view name) const;
};

using FileVersion = std::array<std::uint16_t, 4>;

// "1.2.3.4"; missing parts are 0 ("2.1" is 2.1.0.0). Nothing, with the reason, for anything else.
std::optional<FileVersion> ParseFileVersion(std::string_view text, std::string& why);
std::string ShowFileVersion(const FileVersion& version);

// Throws PeFormatError when the bytes are not a version block.
VersionNode ReadVersionBlock(const std::vector<std::uint8_t>& bytes);
// Throws PackError when the block would outgrow the 16-bit lengths of its format.
std::vector<std::uint8_t> WriteVersionBlock(const VersionNode& root);

// A block with an empty fixed part and no tables, for a stub that has none: Japanese, code
// page 932, as the installer's own block.
VersionNode NewVersionBlock();

// The fixed part's file and product version.
void SetFixedVersion(VersionNode& root, const FileVersion& version);
// Sets `name` to `value` (UTF-8) in every string table, adding the entry where it is missing
// and a table (Japanese, code page 932) when there is none.
void SetVersionString(VersionNode& root, std::u16string_view name, std::string_view value);
// The entry of the first string table, in UTF-8; nothing when it is absent.
std::optional<std::string> VersionString(const VersionNode& root, std::u16string_view name);
std::optional<FileVersion> FixedFileVersion(const VersionNode& root);
