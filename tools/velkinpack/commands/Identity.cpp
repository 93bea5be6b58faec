// Preparing the patch's identity and writing it into the stub's resources.
#include "commands/Identity.h"

#include <algorithm>

#include "commands/PackageRules.h"
#include "package/Format.h"
#include "pe/Errors.h"
#include "commands/Files.h"
#include "pe/Utf8.h"
#include "rtl/FileSystem.h"

namespace {

// The standard Windows resource type numbers of a version block and an icon group.
constexpr std::uint16_t kTypeVersion = 16, kTypeGroupIcon = 14;
// Longer texts than this are no name; the properties dialog shows one line.
constexpr std::size_t kMaxTextChars = 256;

// False, with an error, when the text cannot stand in the file's properties.
bool CheckText(const std::string& option, const std::string& text, Problems& problems) {
    // Length is counted in decoded code points, not bytes, so a 256-character Japanese name passes
    // even though it takes more than 256 bytes of UTF-8.
    const auto decoded = DecodeUtf8(text);
    std::string why;
    if (!decoded) why = "is not valid UTF-8 text";
    else if (decoded->size() > kMaxTextChars) why = "is longer than " + std::to_string(kMaxTextChars) + " characters";
    else {
        // The loop does not stop at the first hit; any character below 0x20, or DEL, sets the same
        // reason, so "a\tb" is refused.
        for (char32_t c : *decoded) {
            if (c < 0x20 || c == 0x7F) why = "holds a control character (a line break or a TAB)";
        }
    }
    // The text passes only when no check set a reason.
    if (why.empty()) return true;
    problems.Error(option + " \"" + text + "\" " + why + "; give a short name on one line");
    return false;
}

}  // namespace

// Every given value is checked even after an earlier one fails, so one run reports all the bad
// options; any failure makes the whole result empty.
std::optional<PreparedIdentity> PrepareIdentity(const PatchIdentity& identity, Problems& problems,
                                                const std::string& optionPrefix) {
    PreparedIdentity prepared;
    bool ok = true;
    if (identity.fileVersion) {
        std::string why;
        prepared.version = ParseFileVersion(*identity.fileVersion, why);
        if (!prepared.version) {
            problems.Error(optionPrefix + "file-version " + *identity.fileVersion + " " + why);
            ok = false;
        }
    }
    // References tie each option's name to its input and its prepared slot, so one loop checks all
    // three texts.
    const struct {
        const char* option;
        const std::optional<std::string>& given;
        std::optional<std::string>& out;
    } texts[] = {{"product-name", identity.productName, prepared.productName},
                 {"company", identity.company, prepared.company},
                 {"description", identity.description, prepared.description}};
    for (const auto& t : texts) {
        if (!t.given) continue;
        // A text is copied unchanged into the prepared identity only after it passes CheckText.
        if (CheckText(optionPrefix + t.option, *t.given, problems)) t.out = *t.given;
        else ok = false;
    }
    // An empty icon path keeps the stub's icon, and no file is looked at.
    if (!identity.icon.empty()) {
        const os::FileInfo info = os::FsStat(identity.icon);
        std::string why;
        // The file is checked with a stat before it is opened, so a missing file or a folder gets
        // a plain message. An oversized file is refused before the whole of it is read into
        // memory.
        if (!info.exists || info.directory) {
            why = "no such file; give the path of an .ico file";
        } else if (info.size > kMaxIconFileBytes) {
            why = "is " + std::to_string(info.size) + " bytes long; an icon file may be at most " +
                  std::to_string(kMaxIconFileBytes) + " bytes";
        } else {
            const auto file = files::OpenInput(identity.icon);
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file->Size()));
            // A zero-byte file skips the read and leaves ReadIcoFile to refuse the empty bytes.
            if (!bytes.empty()) file->ReadAt(0, bytes.data(), bytes.size());
            std::string bad;
            prepared.icon = ReadIcoFile(bytes, bad);
            if (!prepared.icon) why = "is not an .ico file: it " + bad + "; save the icon as a Windows .ico file";
        }
        if (!why.empty()) {
            problems.Error(optionPrefix + "icon " + identity.icon + ": " + why);
            ok = false;
        }
    }
    if (!ok) return std::nullopt;
    return prepared;
}

