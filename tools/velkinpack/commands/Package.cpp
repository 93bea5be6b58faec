// What building, inspecting and extracting share: the names of the package's resources as the
// packer stores them, and the checks of a picture and of the image's size.
#include "commands/PackageRules.h"

#include <algorithm>

#include "commands/Package.h"
#include "commands/Files.h"
#include "commands/Sha256.h"
#include "package/Format.h"
#include "package/ItemName.h"
#include "rtl/FileSystem.h"
#include "console/Platform.h"
#include "rtl/Ascii.h"
#include "script/Cp932.h"
#include "rtl/Exceptions.h"
#include "rtl/Graphics.h"
#include "rtl/LittleEndian.h"

namespace package {

// Joins with the folder's own separator style. An empty folder gives `relative` unchanged, and a
// trailing '/' or '\' is kept as the separator. A folder with backslashes and no '/' gets '\' and
// has the slashes of `relative` turned to backslashes. For example, "C:\Game" and "data/a.bin"
// give "C:\Game\data\a.bin", while "out" and "data/a.bin" give "out/data/a.bin".
std::string JoinPath(const std::string& folder, const std::string& relative) {
    if (folder.empty()) return relative;
    const char last = folder.back();
    if (last == '/' || last == '\\') return folder + relative;
    const bool backslashes = folder.find('\\') != std::string::npos && folder.find('/') == std::string::npos;
    if (!backslashes) return folder + "/" + relative;
    std::string joined = folder + "\\" + relative;
    // The replacement starts at the folder's end, so only the added separator and `relative` are
    // rewritten.
    std::replace(joined.begin() + static_cast<std::ptrdiff_t>(folder.size()), joined.end(), '/', '\\');
    return joined;
}

// Lists each folder once and keeps the listing in byFolder_ for later calls. A name that does not
// convert to code page 932 is never matched. Returns an empty string when no listed name has the
// same folded form.
std::string FolderListings::Find(const std::string& folder, const std::string& cp932Name) {
    auto listed = byFolder_.find(folder);
    if (listed == byFolder_.end()) {
        std::vector<std::string> names = os::FsDirectoryEntries(folder);
        // Sorting before emplace decides which name wins when several fold alike: emplace keeps
        // the first one, so the lowest in sort order is used.
        std::sort(names.begin(), names.end());
        std::map<std::string, std::string> byName;  // the first name of each folded form
        for (const std::string& name : names) {
            std::string cp932;
            if (Utf8ToCp932(name, cp932)) byName.emplace(FoldItemName(cp932), name);
        }
        listed = byFolder_.emplace(folder, std::move(byName)).first;
    }
    const auto match = listed->second.find(FoldItemName(cp932Name));
    return match == listed->second.end() ? std::string() : match->second;
}

// Walks `relative` one '/'-separated part at a time. A part that exists as spelled is taken as it
// is; otherwise the folder's listing supplies a name that folds the same. Without `listings`, the
// local `once` caches listings for this call only.
std::string SystemPathOf(const std::string& folder, const std::string& relative, FolderListings* listings) {
    FolderListings once;
    FolderListings& listed = listings != nullptr ? *listings : once;
    std::string at = folder;
    bool found = true;  // every name so far is there
    // Each part ends at the next '/' or at the end of the string. Setting `start` past the end
    // stops the loop, so "a/b" gives the parts "a" and "b", and a trailing '/' gives an empty last
    // part.
    for (std::size_t start = 0; start <= relative.size();) {
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        const std::string part = relative.substr(start, end - start);
        start = end + 1;
        const std::string exact = JoinPath(at, part);
        std::string wanted;
        // Once a part was not found, the later parts are appended as given with no listing. The
        // same happens for a part that exists exactly or cannot be put in code page 932.
        if (!found || os::FsStat(exact).exists || !Utf8ToCp932(part, wanted)) {
            at = exact;
            found = found && os::FsStat(exact).exists;
            continue;
        }
        const std::string match = listed.Find(at, wanted);
        found = !match.empty();
        // On no match the part is appended as given and `found` turns false, so the returned path
        // names where the file would be.
        at = JoinPath(at, found ? match : part);
    }
    return at;
}

// Inserts a comma every three digits counting from the right, stopping before position 0 so that
// no comma leads. For example, 1234567 gives "1,234,567 bytes", 123 gives "123 bytes" and 1 gives
// "1 byte".
std::string Bytes(std::uint64_t n) {
    std::string digits = std::to_string(n);
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), ",");
    return digits + (n == 1 ? " byte" : " bytes");
}

