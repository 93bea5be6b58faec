// Building, inspecting and extracting the patch package.
#include "Package.h"

#include <algorithm>

#include "Cp932.h"
#include "Errors.h"
#include "PeChecksum.h"
#include "PeWriter.h"
#include "Platform.h"
#include "Sha256.h"
#include "rtl/Ascii.h"
#include "rtl/Exceptions.h"
#include "rtl/Graphics.h"
#include "rtl/SysUtils.h"

namespace package {
namespace {

// Payload resources are named with this prefix followed by the item's decimal number.
// PayloadNumber builds its match from the array without the terminating NUL, so the prefix it
// compares is 13 characters.
const char kPayloadPrefix[] = "RESOURCE_FILE";

// Joins with the separator the folder already uses (a Windows path keeps its backslashes).
std::string JoinPath(const std::string& folder, const std::string& relative) {
    if (folder.empty()) return relative;
    const char last = folder.back();
    if (last == '/' || last == '\\') return folder + relative;
    // The folder counts as backslash-style only when it holds a backslash and no slash. A mixed
    // folder such as "a\b/c" is joined with "/".
    const bool backslashes = folder.find('\\') != std::string::npos && folder.find('/') == std::string::npos;
    if (!backslashes) return folder + "/" + relative;
    std::string joined = folder + "\\" + relative;
    // Only the part after the folder is converted, so "C:\out" plus "sub/x.bin" gives
    // "C:\out\sub\x.bin" and the folder itself is left as given.
    std::replace(joined.begin() + static_cast<std::ptrdiff_t>(folder.size()), joined.end(), '/', '\\');
    return joined;
}

// Groups digits in threes from the right: for 1234567 the loop inserts at 4 and then at 1, giving
// "1,234,567 bytes", while 1 gives "1 byte".
std::string Bytes(std::uint64_t n) {
    std::string digits = std::to_string(n);
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), ",");
    return digits + (n == 1 ? " byte" : " bytes");
}

// Rounds to the nearest MiB by adding half a MiB before the shift. For example, 1572864 (1.5 MiB)
// plus 524288 is 2097152, which shifts to "2 MiB"; anything under half a MiB shows as "0 MiB".
std::string Mib(std::uint64_t n) { return std::to_string((n + (1 << 19)) >> 20) + " MiB"; }

// A file that the caller has found to be small enough to hold in memory.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
    const auto file = platform::OpenInput(path);
    // The buffer is sized from the file's own length, so callers bound that length with
    // CheckSmallFile first. An empty file comes back as an empty vector with no read made.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file->Size()));
    if (!bytes.empty()) file->ReadAt(0, bytes.data(), bytes.size());
    return bytes;
}

// False, with an error, when the file is missing or larger than `limit`.
bool CheckSmallFile(const std::string& path, std::uint64_t limit, const std::string& what, const std::string& fix,
                    Problems& problems) {
    const platform::FileInfo info = platform::Stat(path);
    if (!info.exists) {
        problems.Error(path + ": no such file; " + fix);
        return false;
    }
    // The limit is inclusive: a file of exactly `limit` bytes passes. `fix` goes only into the
    // missing-file message, and `what` names the kind of file in the size message.
    if (info.size > limit) {
        problems.Error(path + ": is " + Bytes(info.size) + " long; " + what + " may be at most " + Bytes(limit));
        return false;
    }
    return true;
}

// Judges a picture as the installer loads it; returns true when it will load.
bool CheckPicture(const std::vector<std::uint8_t>& bytes, const std::string& label, Problems& problems, int& width,
                  int& height) {
    // An empty picture is only a warning and counts as loadable; width and height keep whatever
    // the caller set.
    if (bytes.empty()) {
        problems.Warning(label + " is empty; the installer window will show no picture");
        return true;
    }
    try {
        // ParseBitmapImage reports a bitmap it cannot lay out by throwing EInvalidGraphic, so
        // width and height are written only after a successful parse.
        const BitmapLayout layout = ParseBitmapImage(bytes.data(), bytes.size());
        width = layout.width;
        height = layout.height;
    } catch (const EInvalidGraphic&) {
        problems.Error(label +
                       " is not a BMP picture the installer can load (an uncompressed Windows bitmap, "
                       "1 to 32 bits per pixel, beginning with \"BM\"); save it as a 24-bit BMP");
        return false;
    }
    // A size other than the window's is a warning, not an error, and the picture still counts as
    // loadable.
    if (width != kWindowWidth || height != kWindowHeight) {
        problems.Warning(label + " is " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels; the installer window shows 600 x 300 from its top-left corner");
    }
    return true;
}

std::string MakeEscape(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '\\') out += '\\';
        if (c == '$') out += '$';
        out += c;
    }
    return out;
}