// The icon is replaced whether or not any version text is given; the version block is rewritten
// only when at least one of the four values is set.
void ApplyIdentity(const PreparedIdentity& identity, ResourceTree& tree, std::vector<std::string>& log) {
    if (identity.icon) {
        const std::string group = ReplaceIconGroup(tree, *identity.icon, format::kIconName);
        log.push_back("icon       " + group + ", " + std::to_string(identity.icon->size()) +
                      (identity.icon->size() == 1 ? " image" : " images"));
    }
    if (!identity.version && !identity.productName && !identity.company && !identity.description) return;

    // The stub's block keeps its place (name and language); a stub without one gets block 1 in
    // the neutral language.
    const ResourceKey versionType = ResourceKey::Id(kTypeVersion);
    // This default is used only when the tree has no version entry: type 16, name 1, language 0,
    // holding a new empty block.
    ResourceEntry entry{versionType, ResourceKey::Id(1), ResourceKey::Id(0), 0, {}};
    VersionNode block = NewVersionBlock();
    // Only the first version entry in sorted order is taken and edited; the fields it already has
    // are kept unless set below.
    for (const ResourceEntry* e : tree.Sorted()) {
        if (e->type != versionType) continue;
        entry = *e;
        block = ReadVersionBlock(e->data.ReadAll());
        break;
    }
    std::string shown;
    if (identity.version) {
        SetFixedVersion(block, *identity.version);
        const std::string text = ShowFileVersion(*identity.version);
        SetVersionString(block, u"FileVersion", text);
        SetVersionString(block, u"ProductVersion", text);
        shown += "version " + text;
    }
    const struct {
        const std::optional<std::string>& value;
        const char16_t* key;
        const char* label;
    } texts[] = {{identity.productName, u"ProductName", "product"},
                 {identity.company, u"CompanyName", "company"},
                 {identity.description, u"FileDescription", "description"}};
    for (const auto& t : texts) {
        if (!t.value) continue;
        SetVersionString(block, t.key, *t.value);
        shown += std::string(shown.empty() ? "" : ", ") + t.label + " \"" + *t.value + "\"";
    }
    // Every version entry with the block's name and language is removed first, so the rewritten
    // block replaces the stub's instead of sitting beside it.
    const ResourceKey name = entry.name, language = entry.language;
    tree.RemoveIf(
        [&](const ResourceEntry& e) { return e.type == versionType && e.name == name && e.language == language; });
    entry.data = DataRef::Bytes(WriteVersionBlock(block), "version block");
    tree.Add(std::move(entry));
    log.push_back("identity   " + shown);
}

ShownIdentity ReadIdentity(const ResourceTree& tree) {
    ShownIdentity shown;
    for (const ResourceEntry* e : tree.Sorted()) {
        // An icon group larger than kMaxIconGroupBytes is passed over and the next group is tried;
        // the first group within the limit is counted, and it counts 0 when it cannot be read.
        if (e->type == ResourceKey::Id(kTypeGroupIcon) && e->data.size <= kMaxIconGroupBytes) {
            const auto entries = ReadIconGroup(e->data.ReadAll());
            shown.iconImages = entries ? static_cast<int>(entries->size()) : 0;
            break;
        }
    }
    for (const ResourceEntry* e : tree.Sorted()) {
        // Blocks over 0xFFFF bytes are passed over. The first block that fits ends the search even
        // when it is damaged: the PeFormatError is swallowed, and the fields stay as far as they
        // were filled.
        if (e->type != ResourceKey::Id(kTypeVersion) || e->data.size > 0xFFFF) continue;
        try {
            const VersionNode block = ReadVersionBlock(e->data.ReadAll());
            if (const auto v = FixedFileVersion(block)) shown.fileVersion = ShowFileVersion(*v);
            shown.productName = VersionString(block, u"ProductName");
            shown.company = VersionString(block, u"CompanyName");
            shown.description = VersionString(block, u"FileDescription");
        } catch (const PeFormatError&) {
        }
        break;
    }
    return shown;
}

namespace {

// The lines of an identity file, by key, and where build puts each value.
const struct {
    // The order of these rows is the order of the lines IdentityFileText writes; the parser
    // accepts them in any order.
    const char* key;
    // The icon row has no text member in either struct and is handled apart in both the parser and
    // the writer.
    std::optional<std::string> PatchIdentity::*text;  // nullptr: the icon
    std::optional<std::string> ShownIdentity::*shown;
} kIdentityLines[] = {
    {"file-version", &PatchIdentity::fileVersion, &ShownIdentity::fileVersion},
    {"product-name", &PatchIdentity::productName, &ShownIdentity::productName},
    {"company", &PatchIdentity::company, &ShownIdentity::company},
    {"description", &PatchIdentity::description, &ShownIdentity::description},
    {"icon", nullptr, nullptr},
};

// Each line starts with '#', so ParseIdentityFile skips the whole header when it reads the file
// back.
const char kIdentityHeader[] =
    "# The patch's identity as its file properties show it, written by velkinpack extract and read\n"
    "# by velkinpack build: what the stub shows already stays as the stub has it, and build's\n"
    "# options (--file-version, --product-name, --company, --description, --icon) win over a line.\n";

}  // namespace