// Rounds to the nearest MiB by adding half a MiB (1 << 19) before shifting. For example, 1,572,864
// bytes (1.5 MiB) gives "2 MiB" and 524,287 gives "0 MiB".
std::string Mib(std::uint64_t n) { return std::to_string((n + (1 << 19)) >> 20) + " MiB"; }

// A file that the caller has found to be small enough to hold in memory.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
    const auto file = files::OpenInput(path);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file->Size()));
    // An empty file is not read at all.
    if (!bytes.empty()) file->ReadAt(0, bytes.data(), bytes.size());
    return bytes;
}

// False, with an error, when the file is missing or larger than `limit`.
bool CheckSmallFile(const std::string& path, std::uint64_t limit, const std::string& what, const std::string& fix,
                    Problems& problems) {
    // A missing file's error carries `fix`; a file over `limit` gets an error naming `what` and
    // the limit. A size equal to `limit` passes.
    const os::FileInfo info = os::FsStat(path);
    if (!info.exists) {
        problems.Error(path + ": no such file; " + fix);
        return false;
    }
    if (info.size > limit) {
        problems.Error(path + ": is " + Bytes(info.size) + " long; " + what + " may be at most " + Bytes(limit));
        return false;
    }
    return true;
}

// Judges a picture as the installer loads it; returns true when it will load.
bool CheckPicture(const std::vector<std::uint8_t>& bytes, const std::string& label, Problems& problems, int& width,
                  int& height) {
    // An empty picture is only a warning and still counts as loadable, and `width` and `height`
    // are then left as the caller set them.
    if (bytes.empty()) {
        problems.Warning(label + " is empty; the installer window will show no picture");
        return true;
    }
    const std::optional<BitmapLayout> layout = ParseBitmapImage(bytes.data(), bytes.size());
    if (!layout) {
        problems.Error(label +
                       " is not a BMP picture the installer can load (an uncompressed Windows bitmap, "
                       "1 to 32 bits per pixel, beginning with \"BM\"); save it as a 24-bit BMP");
        return false;
    }
    width = layout->width;
    height = layout->height;
    // A size other than the installer window's is only a warning; the result stays true.
    if (width != format::kWindowWidth || height != format::kWindowHeight) {
        problems.Warning(label + " is " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels; the installer window shows " + std::to_string(format::kWindowWidth) + " x " +
                         std::to_string(format::kWindowHeight) + " from its top-left corner");
    }
    return true;
}

std::string Describe(const ResourceEntry& e) { return e.type.Display(true) + " " + e.name.Display(); }

// Streams the range through SHA-256 in the pieces ReadRange hands over, so the whole range is
// never held at once.
std::string DigestOf(const DataRef& data) {
    Sha256 sha;
    ReadRange(*data.source, data.offset, data.size,
              [&](const std::uint8_t* bytes, std::size_t n) { sha.Add(bytes, n); });
    return sha.HexDigest();
}

digest::Digest Xxh3Of(const DataRef& data) {
    digest::Hasher hasher;
    ReadRange(*data.source, data.offset, data.size,
              [&hasher](const std::uint8_t* bytes, std::size_t n) { hasher.Add(bytes, n); });
    return hasher.Finish();
}

