// Extracting a patch: its package written back as a folder that build takes again.
#include <algorithm>
#include <map>

#include "commands/Editions.h"
#include "script/Cp932.h"
#include "commands/Encode.h"
#include "commands/Identity.h"
#include "commands/Package.h"
#include "commands/PackageRules.h"
#include "commands/Files.h"
#include "rtl/FileSystem.h"
#include "package/Format.h"
#include "package/ItemName.h"

namespace package {
namespace {

// An icon file name that no item of the package takes.
std::string FreeIconName(const PackageView& view) {
    for (int n = 0;; ++n) {
        const std::string name = n == 0 ? "icon.ico" : "icon-" + std::to_string(n) + ".ico";
        const bool taken = std::any_of(view.payloads.begin(), view.payloads.end(), [&](const PayloadView& p) {
            return p.item && FoldItemName(*p.item) == FoldItemName(name);
        });
        if (!taken) return name;
    }
}

// Whether two payloads that land on one file write the same bytes: their digests, decoded.
bool SameFile(const auto& planned, const PayloadView& p) {
    auto decoded = [](const DataRef& data, const PayloadView* encoded) {
        if (encoded != nullptr) return std::make_pair(encoded->encoding->decodedSize, encoded->encoding->decodedDigest);
        return std::make_pair(data.size, Xxh3Of(data));
    };
    return decoded(planned.data, planned.encoded) == decoded(p.entry->data, p.encoding ? &p : nullptr);
}

// The --original and --no-restore options that build needs to make the same patch again. A patch
// built with originals has a record in its changes table for each of their editions: the command
// takes the originals given for those (a warning names any missing), and --no-restore when the
// patch carries no way back at all (a way back that build refused for an edition is refused
// again). Without the table (an older packer's patch), the originals given for its deltas.
std::string OriginalOptions(const PackageView& view, const std::vector<OriginalFolder>& originals,
                            const std::string& path, Problems& problems) {
    std::string options;
    if (!view.changesTable) {
        if (view.encodingsTable) {
            for (const OriginalFolder& o : originals) options += " --original " + o.edition + "=" + o.folder;
        }
        return options;
    }
    std::vector<std::string> missing;
    for (const changes::EditionChanges& c : view.changes) {
        const std::string name = Cp932ToUtf8(view.editions[c.edition].name);
        const auto o = std::find_if(originals.begin(), originals.end(),
                                    [&](const OriginalFolder& o) { return o.edition == name; });
        if (o == originals.end()) missing.push_back("--original " + name + "=DIR");
        else options += " --original " + o->edition + "=" + o->folder;
    }
    if (!missing.empty()) {
        std::string list;
        for (const std::string& m : missing) list += (list.empty() ? "" : " ") + m;
        problems.Warning(path + ": the patch was built with the originals of editions that extract was not given; "
                         "give " + list + " (an unpatched copy of each) for a command that builds the same patch");
    }
    const bool wayBack = std::any_of(view.changes.begin(), view.changes.end(),
                                     [](const changes::EditionChanges& c) { return c.wayBack; }) ||
                         std::any_of(view.payloads.begin(), view.payloads.end(), [](const PayloadView& p) {
                             return p.encoding && std::any_of(p.encoding->variants.begin(), p.encoding->variants.end(),
                                                              [](const encoding::Variant& v) {
                                                                  return v.kind == format::kEncodingRestore;
                                                              });
                         });
    if (!wayBack && !view.changes.empty()) options += " --no-restore";
    return options;
}

}  // namespace

bool ExtractPatch(const std::string& path, const std::string& directory, bool force, Problems& problems,
                  std::vector<std::string>& log, const std::vector<OriginalFolder>& originals) {
    PackageView view = InspectPatch(path, false);
    problems.Add(view.problems);
    if (!view.readable || !view.script || !view.picture || !view.model) return false;

    struct Planned {
        std::string relative;
        DataRef data;
        std::string what;
        const PayloadView* encoded = nullptr;  // decoded as it is written
    };
    std::vector<Planned> files = {{"script.txt", view.script->data, "script"},
                                  {"background.bmp", view.picture->data, "picture"}};
    // What build needs besides to make the same patch: the editions, and the identity that the
    // file's properties show (build leaves what the stub shows already as it is).
    auto generated = [&](const std::string& name, const std::string& text, const std::string& what) {
        files.push_back({name, DataRef::Bytes({text.begin(), text.end()}, name), what});
    };
    if (!view.editions.empty()) generated(format::kEditionsFile, EditionsText(view.editions), "editions file");
    const ShownIdentity shown = ReadIdentity(view.tree);
    const auto icon = IconGroupImages(view.tree);
    const std::string iconName = icon ? FreeIconName(view) : "";
    if (shown.fileVersion || shown.productName || shown.company || shown.description || icon)
        generated(kIdentityFile, IdentityFileText(shown, iconName), "identity file");
    if (icon) {
        const std::vector<std::uint8_t> ico = WriteIcoFile(*icon);
        files.push_back({iconName, DataRef::Bytes(ico, iconName), "icon"});
    }
    std::map<std::string, std::size_t> taken;
    for (std::size_t i = 0; i < files.size(); ++i) taken.emplace(FoldItemName(files[i].relative), i);
    bool refused = false;
    for (const PayloadView& p : view.payloads) {
        if (!p.item) {
            problems.Warning(path + ": " + p.resourceName +
                             " was not extracted: no " + format::kListOutFiles + " item names it, so build would not pack it");
            continue;
        }
        if (!p.path) {
            refused = true;  // CheckScriptModel has said why
            continue;
        }
        if (!p.entry) continue;
        const auto [it, fresh] = taken.emplace(FoldItemName(*p.item), files.size());
        if (!fresh) {
            const Planned& other = files[it->second];
            if (SameFile(other, p)) continue;
            problems.Error(path + ": payload " + std::to_string(p.number) + " (" + ShowCp932(*p.item) +
                           ") would be written to " + p.path->Relative() + ", which the " + other.what +
                           " already takes with other bytes; build could not make this package again");
            refused = true;
            continue;
        }
        files.push_back({p.path->Relative(), p.entry->data, "payload " + std::to_string(p.number),
                         p.encoding ? &p : nullptr});
    }
    refused |= view.editionsUnreadable;  // the error says so: the folder would lose them
    if (refused) return false;
    if (!force && !os::FsIsEmptyDirectory(directory)) {
        problems.Error(directory +
                       ": the folder is not empty; extract into a new folder, or give --force to write over it");
        return false;
    }

    bool missing = false;
    for (const Planned& f : files) {
        const std::string target = JoinPath(directory, f.relative);
        const std::size_t slash = target.rfind('/');
        files::CreateDirectories(slash == std::string::npos ? directory : target.substr(0, slash));
        auto out = files::OutputFile::Create(target);
        if (f.encoded == nullptr) {
            CopyRange(*f.data.source, f.data.offset, f.data.size, *out);
        } else if (std::string why; !DecodePayload(view, *f.encoded, originals, *out, why)) {
            problems.Error(path + ": " + f.what + " (" + ShowCp932(*f.encoded->item) + ") was not written to " + target +
                           ": " + why);
            missing = true;
            continue;
        }
        out->Commit();
        log.push_back("wrote " + target + ", " + Bytes(out->Position()));
    }
    std::string options;
    if (view.image.pe32Plus) options += " --stub velkinPatch-stub-x86_64.exe";
    if (view.encodingsTable && view.encodingLevel != static_cast<std::uint32_t>(kDefaultLevel))
        options += " --level " + std::to_string(view.encodingLevel);
    options += OriginalOptions(view, originals, path, problems);
    if (ReadsAsUtf8(view.scriptText)) {
        problems.Warning(JoinPath(directory, "script.txt") +
                         " is Shift-JIS text that also reads as UTF-8; "
                         "build it with --script-encoding cp932");
        options += " --script-encoding cp932";
    }
    const std::string name = path.substr(path.find_last_of("/\\") + 1);
    log.push_back(std::string(missing ? "once every file is there, build it again with: " : "build it again with: ") +
                  "velkinpack build " + directory + " -o " + name + options);
    return true;
}

}  // namespace package
