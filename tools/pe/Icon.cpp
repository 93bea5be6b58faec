// Reading .ico files and rewriting the icon group of an executable.
#include "pe/Icon.h"

#include <algorithm>
#include <set>

#include "pe/Errors.h"
#include "rtl/LittleEndian.h"

namespace {

constexpr std::uint16_t kTypeIcon = 3, kTypeGroupIcon = 14;
constexpr std::size_t kMaxImages = 256;
constexpr std::size_t kFileEntryBytes = 16, kGroupEntryBytes = 14;

bool IsPng(const std::vector<std::uint8_t>& b) {
    static const std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return b.size() >= 8 && std::equal(std::begin(kSignature), std::end(kSignature), b.begin());
}

bool IsBitmapImage(const std::vector<std::uint8_t>& b) { return b.size() >= 40 && Load32(b.data()) == 40; }

}  // namespace

std::optional<std::vector<IconImage>> ReadIcoFile(const std::vector<std::uint8_t>& bytes, std::string& why) {
    if (bytes.size() < 6 || Load16(bytes.data()) != 0 || Load16(bytes.data() + 2) != 1) {
        why = "does not begin as an .ico file does (0, 1, the number of images)";
        return std::nullopt;
    }
    const std::size_t count = Load16(bytes.data() + 4);
    if (count == 0 || count > kMaxImages) {
        why = "holds " + std::to_string(count) + " images; an icon holds 1 to " + std::to_string(kMaxImages);
        return std::nullopt;
    }
    const std::size_t directoryEnd = 6 + count * kFileEntryBytes;
    if (directoryEnd > bytes.size()) {
        why = "is cut short in its list of images";
        return std::nullopt;
    }
    std::vector<IconImage> images;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = bytes.data() + 6 + i * kFileEntryBytes;
        const std::uint32_t size = Load32(e + 8), offset = Load32(e + 12);
        const std::string which = "image " + std::to_string(i + 1);
        if (size == 0 || offset < directoryEnd || offset > bytes.size() || size > bytes.size() - offset) {
            why = which + " lies outside the file";
            return std::nullopt;
        }
        IconImage image{e[0], e[1], e[2], Load16(e + 4), Load16(e + 6), {}};
        image.bytes.assign(bytes.begin() + offset, bytes.begin() + offset + size);
        if (!IsPng(image.bytes) && !IsBitmapImage(image.bytes)) {
            why = which + " is neither a bitmap nor a PNG picture";
            return std::nullopt;
        }
        images.push_back(std::move(image));
    }
    return images;
}

std::optional<std::vector<IconGroupEntry>> ReadIconGroup(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 6 || Load16(bytes.data()) != 0 || Load16(bytes.data() + 2) != 1) return std::nullopt;
    const std::size_t count = Load16(bytes.data() + 4);
    if (6 + count * kGroupEntryBytes > bytes.size()) return std::nullopt;
    std::vector<IconGroupEntry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = bytes.data() + 6 + i * kGroupEntryBytes;
        entries.push_back(
            {IconImage{e[0], e[1], e[2], Load16(e + 4), Load16(e + 6), {}}, Load32(e + 8), Load16(e + 12)});
    }
    return entries;
}

namespace {

// The directory of an .ico file or an icon group (entries of `entryBytes`): the header, and per
// image its shape and byte count; the entry's last field (file offset, or id) is the caller's.
std::vector<std::uint8_t> IconDirectory(const std::vector<IconImage>& images, std::size_t entryBytes) {
    std::vector<std::uint8_t> out(6 + images.size() * entryBytes);
    Store16(out.data() + 2, 1);
    Store16(out.data() + 4, static_cast<std::uint16_t>(images.size()));
    for (std::size_t i = 0; i < images.size(); ++i) {
        const IconImage& image = images[i];
        std::uint8_t* e = out.data() + 6 + i * entryBytes;
        e[0] = image.width, e[1] = image.height, e[2] = image.colorCount, e[3] = 0;
        Store16(e + 4, image.planes);
        Store16(e + 6, image.bitCount);
        Store32(e + 8, static_cast<std::uint32_t>(image.bytes.size()));
    }
    return out;
}

}  // namespace

