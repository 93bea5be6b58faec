// Extracting a patch: its package written back as a folder that build takes again.
#include <map>

#include "commands/Package.h"
#include "commands/PackageRules.h"
#include "commands/Files.h"
#include "rtl/FileSystem.h"
#include "package/Format.h"
#include "package/ItemName.h"

namespace package {

bool ExtractPatch(const std::string& path, const std::string& directory, bool force, Problems& problems,
                  std::vector<std::string>& log) {
    PackageView view = InspectPatch(path, false);
    problems.Add(view.problems);
    if (!view.readable || !view.script || !view.picture || !view.model) return false;

    struct Planned {
        std::string relative;
        DataRef data;
        std::string what;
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
            if (other.data.size == p.entry->data.size && DigestOf(other.data) == DigestOf(p.entry->data)) continue;
            problems.Error(path + ": payload " + std::to_string(p.number) + " (" + ShowCp932(*p.item) +
                           ") would be written to " + p.path->Relative() + ", which the " + other.what +
                           " already takes with other bytes; build could not make this package again");
            refused = true;
            continue;
        }
        files.push_back({p.path->Relative(), p.entry->data, "payload " + std::to_string(p.number)});
    }
    if (refused) {
        problems.Error(path + ": nothing was extracted");
        return false;
    }
    if (!force && !os::FsIsEmptyDirectory(directory)) {
        problems.Error(directory +
                       ": the folder is not empty; extract into a new folder, or give --force to write over it");
        return false;
    }

    for (const Planned& f : files) {
        const std::string target = JoinPath(directory, f.relative);
        const std::size_t slash = target.rfind('/');
        files::CreateDirectories(slash == std::string::npos ? directory : target.substr(0, slash));
        auto out = files::OutputFile::Create(target);
        CopyRange(*f.data.source, f.data.offset, f.data.size, *out);
        out->Commit();
        log.push_back("wrote " + target + ", " + Bytes(f.data.size));
    }
    if (ReadsAsUtf8(view.scriptText)) {
        problems.Warning(JoinPath(directory, "script.txt") +
                         " is Shift-JIS text that also reads as UTF-8; "
                         "build it with --script-encoding cp932");
    }
    return true;
}

}  // namespace package
