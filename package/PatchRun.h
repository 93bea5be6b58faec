// One run of a patch, in one home: the payloads written into the target folder under the names of
// the out-file list, after the checks before the first write; and the way back, which puts the
// edition's originals back. The run sees the package through PackageResources and the files
// through the runtime, so the installer runs it on its own image and the packer's verify on a
// built patch. One call, one outcome: what was decided, which file, why; the window only shows
// it, and the cause is for developers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "package/RunFiles.h"
#include "rtl/AtomicWriter.h"

namespace encoding {
struct Variant;
}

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
// A resource's bytes as PackageResources gives them, or none.
struct PackageBytes {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    bool found = false;
};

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
    kDamaged,         // the patch's data does not match what the packer recorded: a damaged download
    kCannotWrite,     // a file cannot be written; `obstacle` says why
    kWrongEdition,    // the folder holds none of the editions the patch accepts; `edition` says why
    kFailed,          // the writing broke off (a full disk, a missing payload of an unchecked package)
    kRestored,        // the way back put every original back (or, for a check alone: would)
    kChanged,         // the way back found a file changed after the patch (`path`) and wrote nothing
};

struct RunOutcome {
    RunDecision decision = RunDecision::kWritten;
    int item = -1;     // the item at fault, or -1
    std::string path;  // its file, or the game's file at fault
    WriteObstacle obstacle = WriteObstacle::kNone;
    EditionFault edition = EditionFault::kNone;
    std::string editionName;  // the accepted edition the folder holds, when the patch names any
    bool wayBack = false;     // with kAlreadyApplied: the patch carries the way back for that edition
    std::string cause;        // for the debugger

    // One line for the debugger: what was decided, the item, the file and the cause.
    std::string Describe() const;
};

// Told the bytes of each piece that was checked or written.
using RunProgress = std::function<void(std::size_t bytes)>;

// What a run does, or did, to one item's file.
enum class ItemWork {
    kLeave,       // it holds its payload already (or, on the way back, its original)
    kStored,      // the payload's bytes as they are
    kCompressed,  // decoded from a compressed payload
    kDelta,       // decoded from a delta against the file that is there
    kRestore,     // on the way back: the edition's original, decoded from the file that is there
    kRemove,      // on the way back: a file the patch added, removed
};

class PatchRun {
public:
    // The items of `outFiles` that name a file, in list order; an empty item writes nothing and
    // its payload is never opened, but keeps its number.
    PatchRun(const std::string& targetDirectory, const std::vector<std::string>& outFiles,
             const PackageResources& package = ModuleResources(), SystemPathRule systemPath = {});
    ~PatchRun();
    PatchRun(const PatchRun&) = delete;
    PatchRun& operator=(const PatchRun&) = delete;

    const std::vector<PatchItem>& Items() const { return items_; }
    // After a run: what it did, or would do, to item i's file.
    ItemWork Work(std::size_t i) const { return i < work_.size() ? work_[i] : ItemWork::kLeave; }
    bool LeftAlone(std::size_t i) const { return Work(i) == ItemWork::kLeave; }
    // After the way back: the folders it removed (or would), as the target's text and the name.
    const std::vector<std::string>& RemovedFolders() const { return removedFolders_; }
    // The bytes a run goes through, for its progress: the payloads it checks against their
    // digests (when the package has them), and every file once more as it is made; for the way
    // back, also each patched file it checks and the largest original it may put back for it.
    std::uint64_t WorkBytes(bool wayBack = false) const;

    // The package alone: its tables, and its payloads against their digests, when it has them
    // (kWritten: whole).
    RunOutcome CheckPackage(const RunProgress& progress = {}) const;
    // Checks before the first write, touching no file: the package's stored bytes against their
    // digests and its tables (when it has them); the target folder against the editions of the
    // game the patch accepts (when it names any: every identifying file of one edition must be
    // there with its size and digest, or, for a file the patch replaces, with its payload's); per
    // item whether its file already holds exactly its payload, and if not, how it is made (a delta
    // only against the original it was made from; a file of another version is named) and whether
    // it can be written. Then, unless `checkOnly`, makes the items one at a time, in list order,
    // each whole over its file through the atomic writer (a decoded file is checked against its
    // recorded size and digest before it takes the file's place), leaving alone the files that
    // hold their payload; a failure stops it there, the items before stay written and the one at
    // fault keeps its old file. A check alone decodes too, into nothing, to check what it makes.
    RunOutcome Run(bool checkOnly, const RunProgress& progress = {});
    // The way back, offered after Run found the patch applied with `wayBack`: checks first (every
    // file the patch wrote holds exactly its payload or, from a way back that stopped half-way,
    // the edition's original; every file to write or remove can be); then puts each original back
    // through the atomic writer (checked before it takes the file's place), removes each file the
    // patch added and each folder it created, once empty. kRestored, kChanged (naming the file,
    // nothing written), or the faults that Run reports.
    RunOutcome Undo(bool checkOnly, const RunProgress& progress = {});

private:
    struct Tables;
    // Reads the package's tables and checks them against the package; a fault is kept for Run.
    void Load();
    // Item i's payload bytes in the package, valid until the package is asked again.
    PackageBytes PayloadBytes(std::size_t i) const;
    // What item i's file holds once patched (its size and digest), or nothing when the package
    // lacks its payload.
    std::optional<run_files::FileDigest> PatchedFile(std::size_t i) const;
    // The checks before the first write. With `deferOne`, when the run is to write, the payload of
    // the first file it makes from stored bytes that are the whole payload is checked against its
    // digest as it is written (before the file takes its place), not in a pass of its own.
    RunOutcome Check(const RunProgress& progress, bool deferOne);
    // The checks of the folder, with the package's tables but not its payloads' digests.
    RunOutcome CheckFolder();
    // The package's payloads against their digests, all but item `skip`.
    RunOutcome CheckPayloads(const RunProgress& progress, std::size_t skip) const;
    RunOutcome CheckWayBack();
    RunOutcome Make(bool checkOnly, const RunProgress& progress);
    RunOutcome MakeWayBack(bool checkOnly, const RunProgress& progress);

    std::string targetDirectory_;
    const PackageResources& package_;
    SystemPathRule systemPath_;
    std::vector<PatchItem> items_;
    std::unique_ptr<Tables> tables_;
    std::vector<ItemWork> work_;
    std::vector<const encoding::Variant*> variants_;  // per item: the variant it is made from, if any
    std::vector<std::string> createFolders_;
    std::vector<std::string> removedFolders_;
    std::string editionName_;
    int edition_ = -1;  // the accepted edition the folder holds, or -1
    std::size_t deferred_ = static_cast<std::size_t>(-1);  // the item whose digest is checked as it is written
};

// A run that cannot start (the out-file list was not loaded), with the cause for the debugger.
RunOutcome RunFailedBeforeItems(const std::string& cause);
