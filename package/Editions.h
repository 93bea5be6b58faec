// The editions of the game that a patch accepts: per edition, the files that identify it, with
// their sizes and digests. The packer records them from unpatched copies of the game; before the
// first write the installer checks that the target folder holds one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "package/Digests.h"

namespace edition {

struct File {
    std::string path;  // below the game's folder, code page 932, backslashes between folders
    std::uint64_t size = 0;
    digest::Digest digest{};
    bool operator==(const File&) const = default;
};

struct Edition {
    std::string name;  // code page 932
    std::vector<File> files;
    bool operator==(const Edition&) const = default;
};

std::string EncodeTable(const std::vector<Edition>& editions);
// Nothing when the bytes are not a table of this version (the installer treats that as damage).
std::optional<std::vector<Edition>> DecodeTable(const unsigned char* data, std::size_t size);

}  // namespace edition
