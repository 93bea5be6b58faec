// One run of a patch: the payloads written into the target folder under the names of the
// out-file list. The window only shows what the run decided; the failure's cause is for
// developers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rtl/Classes.h"

// One file the run writes: the out-file item at `number` from payload `number`.
struct PatchItem {
    int number = 0;
    std::string name;  // the item as the script gives it
    std::string path;  // the target folder's text followed directly by the name
    std::string file;  // the same file as the system's file calls take it (the path, in the installer)
};

// Where a run finds the package: the running installer's own image, or (for the packer's
// verify) a built patch that the packer reads.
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

// Where and why a run stopped.
struct PatchFailure {
    int item = -1;      // the item at fault; -1 when the run failed before the first one
    std::string path;   // its path, empty with no item
    std::string cause;  // the error's own text (code page 932)

    // One line for the debugger: the item, the file and the cause.
    std::string Describe() const;
};

// What the checks before the first write found. Nothing is written unless they end in kReady.
enum class CheckOutcome {
    kReady,           // every file can be written
    kAlreadyApplied,  // every file already holds exactly its payload: nothing to write
    kDamaged,         // a payload does not match the digest the packer recorded: a damaged download
    kCannotWrite,     // a file cannot be written; `obstacle` says why
    kWrongEdition,    // the folder holds none of the editions the patch accepts; `edition` says why
};
// Why the target folder is not an accepted edition: the first file at fault is missing, of
// another version, or cannot be read (held open by the running game).
enum class EditionFault { kNone, kMissing, kOtherVersion, kUnreadable };
enum class WriteObstacle { kNone, kNoFolder, kFolder, kReadOnly, kInUse };
// Why a file cannot be written, or why the folder is not an accepted edition, in words for
// developers and authors ("it is read-only", "is missing").
const char* ObstacleName(WriteObstacle obstacle);
const char* EditionFaultName(EditionFault fault);

struct PatchCheck {
    CheckOutcome outcome = CheckOutcome::kReady;
    int item = -1;     // the item at fault, or -1
    std::string path;  // its file
    WriteObstacle obstacle = WriteObstacle::kNone;
    EditionFault edition = EditionFault::kNone;
    std::string cause;  // for the debugger
    std::string acceptedEdition;  // the edition the folder holds, when the patch names editions

    std::string Describe() const;
};

class PatchRun {
public:
    // The items of `outFiles` that name a file, in list order; an empty item writes nothing and
    // its payload is never opened, but keeps its number.
    PatchRun(const std::string& targetDirectory, const std::vector<std::string>& outFiles,
             const PackageResources& package = ModuleResources(), SystemPathRule systemPath = {});

    const std::vector<PatchItem>& Items() const { return items_; }
    // Whether Check found that item i's file holds its payload already, so Write leaves it alone.
    bool LeftAlone(std::size_t i) const { return i < inPlace_.size() && inPlace_[i]; }
    // The bytes of every payload the run writes; a missing payload counts none.
    std::uint64_t PayloadBytes() const;
    // The bytes that Check reads from the package: the payloads, when the package carries their
    // digests (it is then checked before anything is written), else none.
    std::uint64_t CheckBytes() const;

    // The package alone: its payloads against their digests, when it has them (kReady or kDamaged).
    PatchCheck CheckPackage(const TCustomMemoryStream::WriteProgress& progress = {}) const;
    // Before the first write: the payloads against their digests (when the package has them), the
    // target folder against the editions of the game the patch accepts (when it names any: every
    // identifying file of one edition must be there with its size and digest, or, for a file the
    // patch replaces, with its payload's), then per item whether its file already holds exactly
    // its payload, and if not, whether it can be
    // written (its folder exists, it is not a folder, not read-only, not held open by another
    // program). Touches no file. `progress` is told the payload bytes as they are checked.
    PatchCheck Check(const TCustomMemoryStream::WriteProgress& progress = {});
    // Writes the items one at a time, in list order, each payload whole over its file; an item
    // whose file Check found to hold its payload already is left alone (and counted as done).
    // Stops at the first failure; the items before it stay written, the one at fault keeps its
    // old file.
    std::optional<PatchFailure> Write(const TCustomMemoryStream::WriteProgress& progress = {}) const;

private:
    std::string targetDirectory_;
    const PackageResources& package_;
    SystemPathRule systemPath_;
    std::vector<PatchItem> items_;
    std::vector<bool> inPlace_;  // per item: its file holds its payload and no other item names it
};

// A run that cannot start, with the cause for the debugger.
PatchFailure FailureBeforeItems(const std::string& cause);
