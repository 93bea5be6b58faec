// The application icon: the images of an .ico file, and the icon group of an executable that
// Explorer and the file's properties show.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pe/ResourceTree.h"

struct IconImage {
    std::uint8_t width = 0, height = 0, colorCount = 0;  // 0 stands for 256 pixels
    std::uint16_t planes = 0, bitCount = 0;
    std::vector<std::uint8_t> bytes;  // a bitmap without its file header, or a PNG file
    bool operator==(const IconImage&) const = default;
};

// Bytes beyond which a file is not taken for an icon.
constexpr std::size_t kMaxIconFileBytes = 16u << 20;
// An icon group's directory for 65535 images.
constexpr std::size_t kMaxIconGroupBytes = 6 + 14 * 65535;

// The images of an .ico file; nothing, with the reason in `why`, when it is not one.
std::optional<std::vector<IconImage>> ReadIcoFile(const std::vector<std::uint8_t>& bytes, std::string& why);

// An .ico file of the images, which ReadIcoFile reads back the same.
std::vector<std::uint8_t> WriteIcoFile(const std::vector<IconImage>& images);

// The images of the tree's first icon group (in loader order), as ReplaceIconGroup would put
// them there; nothing when the tree has no icon group, or one whose images cannot be found.
std::optional<std::vector<IconImage>> IconGroupImages(const ResourceTree& tree);

// Puts `images` in place of the images of the tree's first icon group (in loader order),
// keeping the group's name and language; images that another group shows stay. A tree
// without an icon group gets one named `newGroup` under the neutral language. Returns the
// group's name. Throws PeFormatError when the group in the tree is damaged.
std::string ReplaceIconGroup(ResourceTree& tree, const std::vector<IconImage>& images, const std::string& newGroup);

// The images an icon group names, as (id, bytes in the resource); nothing when it is not one.
struct IconGroupEntry {
    IconImage header;  // without bytes
    std::uint32_t size = 0;
    std::uint16_t id = 0;
};
std::optional<std::vector<IconGroupEntry>> ReadIconGroup(const std::vector<std::uint8_t>& bytes);