// Sets `size` from the opened file, then hashes the whole file and releases it.
digest::Digest Xxh3OfFile(const std::string& path, std::uint64_t& size) {
    const auto file = files::OpenInput(path);
    size = file->Size();
    const digest::Digest sum = Xxh3Of(DataRef::Whole(file));
    file->Release();
    return sum;
}

// Feeds each piece to both hashers, so the data is read only once for the two digests.
std::pair<std::string, digest::Digest> DigestsOf(const DataRef& data) {
    Sha256 sha;
    digest::Hasher hasher;
    ReadRange(*data.source, data.offset, data.size, [&](const std::uint8_t* bytes, std::size_t n) {
        sha.Add(bytes, n);
        hasher.Add(bytes, n);
    });
    return {sha.HexDigest(), hasher.Finish()};
}

// The one entry of a package resource, with a warning when it is not stored as the packer does.
std::optional<ResourceEntry> FindPackageEntry(const ResourceTree& tree, const ResourceKey& type,
                                              const ResourceKey& name, const std::string& file, Problems& problems) {
    // When several languages hold the entry, the first found is returned and a warning says which
    // language the installer picks depends on the user.
    const auto found = tree.FindAll(type, name);
    if (found.empty()) return std::nullopt;
    const std::string what = file + ": " + Describe(*found.front());
    if (found.size() > 1) {
        problems.Warning(what + " is stored under " + std::to_string(found.size()) +
                         " languages; which one the installer gets depends on the user's language");
    } else if (found.front()->language != PackageLanguage()) {
        problems.Warning(what + " is stored under language " + found.front()->language.Display() +
                         ", not the neutral language");
    }
    return *found.front();
}

std::string OverImageLimit() {
    return "; the 32-bit installer maps its whole image below 2 GiB, and the packer accepts at most " +
           Mib(format::kMaxImageBytes) + ". Split the patch into several installers";
}

// Above kMaxImageBytes the size is an error; above kWarnImageBytes it is only a warning. Both
// tests are strict, so a size exactly at a limit does not trip it.
void CheckImageSize(std::uint64_t imageBytes, Problems& problems) {
    if (imageBytes > format::kMaxImageBytes) {
        problems.Error("the patch would take " + Mib(imageBytes) + " of address space when loaded" + OverImageLimit());
    } else if (imageBytes > format::kWarnImageBytes) {
        problems.Warning("the patch takes " + Mib(imageBytes) +
                         " of address space when loaded; it may not start on 32-bit Windows, which gives a program "
                         "2 GiB in all (on 64-bit Windows it starts up to " +
                         Mib(format::kMaxImageBytes) + "). Split the patch to reach players on 32-bit Windows");
    }
}

// Each key is built by name from package/Format.h's constants, so the packer's and the installer's
// names stay the same.
ResourceKey BackgroundType() { return ResourceKey::Name(format::kBackgroundType); }
ResourceKey BackgroundName() { return ResourceKey::Name(format::kBackgroundName); }
ResourceKey ScriptType() { return ResourceKey::Name(format::kScriptType); }
ResourceKey ScriptName() { return ResourceKey::Name(format::kScriptName); }
ResourceKey PayloadType() { return ResourceKey::Name(format::kPayloadType); }
ResourceKey PayloadName(int number) { return ResourceKey::Name(format::PayloadResourceName(number)); }
ResourceKey PackageLanguage() { return ResourceKey::Id(format::kPackageLanguage); }
ResourceKey DigestsType() { return ResourceKey::Name(format::kDigestsType); }
ResourceKey DigestsName() { return ResourceKey::Name(format::kDigestsName); }
ResourceKey EditionsType() { return ResourceKey::Name(format::kEditionsType); }
ResourceKey EditionsName() { return ResourceKey::Name(format::kEditionsName); }
ResourceKey EncodingsType() { return ResourceKey::Name(format::kEncodingsType); }
ResourceKey EncodingsName() { return ResourceKey::Name(format::kEncodingsName); }
ResourceKey ChangesType() { return ResourceKey::Name(format::kChangesType); }
ResourceKey ChangesName() { return ResourceKey::Name(format::kChangesName); }

