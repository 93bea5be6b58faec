// The changes table of a package.
#include "package/Changes.h"

#include <cstring>

#include "package/Format.h"
#include "rtl/LittleEndian.h"
#include "rtl/SysUtils.h"

namespace changes {
namespace {

void Put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Reads the table front to back; every read fails once the bytes run out.
class Reader {
public:
    Reader(const unsigned char* data, std::size_t size) : p_(data), left_(size) {}
    bool Number(std::uint32_t& value, int bytes) {
        if (left_ < static_cast<std::size_t>(bytes)) return false;
        value = bytes == 2 ? Load16(p_) : Load32(p_);
        p_ += bytes;
        left_ -= static_cast<std::size_t>(bytes);
        return true;
    }
    bool Text(std::string& text) {
        std::uint32_t length = 0;
        if (!Number(length, 2) || left_ < length) return false;
        text.assign(reinterpret_cast<const char*>(p_), length);
        p_ += length;
        left_ -= length;
        return true;
    }
    std::size_t Left() const { return left_; }

private:
    const unsigned char* p_;
    std::size_t left_;
};

// A folder below the game's folder: relative, its parts (split at backslashes that are characters
// of their own in code page 932) neither empty nor "." or "..", and no "/" or ":" anywhere, so that
// nothing the installer creates or removes by it lies outside the game's folder.
bool FolderFits(const std::string& folder) {
    std::string part;
    for (std::size_t i = 0; i <= folder.size(); ++i) {
        const auto b = i < folder.size() ? static_cast<unsigned char>(folder[i]) : '\\';
        if (i + 1 < folder.size() && IsCp932LeadByte(b)) {
            part += folder.substr(i, 2);
            ++i;
            continue;
        }
        if (b == '/' || b == ':' || b == 0) return false;
        if (b != '\\') {
            part += static_cast<char>(b);
            continue;
        }
        if (part.empty() || part == "." || part == "..") return false;
        part.clear();
    }
    return true;
}

}  // namespace

std::string EncodeTable(const std::vector<EditionChanges>& editions) {
    std::string out = format::kChangesMagic;
    Put(out, format::kChangesVersion, 4);
    Put(out, editions.size(), 4);
    for (const EditionChanges& e : editions) {
        Put(out, e.edition, 4);
        Put(out, e.wayBack ? format::kChangesWayBack : 0, 4);
        Put(out, e.added.size(), 4);
        for (std::uint32_t item : e.added) Put(out, item, 4);
        Put(out, e.folders.size(), 4);
        for (const std::string& folder : e.folders) {
            Put(out, folder.size(), 2);
            out += folder;
        }
    }
    return out;
}

std::optional<std::vector<EditionChanges>> DecodeTable(const unsigned char* data, std::size_t size) {
    if (data == nullptr || size < 12 || std::memcmp(data, format::kChangesMagic, 4) != 0) return std::nullopt;
    Reader in(data + 4, size - 4);
    std::uint32_t version = 0, count = 0;
    if (!in.Number(version, 4) || version != format::kChangesVersion || !in.Number(count, 4)) return std::nullopt;
    // Each record takes at least 16 bytes: a count beyond what is left is damage, not a reason to
    // reserve memory for it.
    if (count > in.Left() / 16) return std::nullopt;
    std::vector<EditionChanges> editions;
    for (std::uint32_t i = 0; i < count; ++i) {
        EditionChanges e;
        std::uint32_t flags = 0, added = 0, folders = 0;
        if (!in.Number(e.edition, 4) || !in.Number(flags, 4) || (flags & ~format::kChangesWayBack) != 0) return std::nullopt;
        if (!editions.empty() && e.edition <= editions.back().edition) return std::nullopt;
        e.wayBack = (flags & format::kChangesWayBack) != 0;
        if (!in.Number(added, 4) || added > in.Left() / 4) return std::nullopt;
        for (std::uint32_t j = 0; j < added; ++j) {
            std::uint32_t item = 0;
            if (!in.Number(item, 4) || (!e.added.empty() && item <= e.added.back())) return std::nullopt;
            e.added.push_back(item);
        }
        if (!in.Number(folders, 4) || folders > in.Left() / 3) return std::nullopt;
        for (std::uint32_t j = 0; j < folders; ++j) {
            std::string folder;
            if (!in.Text(folder) || !FolderFits(folder)) return std::nullopt;
            e.folders.push_back(std::move(folder));
        }
        editions.push_back(std::move(e));
    }
    if (in.Left() != 0) return std::nullopt;
    return editions;
}

}  // namespace changes