void WriteDepfile(const std::string& depfile, const std::string& output, const std::vector<std::string>& inputs) {
    // One rule: the output is the target, and each input follows on its own line, continued by a
    // trailing backslash on the line before.
    std::string text = MakeEscape(output) + ":";
    for (const std::string& input : inputs) text += " \\\n  " + MakeEscape(input);
    text += "\n";
    auto file = platform::OutputFile::Create(depfile);
    file->Write(text.data(), text.size());
    file->Commit();
}

std::string Describe(const ResourceEntry& e) { return e.type.Display(true) + " " + e.name.Display(); }

std::string DigestOf(const DataRef& data) {
    Sha256 sha;
    // Feeds each chunk that ReadRange passes to the callback into one running SHA-256, then
    // returns the hex digest of the whole range.
    ReadRange(*data.source, data.offset, data.size,
              [&](const std::uint8_t* bytes, std::size_t n) { sha.Add(bytes, n); });
    return sha.HexDigest();
}

// The one entry of a package resource, with a warning when it is not stored as the packer does.
std::optional<ResourceEntry> FindPackageEntry(const ResourceTree& tree, const ResourceKey& type,
                                              const ResourceKey& name, const std::string& file, Problems& problems) {
    // FindAll returns one entry per language under this type and name. The first one is what
    // inspect reports and extract writes.
    const auto found = tree.FindAll(type, name);
    if (found.empty()) return std::nullopt;
    const std::string what = file + ": " + Describe(*found.front());
    // Several languages get one warning. A single copy is warned about only when it is not under
    // language Id 0, the one BuildPatch stores under.
    if (found.size() > 1) {
        problems.Warning(what + " is stored under " + std::to_string(found.size()) +
                         " languages; which one the installer gets depends on the user's language");
    } else if (found.front()->language != ResourceKey::Id(0)) {
        problems.Warning(what + " is stored under language " + found.front()->language.Display() +
                         ", not the neutral language");
    }
    return *found.front();
}

}  // namespace

// A package is three kinds of named resource: the background bitmap, the script text and the
// numbered payloads. Build adds them under these keys, and inspect and extract look them up by the
// same keys.
ResourceKey BackgroundType() { return ResourceKey::Name("BMP"); }
ResourceKey BackgroundName() { return ResourceKey::Name("RESOURCE_BACKGROUND"); }
ResourceKey ScriptType() { return ResourceKey::Name("TEXT"); }
ResourceKey ScriptName() { return ResourceKey::Name("RESOURCE_SCRIPT"); }
ResourceKey PayloadType() { return ResourceKey::Name("BIN"); }
// PayloadName(12) is "RESOURCE_FILE12", spelled with no leading zeros.
ResourceKey PayloadName(int number) { return ResourceKey::Name(kPayloadPrefix + IntToStr(number)); }

