// Reading, editing and writing the version block.
#include "pe/VersionInfo.h"

#include <algorithm>
#include <utility>

#include "pe/Errors.h"
#include "pe/Utf8.h"
#include "rtl/LittleEndian.h"

namespace {

// ReadVersionBlock accepts a fixed part only if it has exactly this many bytes and starts with
// this signature; NewVersionBlock writes both.
constexpr std::uint32_t kFixedSignature = 0xFEEF04BD;
constexpr std::size_t kFixedBytes = 52;
// ReadNode refuses deeper nesting, so a damaged block cannot drive the recursion without bound.
constexpr int kMaxDepth = 8;
const char16_t kRootKey[] = u"VS_VERSION_INFO";
const char16_t kStringFileInfo[] = u"StringFileInfo";
const char16_t kVarFileInfo[] = u"VarFileInfo";
// Japanese, code page 932: the installer's own table.
const char16_t kDefaultTable[] = u"041103A4";

// For example, 13 becomes 16 and 16 stays 16.
std::size_t Align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

[[noreturn]] void Damaged(const std::string& why) { throw PeFormatError("the version block is damaged: " + why); }

// The node at `pos`, which ends before `limit`; `length` receives its stored length.
VersionNode ReadNode(const std::vector<std::uint8_t>& bytes, std::size_t pos, std::size_t limit, int depth,
                     std::size_t& length) {
    if (depth > kMaxDepth) Damaged("its nodes nest too deep");
    // Each node opens with three 16-bit words: its length, its value length and its type, where
    // type 1 marks text.
    if (limit < pos || limit - pos < 6) Damaged("a node is cut short");
    const std::uint8_t* p = bytes.data() + pos;
    length = Load16(p);
    const std::size_t valueLength = Load16(p + 2);
    const std::uint16_t type = Load16(p + 4);
    // Children get their parent's `end` as their limit, so no node can claim bytes beyond its
    // parent.
    if (length < 6 || length > limit - pos) Damaged("a node's length runs past its parent");
    const std::size_t end = pos + length;
    VersionNode node;
    node.text = type == 1;
    std::size_t at = pos + 6;
    for (;; at += 2) {
        if (at + 2 > end) Damaged("a key has no end");
        const char16_t unit = Load16(bytes.data() + at);
        if (unit == 0) break;
        node.key += unit;
    }
    // A key that ends exactly at the node's end may have no padding after it, so `at` is clamped
    // to `end`.
    at = std::min(Align4(at + 2), end);
    std::size_t valueBytes = node.text ? valueLength * 2 : valueLength;
    // Some writers count a text value in bytes; take what fits.
    if (node.text && valueBytes > end - at && valueLength <= end - at) valueBytes = valueLength;
    if (valueBytes > end - at) Damaged("the value of \"" + Utf16ToUtf8(node.key) + "\" runs past its node");
    node.value.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at + valueBytes));
    // A text value that is taken as bytes may come out odd; one zero byte keeps it whole UTF-16
    // units.
    if (node.text && node.value.size() % 2 != 0) node.value.push_back(0);
    at = Align4(at + valueBytes);
    // Each child starts on the 4-byte boundary after the value or the previous child, and moves on
    // by its own stored length.
    while (at < end) {
        std::size_t childLength = 0;
        node.children.push_back(ReadNode(bytes, at, end, depth + 1, childLength));
        at = Align4(at + childLength);
    }
    return node;
}

void Pad(std::vector<std::uint8_t>& out) {
    while (out.size() % 4 != 0) out.push_back(0);
}

