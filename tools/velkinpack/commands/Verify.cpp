// velkinpack verify: the installer's checks, from the portable core, against a patch file.
#include "commands/Verify.h"

#include <algorithm>

#include "script/Cp932.h"
#include "commands/Package.h"
#include "commands/PackageRules.h"
#include "package/Format.h"
#include "package/PatchRun.h"
#include "rtl/FileSystem.h"

namespace package {
Verdict VerifyPatch(const std::string& patch, const std::string& gameFolder, Problems& problems,
                    std::vector<std::string>& log) {
    const PackageView view = InspectPatch(patch, false);
    problems.Add(view.problems);
    if (!view.readable || !view.model) return Verdict::kUnreadable;
    const int type = view.model->PatchTypeNumber();
    if (type != format::kPatchTypeWrites) {
        log.push_back("the installer writes nothing: the patch type is " + std::to_string(type));
        return Verdict::kWouldWrite;
    }

    const PatchFileResources resources(view.tree);
    // Names are the script's (code page 932, backslashes); the files are this system's, found as
    // the player's system finds them.
    const auto systemPath = [gameFolder](const std::string&, const std::string& name) {
        std::string path = Cp932ToUtf8(name);
        std::replace(path.begin(), path.end(), '\\', '/');
        return SystemPathOf(gameFolder, path);
    };
    PatchRun run("", view.model->outFiles.value_or(std::vector<std::string>{}), resources, systemPath);
    const RunOutcome package = run.CheckPackage();
    if (package.decision == RunDecision::kDamaged) {
        log.push_back("the installer would say that the patch's data is damaged and write nothing (" +
                      Cp932ToUtf8(package.path) + (package.path.empty() ? "" : ": ") + package.cause + ")");
        return Verdict::kWouldRefuse;
    }
    log.push_back(view.digestTable ? "package    every payload matches its recorded digest"
                                   : "package    no digests recorded: the installer checks none");
    if (gameFolder.empty()) return problems.HasErrors() ? Verdict::kWouldRefuse : Verdict::kWouldWrite;
    const os::FileInfo game = os::FsStat(gameFolder);
    if (!game.directory) {
        problems.Error(gameFolder + (game.exists ? ": is a file, not a folder" : ": no such folder") +
                       "; give the folder of the game (a copy of it will do)");
        return Verdict::kWouldRefuse;
    }

    const RunOutcome check = run.Run(true);
    if (!check.editionName.empty())
        log.push_back("edition    " + Cp932ToUtf8(check.editionName) + ": the folder holds this edition");
    switch (check.decision) {
        case RunDecision::kWritten:
            for (std::size_t i = 0; i < run.Items().size(); ++i) {
                const PatchItem& item = run.Items()[i];
                log.push_back((run.LeftAlone(i) ? "keep       " : "write      ") + Cp932ToUtf8(item.name) +
                              (run.LeftAlone(i) ? " (it holds its payload already)" : ""));
            }
            log.push_back("the installer would write into " + gameFolder);
            return Verdict::kWouldWrite;
        case RunDecision::kAlreadyApplied:
            log.push_back("the installer would say that the patch is applied already, and write nothing");
            return Verdict::kAlreadyApplied;
        case RunDecision::kDamaged:
            log.push_back("the installer would say that the patch's data is damaged, and write nothing");
            return Verdict::kWouldRefuse;
        case RunDecision::kCannotWrite:
            log.push_back("the installer would write nothing: " + Cp932ToUtf8(check.path) + " cannot be written (" +
                          ObstacleName(check.obstacle) + ")");
            return Verdict::kWouldRefuse;
        case RunDecision::kWrongEdition:
            log.push_back(
                "the installer would write nothing: the folder holds none of the editions the patch accepts; " +
                Cp932ToUtf8(check.path) + " " + EditionFaultName(check.edition));
            return Verdict::kWouldRefuse;
        case RunDecision::kFailed: break;
    }
    return Verdict::kWouldRefuse;
}

}  // namespace package