std::optional<long long> PayloadNumber(const ResourceKey& name, bool* canonical) {
    if (!name.named) return std::nullopt;
    const std::u16string prefix(std::begin(kPayloadPrefix), std::end(kPayloadPrefix) - 1);
    // Allows 1 to 18 digits after the prefix. Eighteen decimal digits stay below the long long
    // maximum, so the loop below cannot overflow.
    if (name.name.size() <= prefix.size() || name.name.size() > prefix.size() + 18) return std::nullopt;
    // Only the prefix part is compared, through the same Matches rule that ResourceKey applies to
    // names, rather than by exact equality.
    if (!ResourceKey{true, 0, name.name.substr(0, prefix.size())}.Matches(ResourceKey{true, 0, prefix}))
        return std::nullopt;
    long long number = 0;
    for (std::size_t i = prefix.size(); i < name.name.size(); ++i) {
        const char16_t c = name.name[i];
        // Any non-digit after the prefix means the name is not a payload at all, not even a
        // non-canonical one.
        if (c < u'0' || c > u'9') return std::nullopt;
        number = number * 10 + (c - u'0');
    }
    // Canonical means no leading zero and a value that fits in 31 bits. "RESOURCE_FILE7" and
    // "RESOURCE_FILE0" are canonical, while "RESOURCE_FILE07" and "RESOURCE_FILE3000000000" are
    // not.
    if (canonical != nullptr) {
        *canonical =
            number <= 0x7FFFFFFF && (name.name[prefix.size()] != u'0' || name.name.size() == prefix.size() + 1);
    }
    return number;
}

// Matches every payload name, canonical or not, so BuildPatch's RemoveIf clears every piece of an
// old package before adding the new ones.
bool IsPackageResource(const ResourceEntry& e) {
    return (e.type.Matches(BackgroundType()) && e.name.Matches(BackgroundName())) ||
           (e.type.Matches(ScriptType()) && e.name.Matches(ScriptName())) ||
           (e.type.Matches(PayloadType()) && PayloadNumber(e.name).has_value());
}

