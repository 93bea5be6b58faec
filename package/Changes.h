// What a patch changes in each edition's folder besides the files it replaces: the files it adds,
// the folders it creates, and whether it carries the way back to the edition's original. The packer
// writes the table from the editions' unpatched copies (package/Format.h spells its bytes); the
// installer creates those folders, and undoes the patch with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace changes {

struct EditionChanges {
    std::uint32_t edition = 0;  // an index into the editions table
    bool wayBack = false;       // the patch carries the way back to this edition's original
    std::vector<std::uint32_t> added;  // the numbers of the items the patch adds, rising
    std::vector<std::string> folders;  // below the game's folder, code page 932, parents first
    bool operator==(const EditionChanges&) const = default;
};

// The table's bytes; records in rising order of edition.
std::string EncodeTable(const std::vector<EditionChanges>& editions);
// The records of a table; nothing when the bytes are not a table of this version (counts beyond
// the bytes left, editions or items not rising, a folder that is empty, absolute or climbs out of
// the game's folder, bytes after the end): damage. The caller checks each edition against the
// editions table.
std::optional<std::vector<EditionChanges>> DecodeTable(const unsigned char* data, std::size_t size);

}  // namespace changes
