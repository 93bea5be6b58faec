// One run of a patch, in one home: the payloads written into the target folder under the names
// of the out-file list, after the checks before the first write. The run sees the package through
// PackageResources and the files through the runtime, so the installer runs it on its own image
// and the packer's verify on a built patch. One call, one outcome: what was decided, which file,
// why; the window only shows it, and the cause is for developers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rtl/AtomicWriter.h"

// One file the run writes: the out-file item at `number` from payload `number`.
struct PatchItem {
    int number = 0;
    std::string name;  // the item as the script gives it
    std::string path;  // the target folder's text followed directly by the name
    std::string file;  // the same file as the system's file calls take it (the path, in the installer)
};

// Where a run finds the package: the running installer's own image, or (for the packer's
// verify and inspect) a built patch that the packer reads.
class PackageResources {
public:
    virtual ~PackageResources() = default;
    // The resource's bytes; false when the package has none of that name and type.
    virtual bool Find(const std::string& name, const std::string& type, const unsigned char*& data,
                      std::size_t& size) const = 0;
};
// The running program's own image.
const PackageResources& ModuleResources();

// The file-system path of a name below the target folder (both as the script and the window
// give them: code page 932, backslashes). The installer joins them plainly; the packer's verify
// turns them into its system's paths.
using SystemPathRule = std::function<std::string(const std::string& folder, const std::string& name)>;

// Why the target folder is not an accepted edition: the first file at fault is missing, of
// another version, or cannot be read (held open by the running game).
enum class EditionFault { kNone, kMissing, kOtherVersion, kUnreadable };
// Words for developers and authors ("is missing").
const char* EditionFaultName(EditionFault fault);

// What a run decided. Nothing is written unless the checks before the first write pass.
enum class RunDecision {
    kWritten,         // every file that differed was written (or, for a check alone: would be)
    kAlreadyApplied,  // every file already holds exactly its payload: nothing to write
    kDamaged,         // a payload does not match what the packer recorded: a damaged download
    kCannotWrite,     // a file cannot be written; `obstacle` says why
    kWrongEdition,    // the folder holds none of the editions the patch accepts; `edition` says why
    kFailed,          // the writing broke off (a full disk, a missing payload of an unchecked package)
};

struct RunOutcome {
    RunDecision decision = RunDecision::kWritten;
    int item = -1;     // the item at fault, or -1
    std::string path;  // its file, or the game's file at fault
    WriteObstacle obstacle = WriteObstacle::kNone;
    EditionFault edition = EditionFault::kNone;
    std::string editionName;  // the accepted edition the folder holds, when the patch names any
    std::string cause;        // for the debugger

    // One line for the debugger: what was decided, the item, the file and the cause.
    std::string Describe() const;
};

// Told the bytes of each piece that was checked or written.
using RunProgress = std::function<void(std::size_t bytes)>;

class PatchRun {
public:
    // The items of `outFiles` that name a file, in list order; an empty item writes nothing and
    // its payload is never opened, but keeps its number.
    PatchRun(const std::string& targetDirectory, const std::vector<std::string>& outFiles,
             const PackageResources& package = ModuleResources(), SystemPathRule systemPath = {});

    const std::vector<PatchItem>& Items() const { return items_; }
    // After a run: whether item i's file held its payload already, so that it was left alone.
    bool LeftAlone(std::size_t i) const { return i < inPlace_.size() && inPlace_[i]; }
    // The bytes a run goes through, for its progress: the payloads it checks against their
    // digests (when the package has them), and every payload once more as it is written.
    std::uint64_t WorkBytes() const;

    // The package alone: its payloads against their digests, when it has them (kWritten: whole).
    RunOutcome CheckPackage(const RunProgress& progress = {}) const;
    // Checks before the first write, touching no file: the payloads against their digests (when
    // the package has them); the target folder against the editions of the game the patch accepts
    // (when it names any: every identifying file of one edition must be there with its size and
    // digest, or, for a file the patch replaces, with its payload's); per item whether its file
    // already holds exactly its payload, and if not, whether it can be written. Then, unless
    // `checkOnly`, writes the items one at a time, in list order, each payload whole over its
    // file through the atomic writer, leaving alone the files that hold their payload; a failure
    // stops it there, the items before stay written and the one at fault keeps its old file.
    RunOutcome Run(bool checkOnly, const RunProgress& progress = {});

private:
    RunOutcome Check(const RunProgress& progress);
    RunOutcome Write(const RunProgress& progress) const;

    std::string targetDirectory_;
    const PackageResources& package_;
    SystemPathRule systemPath_;
    std::vector<PatchItem> items_;
    std::vector<bool> inPlace_;  // per item: its file holds its payload and no other item names it
};

// A run that cannot start (the out-file list was not loaded), with the cause for the debugger.
RunOutcome RunFailedBeforeItems(const std::string& cause);