// Only named keys whose name is the prefix followed by 1 to 18 decimal digits are accepted.
// Eighteen digits stay below the long long limit, so the loop cannot overflow.
std::optional<long long> PayloadNumber(const ResourceKey& name, bool* canonical) {
    if (!name.named) return std::nullopt;
    // The -1 drops the prefix array's terminating zero.
    const std::u16string prefix(std::begin(format::kPayloadPrefix), std::end(format::kPayloadPrefix) - 1);
    if (name.name.size() <= prefix.size() || name.name.size() > prefix.size() + 18) return std::nullopt;
    // The prefix is compared through ResourceKey::Matches, the same test the other package names
    // use.
    if (!ResourceKey{true, 0, name.name.substr(0, prefix.size())}.Matches(ResourceKey{true, 0, prefix}))
        return std::nullopt;
    long long number = 0;
    for (std::size_t i = prefix.size(); i < name.name.size(); ++i) {
        const char16_t c = name.name[i];
        if (c < u'0' || c > u'9') return std::nullopt;
        number = number * 10 + (c - u'0');
    }
    if (canonical != nullptr) {
        *canonical =
            number <= 0x7FFFFFFF && (name.name[prefix.size()] != u'0' || name.name.size() == prefix.size() + 1);
    }
    return number;
}

// Payload names count by PayloadNumber alone, so non-canonical spellings are package resources
// too.
bool IsPackageResource(const ResourceEntry& e) {
    return (e.type.Matches(BackgroundType()) && e.name.Matches(BackgroundName())) ||
           (e.type.Matches(ScriptType()) && e.name.Matches(ScriptName())) ||
           (e.type.Matches(DigestsType()) && e.name.Matches(DigestsName())) ||
           (e.type.Matches(EditionsType()) && e.name.Matches(EditionsName())) ||
           (e.type.Matches(EncodingsType()) && e.name.Matches(EncodingsName())) ||
           (e.type.Matches(ChangesType()) && e.name.Matches(ChangesName())) ||
           (e.type.Matches(PayloadType()) && PayloadNumber(e.name).has_value());
}

// Non-payload resources stay in read_ once read, and the map keeps their bytes where they are, so
// pointers handed out for them stay valid. Payloads share the one slot payload_.
bool PatchFileResources::Find(const std::string& name, const std::string& type, const unsigned char*& data,
                              std::size_t& size) const {
    const std::string key = type + "/" + name;
    const bool payload = type == format::kPayloadType;
    const std::vector<std::uint8_t>* bytes = payload && payloadKey_ == key ? &payload_ : nullptr;
    if (const auto it = read_.find(key); !payload && it != read_.end()) bytes = &it->second;
    if (bytes == nullptr) {
        const ResourceKey wantedType = ResourceKey::Name(type), wantedName = ResourceKey::Name(name);
        // Searches by halves with nullptr as the probe, which the comparison reads as the wanted
        // type and name. This needs sorted_ to be in KeyLess order of type, then name.
        const auto [from, to] = std::equal_range(
            sorted_.begin(), sorted_.end(), nullptr, [&](const ResourceEntry* a, const ResourceEntry* b) {
                const ResourceKey& aType = a ? a->type : wantedType;
                const ResourceKey& bType = b ? b->type : wantedType;
                // When neither type is less, the types are equal and the names decide.
                if (KeyLess(aType, bType) || KeyLess(bType, aType)) return KeyLess(aType, bType);
                return KeyLess(a ? a->name : wantedName, b ? b->name : wantedName);
            });
        const std::vector<const ResourceEntry*> found(from, to);
        if (found.empty()) return false;
        // The installer asks for no language: the neutral entry, where there is one.
        const auto neutral = std::find_if(found.begin(), found.end(),
                                          [](const ResourceEntry* e) { return e->language == PackageLanguage(); });
        std::vector<std::uint8_t> read = (neutral != found.end() ? *neutral : found.front())->data.ReadAll();
        if (payload) {
            // Replacing payload_ drops the previous payload's bytes, so a pointer given out for it
            // must not be used after this.
            payload_ = std::move(read);
            payloadKey_ = key;
            bytes = &payload_;
        } else {
            bytes = &read_.emplace(key, std::move(read)).first->second;
        }
    }
    data = bytes->data();
    size = bytes->size();
    return true;
}