namespace {

// A payload file as the build found it.
struct PayloadFile {
    // The %OutFiles item index, which also names the resource through PayloadName.
    int number;
    std::string path;
    // The length Stat reported when the file was found; it is summed against kMaxImageBytes and
    // handed to OpenInputLater.
    std::uint64_t size;
};

// The stub that --stub names, or the default one beside the packer.
std::optional<std::string> FindStub(const BuildOptions& options, Problems& problems) {
    // With no --stub, only kStubFileName in the packer's own folder is tried. An empty
    // ExecutableDirectory result is reported as an error.
    if (options.stub.empty()) {
        const std::string beside = platform::ExecutableDirectory();
        const std::string path = JoinPath(beside, kStubFileName);
        if (!beside.empty() && platform::Stat(path).exists) return path;
        problems.Error(std::string("no stub given, and no ") + kStubFileName + " beside the packer" +
                       (beside.empty() ? "" : " (in " + beside + ")") + "; name the installer stub with --stub FILE");
        return std::nullopt;
    }
    // A given stub is first looked up as written, which for a relative name means relative to the
    // current folder.
    if (platform::Stat(options.stub).exists) return options.stub;
    // A stub named as the archive has it is found beside the packer from any folder.
    const std::string beside = platform::ExecutableDirectory();
    const std::string& s = options.stub;
    // Absolute means a leading slash or backslash, or a drive letter such as "C:". options.stub is
    // not empty on this path, so s[0] exists. An absolute name is not retried beside the packer.
    const bool absolute = s[0] == '/' || s[0] == '\\' || (s.size() >= 2 && s[1] == ':');
    const std::string there = absolute || beside.empty() ? "" : JoinPath(beside, s);
    if (!there.empty() && platform::Stat(there).exists) return there;
    problems.Error(s + ": no such file" + (absolute ? "" : " in the current folder") +
                   (there.empty() ? "" : ", nor beside the packer (" + there + ")") +
                   "; name the installer stub with --stub FILE");
    return std::nullopt;
}

// False, with an error, when the output's folder is missing: the patch is written there.
bool CheckOutputFolder(const std::string& output, Problems& problems) {
    const std::size_t slash = output.find_last_of("/\\");
    if (slash == std::string::npos) return true;
    // A separator at index 0 means the root, so "/patch.exe" checks "/" and "out/patch.exe" checks
    // "out". A name with no separator is in the current folder and passes.
    const std::string folder = output.substr(0, slash == 0 ? 1 : slash);
    const platform::FileInfo info = platform::Stat(folder);
    // `directory` is false both for a missing path and for a plain file; `exists` decides which
    // message is given.
    if (info.directory) return true;
    problems.Error(output + ": the folder " + folder + (info.exists ? " is a file, not a folder" : " does not exist") +
                   "; create it or write the patch elsewhere");
    return false;
}

// The script in the package's form, with what the installer reads of it.
std::optional<std::pair<std::string, ScriptModel>> LoadScript(const std::string& path, ScriptEncoding encoding,
                                                              Problems& problems, std::vector<std::string>& log) {
    // The size is bounded before reading, so ReadWholeFile loads at most kMaxScriptBytes.
    if (!CheckSmallFile(path, kMaxScriptBytes, "a script", "write the script there or name it with --script FILE",
                        problems)) {
        return std::nullopt;
    }
    const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
    // PrepareScript turns the raw bytes, read in the chosen encoding, into the package's text form
    // and names the reading in `readAs` for the log. A nullopt from it ends the load.
    const auto prepared = PrepareScript(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                        encoding, path, problems);
    if (!prepared) return std::nullopt;
    ScriptModel model = ReadScriptModel(prepared->text);
    log.push_back("script     " + path + " (" + prepared->readAs + "), " + std::to_string(model.lineCount) + " lines");
    // The first member is the text stored as the TEXT resource; the second is the model
    // FindPayloads checks.
    return std::make_pair(prepared->text, std::move(model));
}

std::vector<std::uint8_t> LoadPicture(const std::string& path, Problems& problems, std::vector<std::string>& log) {
    // A missing or oversized picture returns empty bytes, with the error already recorded, so
    // BuildPatch stops at HasErrors before storing them.
    if (!CheckSmallFile(path, kMaxPictureBytes, "a background picture",
                        "put the background picture there or name it with --background FILE", problems)) {
        return {};
    }
    std::vector<std::uint8_t> picture = ReadWholeFile(path);
    int width = 0, height = 0;
    // A picture that will not load is still returned; its recorded error stops the build later.
    // Only a loadable picture is logged.
    if (CheckPicture(picture, path, problems, width, height)) {
        log.push_back("picture    " + path + ", " + std::to_string(width) + " x " + std::to_string(height) + ", " +
                      Bytes(picture.size()));
    }
    return picture;
}

// The file of every item that writes one: SRC/<item>, or what --payload names.
std::vector<PayloadFile> FindPayloads(const BuildOptions& options, const ScriptModel& model,
                                      const std::string& scriptPath, Problems& problems,
                                      std::vector<std::string>& log) {
    // CheckScriptModel gives one entry per %OutFiles item: a path where the item writes a file,
    // nullopt otherwise.
    const std::vector<std::optional<ItemPath>> paths =
        CheckScriptModel(model, scriptPath, problems, {options.allowOtherPatchType});
    const std::vector<std::string> items = model.outFiles.value_or(std::vector<std::string>{});
    // Each --payload number must name a non-empty item, counting from 0. A number that does not is
    // reported, and the loop below never reaches it.
    for (const auto& [number, file] : options.payloads) {
        if (number < 0 || static_cast<std::size_t>(number) >= items.size() ||
            items[static_cast<std::size_t>(number)].empty()) {
            problems.Error("--payload " + std::to_string(number) + "=" + file +
                           ": %OutFiles has no file name at item " + std::to_string(number) +
                           " (the items count from 0; empty items take no payload)");
        }
    }
    std::vector<PayloadFile> payloads;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!paths[i]) continue;
        const auto given = options.payloads.find(static_cast<long long>(i));
        const bool named = given != options.payloads.end();
        // A --payload file overrides the default, which is the item's relative path under the
        // source folder.
        const std::string path = named ? given->second : JoinPath(options.source, paths[i]->Relative());
        const platform::FileInfo info = platform::Stat(path);
        // Item names are code page 932 bytes, so messages show them with ShowCp932 and the log
        // converts them with Cp932ToUtf8.
        const std::string label = "payload " + std::to_string(i) + " (" + ShowCp932(items[i]) + "): " + path;
        if (!info.exists) {
            problems.Error(label + " does not exist; put the file there" +
                           (named ? "" : " or name it with --payload " + std::to_string(i) + "=FILE"));
        } else if (info.directory) {
            problems.Error(label + " is a folder; the installer writes a file under this name");
        } else {
            payloads.push_back({static_cast<int>(i), path, info.size});
            total += info.size;
            log.push_back("payload " + std::to_string(i) + "  " + Cp932ToUtf8(items[i]) + "  " + Bytes(info.size) +
                          (named ? "  from " + path : ""));
        }
    }
    // This early sum rejects oversized payloads before the stub is read. BuildPatch checks the
    // planned image size again once the full layout is known.
    if (total > kMaxImageBytes) {
        problems.Error("the payloads add up to " + Mib(total) +
                       "; the 32-bit installer maps its whole image below 2 GiB, "
                       "and the packer accepts at most " +
                       Mib(kMaxImageBytes) + ". Split the patch into several installers");
    }
    return payloads;
}

}  // namespace