// Leaves room for the header, writes the key with its terminator, padding, the value and the
// padded children, and fills in the header only once the length is known. For example, the root
// key's 15 units plus the terminator take 32 bytes; 6+32 pads to 40, and the 52-byte fixed part
// brings it to 92 before any children.
void WriteNode(const VersionNode& node, std::vector<std::uint8_t>& out) {
    const std::size_t start = out.size();
    out.resize(start + 6);
    for (char16_t unit : node.key) out.push_back(static_cast<std::uint8_t>(unit)), out.push_back(unit >> 8);
    out.push_back(0), out.push_back(0);
    Pad(out);
    out.insert(out.end(), node.value.begin(), node.value.end());
    for (const VersionNode& child : node.children) {
        Pad(out);
        WriteNode(child, out);
    }
    const std::size_t length = out.size() - start;
    // A child is checked as it is written, so the innermost oversize node is the one named in the
    // error.
    if (length > 0xFFFF) {
        throw PackError("the version block's \"" + Utf16ToUtf8(node.key) +
                        "\" would be longer than the format allows (64 KiB); shorten its texts");
    }
    Store16(out.data() + start, static_cast<std::uint16_t>(length));
    // A text value counts UTF-16 units, including the terminator that TextValue adds; any other
    // value counts bytes.
    Store16(out.data() + start + 2, static_cast<std::uint16_t>(node.text ? node.value.size() / 2 : node.value.size()));
    Store16(out.data() + start + 4, node.text ? 1 : 0);
}

std::vector<std::uint8_t> TextValue(std::string_view utf8) {
    std::vector<std::uint8_t> value;
    for (char16_t unit : Utf8ToUtf16(utf8))
        value.push_back(static_cast<std::uint8_t>(unit)), value.push_back(unit >> 8);
    value.push_back(0), value.push_back(0);
    return value;
}

// The reference points into root.children, so any later insertion into that vector makes it
// invalid.
VersionNode& StringFileInfo(VersionNode& root) {
    if (VersionNode* found = root.Child(kStringFileInfo)) return *found;
    VersionNode info{kStringFileInfo, true, {}, {}};
    return *root.children.insert(root.children.begin(), std::move(info));
}

}  // namespace

const VersionNode* VersionNode::Child(std::u16string_view name) const {
    for (const VersionNode& child : children) {
        if (child.key == name) return &child;
    }
    return nullptr;
}

VersionNode* VersionNode::Child(std::u16string_view name) {
    // Casting away const is allowed here because this overload is reached only through a non-const
    // object.
    return const_cast<VersionNode*>(std::as_const(*this).Child(name));
}

std::optional<FileVersion> ParseFileVersion(std::string_view text, std::string& why) {
    FileVersion version{};
    std::size_t part = 0, digits = 0;
    std::uint32_t number = 0;
    // The loop runs one step past the end so that the last part is closed. An empty part, as in
    // "", "1..2" or "1.", fails on digits == 0.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            if (digits == 0) {
                why = "is not a version: give up to four numbers with dots between them, as 1.2.0.0";
                return std::nullopt;
            }
            if (part == 4) {
                why = "has more than four numbers; a file version has four, as 1.2.0.0";
                return std::nullopt;
            }
            version[part++] = static_cast<std::uint16_t>(number);
            number = 0, digits = 0;
            continue;
        }
        if (text[i] < '0' || text[i] > '9') {
            why = "is not a version: give up to four numbers with dots between them, as 1.2.0.0";
            return std::nullopt;
        }
        number = number * 10 + static_cast<std::uint32_t>(text[i] - '0');
        // Checking after each digit keeps `number` at most 65535*10+9, so it never overflows. Six
        // digits fail even when their value is small, as "000001" does.
        if (++digits > 5 || number > 0xFFFF) {
            why = "has a number over 65535, the most a part of a file version holds";
            return std::nullopt;
        }
    }
    return version;
}

std::string ShowFileVersion(const FileVersion& v) {
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." + std::to_string(v[3]);
}

VersionNode ReadVersionBlock(const std::vector<std::uint8_t>& bytes) {
    // The root's own length is a 16-bit field, so no block can be longer. Bytes after the root's
    // stored length are ignored.
    if (bytes.size() > 0xFFFF) Damaged("it is longer than its format allows");
    std::size_t length = 0;
    VersionNode root = ReadNode(bytes, 0, bytes.size(), 0, length);
    if (root.key != kRootKey) Damaged("it does not begin with VS_VERSION_INFO");
    // An empty fixed part is accepted; any other fixed part must match in both size and signature.
    if (!root.value.empty() && (root.value.size() != kFixedBytes || Load32(root.value.data()) != kFixedSignature))
        Damaged("its fixed part has another size or signature");
    return root;
}

