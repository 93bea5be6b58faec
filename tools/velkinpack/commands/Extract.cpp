// Extracting a patch: its package written back as a folder that build takes again.
#include <map>

#include "commands/Package.h"
#include "commands/PackageRules.h"
#include "console/Platform.h"
#include "package/Format.h"
#include "package/ItemName.h"

namespace package {
namespace {

// Whether two payloads that land on one file write the same bytes: their digests, decoded.
bool SameFile(const auto& planned, const PayloadView& p) {
    auto decoded = [](const DataRef& data, const PayloadView* encoded) {
        if (encoded != nullptr) return std::make_pair(encoded->encoding->decodedSize, encoded->encoding->decodedDigest);
        return std::make_pair(data.size, Xxh3Of(data));
    };
    return decoded(planned.data, planned.encoded) == decoded(p.entry->data, p.encoding ? &p : nullptr);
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
    std::map<std::string, std::size_t> taken = {{"script.txt", 0}, {"background.bmp", 1}};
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
    if (refused) {
        problems.Error(path + ": nothing was extracted");
        return false;
    }
    if (!force && !platform::IsEmptyDirectory(directory)) {
        problems.Error(directory +
                       ": the folder is not empty; extract into a new folder, or give --force to write over it");
        return false;
    }

    bool missing = false;
    for (const Planned& f : files) {
        const std::string target = JoinPath(directory, f.relative);
        const std::size_t slash = target.rfind('/');
        platform::CreateDirectories(slash == std::string::npos ? directory : target.substr(0, slash));
        auto out = platform::OutputFile::Create(target);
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
    if (view.encodingsTable) {
        std::string again = "velkinpack build " + directory + " --level " + std::to_string(view.encodingLevel);
        for (const OriginalFolder& o : originals) again += " --original " + o.edition + "=" + o.folder;
        log.push_back("encoded    at level " + std::to_string(view.encodingLevel) + (missing ? "; once every file is there, " : "; ") +
                      "the same patch is made again by: " + again);
    }
    if (ReadsAsUtf8(view.scriptText)) {
        problems.Warning(JoinPath(directory, "script.txt") +
                         " is Shift-JIS text that also reads as UTF-8; "
                         "build it with --script-encoding cp932");
    }
    return true;
}

}  // namespace package