bool BuildPatch(const BuildOptions& options, Problems& problems, std::vector<std::string>& log) {
    // Defaults are script.txt and background.bmp in the source folder. With an empty source,
    // JoinPath returns the bare names and the source-folder check below is skipped, so the current
    // folder is used.
    const std::string scriptPath = options.script.empty() ? JoinPath(options.source, "script.txt") : options.script;
    const std::string picturePath =
        options.background.empty() ? JoinPath(options.source, "background.bmp") : options.background;
    // A missing stub or source folder ends the build at once. The later checks only record errors,
    // so one run reports all of them at the single HasErrors stop below.
    const std::optional<std::string> stubPath = FindStub(options, problems);
    if (!stubPath) return false;
    if (!options.source.empty() && !platform::Stat(options.source).directory) {
        problems.Error(options.source +
                       ": no such folder; give the folder that holds script.txt, background.bmp and the payload files");
        return false;
    }
    const auto script = LoadScript(scriptPath, options.encoding, problems, log);
    std::vector<std::uint8_t> picture = LoadPicture(picturePath, problems, log);
    const std::vector<PayloadFile> payloads =
        script ? FindPayloads(options, script->second, scriptPath, problems, log) : std::vector<PayloadFile>{};
    const std::optional<PreparedIdentity> identity = PrepareIdentity(options.identity, problems);
    CheckOutputFolder(options.output, problems);
    // This list serves both the overwrite check below and, with the stub added, the depfile's
    // prerequisites.
    std::vector<std::string> inputs = {scriptPath, picturePath};
    for (const PayloadFile& p : payloads) inputs.push_back(p.path);
    if (!options.identity.icon.empty()) inputs.push_back(options.identity.icon);
    for (const std::string& input : inputs) {
        // Refuses to write the patch over any file it is made from; the first clash is reported
        // and the loop stops.
        if (platform::SameFile(options.output, input)) {
            problems.Error(options.output + " is " + input +
                           ", which the patch is made from; write the patch elsewhere");
            break;
        }
    }
    if (problems.HasErrors()) return false;

    // The stub's own resources stay; a package it already holds goes.
    const auto stubFile = platform::OpenInput(*stubPath);
    PeImage stub;
    ResourceTree tree;
    // A PeFormatError from reading the stub, its resources or the identity change is reported
    // under the stub's path.
    try {
        stub = PeImage::Read(*stubFile);
        tree = ReadResourceTree(stub, stubFile);
        ApplyIdentity(*identity, tree, log);
    } catch (const PeFormatError& e) {
        problems.Error(*stubPath + ": " + e.what());
        return false;
    }
    // Inserted at the front so the stub leads the log, although the other inputs were logged
    // before it was read.
    log.insert(log.begin(), "stub       " + *stubPath + " (" + stub.FormatName() + ", " + stub.MachineName() + ")");
    // Removing an existing package lets an already built patch serve as the stub.
    const std::size_t replaced = tree.RemoveIf(IsPackageResource);
    if (replaced != 0)
        log.push_back("replaced   the package of a built patch (" + std::to_string(replaced) + " resources)");

    const ResourceKey neutral = ResourceKey::Id(0);
    const std::string& scriptText = script->first;
    // Every package resource goes under the neutral language, which inspect accepts without a
    // warning. The picture bytes are moved in; the script text is copied.
    tree.Add({BackgroundType(), BackgroundName(), neutral, 0, DataRef::Bytes(std::move(picture), picturePath)});
    tree.Add(
        {ScriptType(), ScriptName(), neutral, 0, DataRef::Bytes({scriptText.begin(), scriptText.end()}, scriptPath)});
    for (const PayloadFile& p : payloads) {
        // Payloads are not read into memory here: each DataRef refers to its file through
        // OpenInputLater, with the size Stat found.
        tree.Add({PayloadType(), PayloadName(p.number), neutral, 0,
                  DataRef::Whole(platform::OpenInputLater(p.path, p.size))});
    }

    RewritePlan plan;
    try {
        plan = PlanRewrite(stub, tree);
    } catch (const PeFormatError& e) {
        problems.Error(*stubPath + ": " + e.what());
        return false;
    }
    // Exceeding kMaxImageBytes is an error, while exceeding only kWarnImageBytes warns and still
    // writes the patch.
    if (plan.sizeOfImage > kMaxImageBytes) {
        problems.Error("the patch would take " + Mib(plan.sizeOfImage) +
                       " of address space when loaded; the 32-bit installer "
                       "maps its whole image below 2 GiB, and the packer accepts at most " +
                       Mib(kMaxImageBytes) + ". Split the patch into several installers");
        return false;
    }
    if (plan.sizeOfImage > kWarnImageBytes) {
        problems.Warning("the patch takes " + Mib(plan.sizeOfImage) +
                         " of address space when loaded; it may not start on "
                         "32-bit Windows, which gives a program 2 GiB in all (on 64-bit Windows it starts up to " +
                         Mib(kMaxImageBytes) + "). Split the patch to reach players on 32-bit Windows");
    }
    if (plan.removedSignature) {
        problems.Warning(*stubPath +
                         ": its signature was removed, since the patch changes the file; sign the finished patch");
    }

    // The output is created only after every check has passed.
    auto out = platform::OutputFile::Create(options.output, true);
    WriteRewrite(plan, *stubFile, *out);
    out->Commit();
    log.push_back("wrote      " + options.output + ", " + Bytes(plan.outputSize) +
                  (plan.replacedLastSection ? " (resource section replaced)" : " (resource section appended)"));
    // The depfile is written only after the patch is committed, with the stub first among its
    // prerequisites.
    if (!options.depfile.empty()) {
        inputs.insert(inputs.begin(), *stubPath);
        WriteDepfile(options.depfile, options.output, inputs);
    }
    return true;
}

