// velkinpack verify: the installer's checks, from the portable core, against a patch file.
#include "commands/Verify.h"

#include <algorithm>
#include <memory>

#include "script/Cp932.h"
#include "commands/Package.h"
#include "commands/PackageRules.h"
#include "package/Format.h"
#include "package/PatchRun.h"
#include "rtl/FileSystem.h"

namespace package {
namespace {

// A line of what the installer would do to a file.
std::string WorkLine(ItemWork work, const std::string& name) {
    // Each label is padded to eleven characters, so the names of all six kinds of work start in
    // one column under the other log lines.
    switch (work) {
        case ItemWork::kLeave: return "keep       " + name + " (it holds its payload already)";
        case ItemWork::kStored: return "write      " + name;
        case ItemWork::kCompressed: return "write      " + name + " (decoded from its compressed payload)";
        case ItemWork::kDelta: return "write      " + name + " (decoded from the delta against the file there)";
        case ItemWork::kRestore: return "put back   " + name + " (its original, decoded from the patched file)";
        case ItemWork::kRemove: return "remove     " + name + " (the patch added it)";
    }
    // Reached only for a value outside the enumerators; the caller then logs an empty line.
    return "";
}

// Whether the run decodes any file (verify then has decoded it, and checked what it made).
bool Decodes(const PatchRun& run) {
    // Stops at the first item whose work needs decoding; items that are kept, stored or removed
    // decode nothing, so a run of only those gets no "decoded" line.
    for (std::size_t i = 0; i < run.Items().size(); ++i) {
        const ItemWork w = run.Work(i);
        if (w == ItemWork::kCompressed || w == ItemWork::kDelta || w == ItemWork::kRestore) return true;
    }
    return false;
}

// The way back that the installer would offer for a patch it finds applied: what it would write
// and remove, decoded here and checked.
Verdict VerifyWayBack(PatchRun& run, const std::string& gameFolder, std::vector<std::string>& log) {
    // Called only from VerifyPatch, after its check found the patch applied and the run reported
    // that a way back exists.
    log.push_back("the installer would say that the patch is applied already, and offer to undo it");
    // Passes true, as VerifyPatch does to Run for its own check; after this call, Work(i) reports
    // what the undo would do to each item.
    const RunOutcome back = run.Undo(true);
    switch (back.decision) {
        case RunDecision::kRestored:
            // Items whose undo work is kLeave are skipped, so only the files the way back would
            // put back or remove are listed.
            for (std::size_t i = 0; i < run.Items().size(); ++i) {
                if (run.Work(i) != ItemWork::kLeave) log.push_back(WorkLine(run.Work(i), Cp932ToUtf8(run.Items()[i].name)));
            }
            // These folders follow the file lines, as the installer removes them only once they
            // are empty.
            for (const std::string& folder : run.RemovedFolders())
                log.push_back("remove     (a folder the patch created, once nothing else is in it) " + Cp932ToUtf8(folder));
            // Printed only when some item's undo work decodes a file, e.g. a kRestore decoded from
            // the patched file.
            if (Decodes(run)) log.push_back("decoded    here, every original matches its recorded digest");
            log.push_back("undone, the installer would put " + gameFolder + " back as it was");
            // Every outcome of the undo returns kAlreadyApplied, so verify's exit status stays 0
            // on a patched folder, even when the way back would write nothing; the log line tells
            // which case it is.
            return Verdict::kAlreadyApplied;
        case RunDecision::kChanged:
            log.push_back("undone, it would write nothing: " + Cp932ToUtf8(back.path) + " was changed after the patch");
            break;
        case RunDecision::kCannotWrite:
            log.push_back("undone, it would write nothing: " + Cp932ToUtf8(back.path) + " cannot be written (" +
                          ObstacleName(back.obstacle) + ")");
            break;
        default:
            // Any other decision means the undo would stop; when the outcome names no path, the ":
            // " before the cause is left out.
            log.push_back("undone, it would stop: " + Cp932ToUtf8(back.path) + (back.path.empty() ? "" : ": ") + back.cause);
            break;
    }
    return Verdict::kAlreadyApplied;
}

}  // namespace

Verdict VerifyPatch(const std::string& patch, const std::string& gameFolder, Problems& problems,
                    std::vector<std::string>& log) {
    // The package's own problems come first, so a damaged or unreadable patch is reported even
    // when no folder is checked.
    const PackageView view = InspectPatch(patch, false);
    problems.Add(view.problems);
    // Without a script model the patch type and %OutFiles are unknown, so nothing further can be
    // checked.
    if (!view.readable || !view.model) return Verdict::kUnreadable;
    const int type = view.model->PatchTypeNumber();
    // Any other patch type makes the installer write nothing at all, and this is reported as
    // kWouldWrite with no look at payloads or folder.
    if (type != format::kPatchTypeWrites) {
        log.push_back("the installer writes nothing: the patch type is " + std::to_string(type));
        return Verdict::kWouldWrite;
    }

    const PatchFileResources resources(view.tree);
    // Names are the script's (code page 932, backslashes); the files are this system's, found as
    // the player's system finds them.
    // A check writes nothing, so each folder is listed once however many names are looked up in it.
    const auto listings = std::make_shared<FolderListings>();
    // The first argument is ignored; each script name is turned from code page 932 and backslashes
    // into a UTF-8 path with "/" before it is looked up below the game folder.
    const auto systemPath = [gameFolder, listings](const std::string&, const std::string& name) {
        std::string path = Cp932ToUtf8(name);
        std::replace(path.begin(), path.end(), '\\', '/');
        return SystemPathOf(gameFolder, path, listings.get());
    };
    // An absent %OutFiles is taken as an empty list, so the run has no items.
    PatchRun run("", view.model->outFiles.value_or(std::vector<std::string>{}), resources, systemPath);
    // The payloads are checked against their digests before any folder is looked at, matching the
    // installer, which refuses damaged data before it writes.
    const RunOutcome package = run.CheckPackage();
    if (package.decision == RunDecision::kDamaged) {
        log.push_back("the installer would say that the patch's data is damaged and write nothing (" +
                      Cp932ToUtf8(package.path) + (package.path.empty() ? "" : ": ") + package.cause + ")");
        return Verdict::kWouldRefuse;
    }
    // When no digest table is present, the check above had nothing to compare, so the line says so
    // instead of claiming a match.
    log.push_back(view.digestTable ? "package    every payload matches its recorded digest"
                                   : "package    no digests recorded: the installer checks none");
    // Without a game folder the verdict rests on the package's problems alone: any error makes it
    // kWouldRefuse.
    if (gameFolder.empty()) return problems.HasErrors() ? Verdict::kWouldRefuse : Verdict::kWouldWrite;
    // A path that exists but is a file, and one that does not exist, both give an error and a
    // refusal, with a hint to pass the game's folder.
    const os::FileInfo game = os::FsStat(gameFolder);
    if (!game.directory) {
        problems.Error(gameFolder + (game.exists ? ": is a file, not a folder" : ": no such folder") +
                       "; give the folder of the game (a copy of it will do)");
        return Verdict::kWouldRefuse;
    }

    // Passes true, as the check writes nothing; the outcome's decision picks the log lines and the
    // verdict below.
    const RunOutcome check = run.Run(true);
    // Set when the folder matched one of the patch's editions.
    if (!check.editionName.empty())
        log.push_back("edition    " + Cp932ToUtf8(check.editionName) + ": the folder holds this edition");
    // Names are converted from code page 932 only when a line is logged.
    const auto name = [&](std::size_t i) { return Cp932ToUtf8(run.Items()[i].name); };
    switch (check.decision) {
        case RunDecision::kWritten:
            // Every item gets a line here, kept files included, unlike the way back, which skips
            // the items it leaves.
            for (std::size_t i = 0; i < run.Items().size(); ++i) log.push_back(WorkLine(run.Work(i), name(i)));
            if (Decodes(run)) log.push_back("decoded    here, every file matches its recorded digest");
            log.push_back("the installer would write into " + gameFolder);
            return Verdict::kWouldWrite;
        case RunDecision::kAlreadyApplied:
            // Without a way back, the installer has nothing to offer, so the verdict ends here;
            // with one, VerifyWayBack logs what the undo would do.
            if (!check.wayBack) {
                log.push_back("the installer would say that the patch is applied already, and write nothing");
                return Verdict::kAlreadyApplied;
            }
            return VerifyWayBack(run, gameFolder, log);
        case RunDecision::kDamaged:
            // A negative item means the damage is not tied to one file, so no path and cause are
            // added.
            log.push_back("the installer would say that the patch's data is damaged, and write nothing" +
                          (check.item < 0 ? std::string() : " (" + Cp932ToUtf8(check.path) + ": " + check.cause + ")"));
            return Verdict::kWouldRefuse;
        case RunDecision::kCannotWrite:
            log.push_back("the installer would write nothing: " + Cp932ToUtf8(check.path) + " cannot be written (" +
                          ObstacleName(check.obstacle) + ")");
            return Verdict::kWouldRefuse;
        case RunDecision::kWrongEdition:
            // A non-negative item names the one file whose form the patch lacks; otherwise the
            // folder matched no accepted edition at all.
            if (check.item >= 0) {
                log.push_back("the installer would write nothing: " + Cp932ToUtf8(check.path) + " " +
                              EditionFaultName(check.edition) + ": the patch has no form of it for the file there");
            } else {
                log.push_back(
                    "the installer would write nothing: the folder holds none of the editions the patch accepts; " +
                    Cp932ToUtf8(check.path) + " " + EditionFaultName(check.edition));
            }
            return Verdict::kWouldRefuse;
        case RunDecision::kFailed:
            log.push_back("the installer would stop at " + Cp932ToUtf8(check.path) + ": " + check.cause);
            return Verdict::kWouldRefuse;
        // These decisions belong to an undo, not to a forward run; they fall out of the switch to
        // the refusal below.
        case RunDecision::kRestored:
        case RunDecision::kChanged: break;
    }
    // Any decision not handled above ends as a refusal.
    return Verdict::kWouldRefuse;
}

}  // namespace package