bool HasPackage(const ResourceTree& tree) {
    const auto& entries = tree.Entries();
    return std::any_of(entries.begin(), entries.end(), IsPackageResource);
}

// Prefers the neutral-language entry. A size other than kStubMarkBytes, or first four bytes other
// than the magic, make the mark damaged; otherwise the contract is the 32-bit value after the
// magic.
StubMark ReadStubMark(const ResourceTree& tree) {
    const auto found = tree.FindAll(ResourceKey::Name(format::kStubMarkType), ResourceKey::Name(format::kStubMarkName));
    if (found.empty()) return {};
    const auto neutral = std::find_if(found.begin(), found.end(),
                                      [](const ResourceEntry* e) { return e->language == PackageLanguage(); });
    const ResourceEntry& entry = neutral != found.end() ? **neutral : *found.front();
    if (entry.data.size != format::kStubMarkBytes) return {StubMark::kDamaged, 0};
    const std::vector<std::uint8_t> bytes = entry.data.ReadAll();
    if (!std::equal(bytes.begin(), bytes.begin() + 4, format::kStubMarkMagic)) return {StubMark::kDamaged, 0};
    return {StubMark::kPresent, Load32(bytes.data() + 4)};
}

std::string DescribeProgram(const PeImage& image, const ResourceTree& tree) {
    const ShownIdentity shown = ReadIdentity(tree);
    std::string says;
    // The description wins over the product name, and an empty text is skipped. For example, an
    // empty description, a product name "X" and file version "1.0" give `"X", version 1.0`.
    for (const auto* text : {&shown.description, &shown.productName}) {
        if (says.empty() && *text && !(*text)->empty()) says = "\"" + **text + "\"";
    }
    if (shown.fileVersion) says += (says.empty() ? "version " : ", version ") + *shown.fileVersion;
    return "a Windows program (" + image.FormatName() + ", " + image.MachineName() +
           (says.empty() ? "" : "; its properties say " + says) + ")";
}

std::string StubRefusal(const PeImage& image, const ResourceTree& tree) {
    const StubMark mark = ReadStubMark(tree);
    const std::string use = std::string("; name the installer stub (") + kStubFileName + ", beside the packer) with --stub FILE";
    switch (mark.state) {
        case StubMark::kAbsent:
            // Without a mark, any package resource means a patch of an older packer rather than a
            // program that is no stub at all.
            if (HasPackage(tree)) {
                return "a patch made by an older packer, whose stub carries no mark of an installer stub; build on "
                       "this packer's stub instead (velkinpack extract gives the patch's folder back)";
            }
            return "not an installer stub: " + DescribeProgram(image, tree) + " without the mark that every stub " +
                   "carries (" + format::kStubMarkType + " " + format::kStubMarkName + ")" + use;
        case StubMark::kDamaged:
            return std::string("its stub mark (") + format::kStubMarkType + " " + format::kStubMarkName +
                   ") is damaged" + use;
        case StubMark::kPresent:
            // Only a contract equal to this packer's gives the empty result that accepts the stub.
            if (mark.contract == format::kContractVersion) return {};
            return "a stub whose installer reads version " + std::to_string(mark.contract) +
                   " of the patch package, and this packer writes version " +
                   std::to_string(format::kContractVersion) + "; use the stub that came with this packer";
    }
    // Reached only for a state outside the three the switch handles.
    return {};
}

}  // namespace package