// Always returns a view with the findings in view.problems. `readable` stays false when the file
// cannot be read as a PE image with resources.
PackageView InspectPatch(const std::string& path, bool digests) {
    PackageView view;
    view.file = path;
    Problems& problems = view.problems;
    const std::string at = path + ": ";
    try {
        view.source = platform::OpenInput(path);
        view.image = PeImage::Read(*view.source);
        view.tree = ReadResourceTree(view.image, view.source);
    } catch (const PackError& e) {
        problems.Error(at + e.what());
        return view;
    }
    view.readable = true;
    // A signature is present when the security directory has a non-zero size.
    view.signature = view.image.Directory(kDirSecurity).size != 0;
    view.computedChecksum = ComputePeChecksum(*view.source, view.image.ChecksumOffset());
    // A checksum field of zero means none was recorded, and it is not compared.
    if (view.image.checkSum != 0 && view.image.checkSum != view.computedChecksum) {
        problems.Warning(at + "the PE checksum says " + Hex(view.image.checkSum) + " but the file sums to " +
                         Hex(view.computedChecksum) + "; the file was changed after it was written");
    }

    view.script = FindPackageEntry(view.tree, ScriptType(), ScriptName(), path, problems);
    view.picture = FindPackageEntry(view.tree, BackgroundType(), BackgroundName(), path, problems);
    std::vector<std::optional<ItemPath>> paths;
    if (!view.script) {
        problems.Error(
            at +
            "has no RESOURCE_SCRIPT (type TEXT); the installer stops at start-up. Build the patch with velkinpack build");
    } else if (view.script->data.size > kMaxScriptBytes) {
        problems.Error(at + "its script is " + Bytes(view.script->data.size) + " long, which is no script");
    } else {
        const std::vector<std::uint8_t> bytes = view.script->data.ReadAll();
        view.scriptText.assign(bytes.begin(), bytes.end());
        const std::string_view text = view.scriptText;
        if (text.find('\0') != std::string_view::npos) {
            problems.Warning(at + "the script holds a NUL byte; the installer reads nothing after it");
        }
        // Validated only up to the first NUL, or the whole text when it has none, since the
        // warning above covers the rest.
        if (!IsValidCp932(text.substr(0, text.find('\0')))) {
            problems.Warning(at +
                             "the script is not valid code page 932 text; the installer will show some of it garbled");
        }
        // Flags an LF not preceded by CR or a CR not followed by LF. In "a\r\nb\n", the final LF
        // at index 4 follows 'b' and is flagged. One warning is given at most.
        for (std::size_t i = 0; i < text.size(); ++i) {
            const bool lone = (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ||
                              (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
            if (lone) {
                problems.Warning(at + "the script's line ends are not all CR LF");
                break;
            }
        }
        view.model = ReadScriptModel(view.scriptText);
        paths = CheckScriptModel(*view.model, path + " (script)", problems);
    }

    if (!view.picture) {
        problems.Error(at + "has no RESOURCE_BACKGROUND (type BMP); the installer stops at start-up");
    } else if (view.picture->data.size > kMaxPictureBytes) {
        problems.Error(at + "its picture is " + Bytes(view.picture->data.size) + ", more than a picture may be");
    } else {
        // The picture goes through the same CheckPicture as build; pictureValid is false only when
        // the bitmap will not load.
        view.pictureValid = CheckPicture(view.picture->data.ReadAll(), path + " (picture)", problems, view.pictureWidth,
                                         view.pictureHeight);
    }

    // Every item's payload by its number, then the payloads that no item names.
    std::map<long long, PayloadView> byNumber;
    // Without a model or %OutFiles there are no items, so every payload found below is one that no
    // item names.
    const auto& items = view.model && view.model->outFiles ? *view.model->outFiles : std::vector<std::string>{};
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].empty()) continue;
        // Seeds a view for each non-empty item, so an item whose resource is absent still appears
        // and is reported as missing.
        PayloadView& p = byNumber[static_cast<long long>(i)];
        p.number = static_cast<long long>(i);
        p.resourceName = kPayloadPrefix + IntToStr(static_cast<long long>(i));
        p.item = items[i];
        p.path = paths[i];
    }
    for (const ResourceEntry* e : view.tree.Sorted()) {
        bool canonical = false;
        if (!e->type.Matches(PayloadType())) continue;
        const std::optional<long long> number = PayloadNumber(e->name, &canonical);
        if (!number) continue;
        const std::string name = e->name.Display();
        // Non-canonical names are warned about and attached to no number, so they are never
        // extracted.
        if (!canonical) {
            problems.Warning(at + "BIN " + name +
                             " is never read: the installer spells payload names without leading zeros");
            continue;
        }
        auto it = byNumber.find(*number);
        // A canonical payload with no item gets its own view with no item, which ExtractPatch
        // skips with a warning.
        if (it == byNumber.end()) {
            problems.Warning(at + "BIN " + name + " belongs to no %OutFiles item; the installer never writes it");
            it = byNumber.emplace(*number, PayloadView{*number, name, {}, {}, {}, {}}).first;
        }
        // When a number has entries under several languages, a neutral one replaces an earlier
        // one; otherwise the first in Sorted order stays.
        if (it->second.entry) {
            if (e->language != ResourceKey::Id(0)) continue;
        }
        it->second.entry = *e;
        it->second.resourceName = name;
    }
    // The map yields payloads in ascending number. Digests are computed only when asked for, since
    // hashing reads every payload.
    for (auto& [number, p] : byNumber) {
        if (!p.entry) {
            problems.Error(at + "payload " + std::to_string(number) + " (" + ShowCp932(*p.item) +
                           ") is missing; the installer will stop with \"修正に失敗しました\" at that file");
        } else if (digests) {
            p.sha256 = DigestOf(p.entry->data);
        }
        view.payloads.push_back(std::move(p));
    }
    return view;
}