std::optional<PatchIdentity> ParseIdentityFile(const std::string& utf8Text, const std::string& fileName,
                                               const std::string& folder, Problems& problems) {
    PatchIdentity identity;
    std::vector<std::string> seen;
    std::size_t start = 0;
    // Blank and comment lines still advance the number, so an error names the line as an editor
    // shows it.
    for (int number = 1; start < utf8Text.size(); ++number) {
        // A last line without '\n' ends at the text's size, and start then passes the end. A
        // trailing '\n' makes start equal the size and ends the loop without an extra empty line.
        const std::size_t end = std::min(utf8Text.find('\n', start), utf8Text.size());
        std::string line = utf8Text.substr(start, end - start);
        start = end + 1;
        // CRLF lines are read like LF lines.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        // The key ends at the first space or TAB and the value is everything after that one
        // character, with inner spaces kept. A bare "company" line gives an empty but present
        // company, which is how IdentityFileText writes an empty text.
        const std::size_t space = line.find_first_of(" \t");
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
        const auto known = std::find_if(std::begin(kIdentityLines), std::end(kIdentityLines),
                                        [&](const auto& l) { return key == l.key; });
        const std::string at = fileName + " line " + std::to_string(number) + ": ";
        if (known == std::end(kIdentityLines)) {
            problems.Error(at + "\"" + key +
                           "\" is none of file-version, product-name, company, description and icon");
            return std::nullopt;
        }
        // Each key may appear once; a repeat fails the whole file.
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
            problems.Error(at + "a second " + key + " line");
            return std::nullopt;
        }
        seen.push_back(key);
        if (known->text != nullptr) {
            identity.*known->text = value;
        } else if (value.empty()) {
            problems.Error(at + "the icon line names no .ico file");
            return std::nullopt;
        } else {
            // A leading slash or backslash, or a drive letter such as "C:", keeps the path as
            // given; any other path is joined to the patch folder.
            const bool absolute = value[0] == '/' || value[0] == '\\' || (value.size() > 1 && value[1] == ':');
            identity.icon = absolute ? value : package::JoinPath(folder, value);
        }
    }
    return identity;
}

std::string IdentityFileText(const ShownIdentity& shown, const std::string& iconFile) {
    std::string text = kIdentityHeader;
    for (const auto& line : kIdentityLines) {
        if (line.shown == nullptr) {
            // The icon line is written only when extract wrote an icon file, under the name it was
            // given.
            if (!iconFile.empty()) text += std::string(line.key) + " " + iconFile + "\n";
        } else if (const auto& value = shown.*line.shown) {
            // An empty shown text is written as the bare key, which the parser reads back as an
            // empty but present value.
            text += std::string(line.key) + (value->empty() ? "" : " " + *value) + "\n";
        }
    }
    return text;
}

void AddFolderIdentity(const PreparedIdentity& folder, const ResourceTree& stub, PreparedIdentity& identity) {
    const ShownIdentity shown = ReadIdentity(stub);
    if (!identity.version && folder.version && shown.fileVersion != ShowFileVersion(*folder.version))
        identity.version = folder.version;
    const struct {
        const std::optional<std::string>& wanted;
        const std::optional<std::string>& shown;
        std::optional<std::string>& out;
    } texts[] = {{folder.productName, shown.productName, identity.productName},
                 {folder.company, shown.company, identity.company},
                 {folder.description, shown.description, identity.description}};
    for (const auto& t : texts) {
        // Comparing the optionals treats a text the stub lacks as different, so a folder value is
        // added where the stub shows none.
        if (!t.out && t.wanted && t.wanted != t.shown) t.out = t.wanted;
    }
    // The icon is compared by its decoded images, so an identical icon from the folder leaves the
    // stub's icon group in place.
    if (!identity.icon && folder.icon && IconGroupImages(stub) != folder.icon) identity.icon = folder.icon;
}