std::vector<std::uint8_t> WriteVersionBlock(const VersionNode& root) {
    std::vector<std::uint8_t> out;
    WriteNode(root, out);
    return out;
}

VersionNode NewVersionBlock() {
    VersionNode root{kRootKey, false, std::vector<std::uint8_t>(kFixedBytes, 0), {}};
    std::uint8_t* fixed = root.value.data();
    Store32(fixed, kFixedSignature);
    Store32(fixed + 4, 0x00010000);  // structure version 1.0
    Store32(fixed + 32, 0x3F);       // flags mask
    Store32(fixed + 40, 0x4);        // VOS__WINDOWS32
    Store32(fixed + 44, 0x1);        // VFT_APP
    return root;
}

void SetFixedVersion(VersionNode& root, const FileVersion& v) {
    if (root.value.size() != kFixedBytes) root.value = NewVersionBlock().value;
    const std::uint32_t ms = static_cast<std::uint32_t>(v[0]) << 16 | v[1];
    const std::uint32_t ls = static_cast<std::uint32_t>(v[2]) << 16 | v[3];
    std::uint8_t* fixed = root.value.data();
    Store32(fixed + 8, ms), Store32(fixed + 12, ls);   // file version
    Store32(fixed + 16, ms), Store32(fixed + 20, ls);  // product version
}

void SetVersionString(VersionNode& root, std::u16string_view name, std::string_view value) {
    // The default table and the translation are added only when there is no table at all. The
    // translation's value is bytes, not text, so its length counts bytes.
    if (StringFileInfo(root).children.empty()) {
        StringFileInfo(root).children.push_back({kDefaultTable, true, {}, {}});
        if (root.Child(kVarFileInfo) == nullptr) {
            VersionNode translation{u"Translation", false, {0x11, 0x04, 0xA4, 0x03}, {}};
            root.children.push_back({kVarFileInfo, true, {}, {std::move(translation)}});
        }
    }
    // This is fetched again because pushing onto root.children can move the node that was found
    // earlier.
    VersionNode& info = StringFileInfo(root);
    for (VersionNode& table : info.children) {
        VersionNode* entry = table.Child(name);
        if (entry == nullptr) entry = &table.children.emplace_back(VersionNode{std::u16string(name), true, {}, {}});
        // An existing entry that was stored as bytes is turned into text, so WriteNode counts its
        // length in units.
        entry->text = true;
        entry->value = TextValue(value);
    }
}

// Only the first table is read. The text ends at the first zero unit, and a trailing odd byte is
// skipped.
std::optional<std::string> VersionString(const VersionNode& root, std::u16string_view name) {
    const VersionNode* info = root.Child(kStringFileInfo);
    if (info == nullptr || info->children.empty()) return std::nullopt;
    const VersionNode* entry = info->children.front().Child(name);
    if (entry == nullptr) return std::nullopt;
    std::u16string text;
    for (std::size_t i = 0; i + 1 < entry->value.size(); i += 2) {
        const char16_t unit = Load16(entry->value.data() + i);
        if (unit == 0) break;
        text += unit;
    }
    return Utf16ToUtf8(text);
}

std::optional<FileVersion> FixedFileVersion(const VersionNode& root) {
    // The file version comes from the words at offsets 8 and 12, where SetFixedVersion writes it.
    if (root.value.size() != kFixedBytes) return std::nullopt;
    const std::uint32_t ms = Load32(root.value.data() + 8), ls = Load32(root.value.data() + 12);
    return FileVersion{static_cast<std::uint16_t>(ms >> 16), static_cast<std::uint16_t>(ms),
                       static_cast<std::uint16_t>(ls >> 16), static_cast<std::uint16_t>(ls)};
}