bool ExtractPatch(const std::string& path, const std::string& directory, bool force, Problems& problems,
                  std::vector<std::string>& log) {
    // No digests here; hashing happens only when two payloads clash on one path.
    PackageView view = InspectPatch(path, false);
    for (const Problem& p : view.problems.All()) problems.Add(p);
    // Extraction needs a readable file with a script, a picture and a model; the copied problems
    // say which is lacking.
    if (!view.readable || !view.script || !view.picture || !view.model) return false;

    struct Planned {
        std::string relative;
        DataRef data;
        std::string what;
    };
    std::vector<Planned> files = {{"script.txt", view.script->data, "script"},
                                  {"background.bmp", view.picture->data, "picture"}};
    // Maps each lowercased relative path to its index in `files`. script.txt and background.bmp
    // are reserved, as build reads them under those names.
    std::map<std::string, std::size_t> taken = {{"script.txt", 0}, {"background.bmp", 1}};
    bool refused = false;
    for (const PayloadView& p : view.payloads) {
        if (!p.item) {
            problems.Warning(path + ": " + p.resourceName +
                             " was not extracted: no %OutFiles item names it, so build would not pack it");
            continue;
        }
        if (!p.path) {
            refused = true;  // CheckScriptModel has said why
            continue;
        }
        if (!p.entry) continue;
        // Lowercasing makes names that differ only in ASCII case collide, as they would on a
        // case-insensitive file system.
        const auto [it, fresh] = taken.emplace(AsciiLowerText(p.path->Relative()), files.size());
        if (!fresh) {
            const Planned& other = files[it->second];
            // The same bytes bound for the same path are a duplicate and are skipped; sizes are
            // compared first, so differing sizes skip the hashing.
            if (other.data.size == p.entry->data.size && DigestOf(other.data) == DigestOf(p.entry->data)) continue;
            problems.Error(path + ": payload " + std::to_string(p.number) + " (" + ShowCp932(*p.item) +
                           ") would be written to " + p.path->Relative() + ", which the " + other.what +
                           " already takes with other bytes; build could not make this package again");
            refused = true;
            continue;
        }
        files.push_back({p.path->Relative(), p.entry->data, "payload " + std::to_string(p.number)});
    }
    // Any refusal stops the extraction before a single file is written.
    if (refused) {
        problems.Error(path + ": nothing was extracted");
        return false;
    }
    // A folder that is not empty is written into only with --force.
    if (!force && !platform::IsEmptyDirectory(directory)) {
        problems.Error(directory +
                       ": the folder is not empty; extract into a new folder, or give --force to write over it");
        return false;
    }

    for (const Planned& f : files) {
        const std::string target = JoinPath(directory, f.relative);
        const std::size_t slash = target.rfind('/');
        // Creates the folders above the target up to its last '/', or the extraction folder itself
        // when the target has none.
        platform::CreateDirectories(slash == std::string::npos ? directory : target.substr(0, slash));
        auto out = platform::OutputFile::Create(target);
        CopyRange(*f.data.source, f.data.offset, f.data.size, *out);
        out->Commit();
        log.push_back("wrote " + target + ", " + Bytes(f.data.size));
    }
    // Warns when the extracted CP932 script also reads as UTF-8, and tells the user to pass
    // --script-encoding cp932 when building from it.
    if (ReadsAsUtf8(view.scriptText)) {
        problems.Warning(JoinPath(directory, "script.txt") +
                         " is Shift-JIS text that also reads as UTF-8; "
                         "build it with --script-encoding cp932");
    }
    return true;
}

}  // namespace package