std::vector<std::uint8_t> WriteIcoFile(const std::vector<IconImage>& images) {
    std::vector<std::uint8_t> out = IconDirectory(images, kFileEntryBytes);
    for (std::size_t i = 0; i < images.size(); ++i) {
        Store32(out.data() + 6 + i * kFileEntryBytes + 12, static_cast<std::uint32_t>(out.size()));
        out.insert(out.end(), images[i].bytes.begin(), images[i].bytes.end());
    }
    return out;
}

std::optional<std::vector<IconImage>> IconGroupImages(const ResourceTree& tree) {
    const ResourceKey iconType = ResourceKey::Id(kTypeIcon), groupType = ResourceKey::Id(kTypeGroupIcon);
    for (const ResourceEntry* group : tree.Sorted()) {
        if (group->type != groupType) continue;
        const auto entries =
            group->data.size <= kMaxIconGroupBytes ? ReadIconGroup(group->data.ReadAll()) : std::nullopt;
        if (!entries) return std::nullopt;
        std::vector<IconImage> images;
        for (const IconGroupEntry& g : *entries) {
            // The image in the group's language, as the loader takes it, else in any.
            const auto found = tree.FindAll(iconType, ResourceKey::Id(g.id));
            const auto same = std::find_if(found.begin(), found.end(),
                                           [&](const ResourceEntry* e) { return e->language == group->language; });
            if (found.empty()) return std::nullopt;
            IconImage image = g.header;
            image.bytes = (same != found.end() ? *same : found.front())->data.ReadAll();
            images.push_back(std::move(image));
        }
        return images;
    }
    return std::nullopt;
}

std::string ReplaceIconGroup(ResourceTree& tree, const std::vector<IconImage>& images, const std::string& newGroup) {
    const ResourceKey iconType = ResourceKey::Id(kTypeIcon), groupType = ResourceKey::Id(kTypeGroupIcon);
    std::optional<ResourceEntry> group;
    std::set<std::uint16_t> shownElsewhere;
    for (const ResourceEntry* e : tree.Sorted()) {
        if (e->type != groupType) continue;
        const auto entries = e->data.size <= kMaxIconGroupBytes ? ReadIconGroup(e->data.ReadAll()) : std::nullopt;
        if (!group) {
            if (!entries) throw PeFormatError("its icon group " + e->name.Display() + " is damaged");
            group = *e;
            continue;
        }
        if (entries) {
            for (const IconGroupEntry& g : *entries) shownElsewhere.insert(g.id);
        }
    }
    if (group) {
        std::set<std::uint16_t> old;
        const auto entries = ReadIconGroup(group->data.ReadAll());
        for (const IconGroupEntry& g : *entries) old.insert(g.id);
        const ResourceKey name = group->name, language = group->language;
        tree.RemoveIf([&](const ResourceEntry& e) {
            if (e.type == groupType) return e.name == name && e.language == language;
            return e.type == iconType && !e.name.named && old.count(e.name.id) != 0 &&
                   shownElsewhere.count(e.name.id) == 0;
        });
    } else {
        group = ResourceEntry{groupType, ResourceKey::Name(newGroup), ResourceKey::Id(0), 0, {}};
    }

    std::set<std::uint16_t> taken;
    for (const ResourceEntry& e : tree.Entries()) {
        if (e.type == iconType && !e.name.named) taken.insert(e.name.id);
    }
    std::vector<std::uint8_t> directory = IconDirectory(images, kGroupEntryBytes);
    std::uint16_t id = 1;
    for (std::size_t i = 0; i < images.size(); ++i, ++id) {
        while (taken.count(id) != 0) ++id;
        Store16(directory.data() + 6 + i * kGroupEntryBytes + 12, id);
        tree.Add({iconType, ResourceKey::Id(id), group->language, 0,
                  DataRef::Bytes(images[i].bytes, "icon image " + std::to_string(i + 1))});
    }
    group->data = DataRef::Bytes(std::move(directory), "icon group");
    tree.Add(*group);
    return group->name.Display();
}
