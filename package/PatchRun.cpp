// One run of a patch: the items, the checks before the first write (which touch no file) and the
// write through the atomic writer, over the package as PackageResources gives it and the files
// as the runtime gives them, so the packer runs it too.
#include "package/PatchRun.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "package/Digests.h"
#include "package/Editions.h"
#include "package/Format.h"
#include "package/ItemName.h"
#include "rtl/Exceptions.h"
#include "rtl/FileSystem.h"
#include "rtl/SysUtils.h"

PatchRun::PatchRun(const std::string& targetDirectory, const std::vector<std::string>& outFiles,
                   const PackageResources& package, SystemPathRule systemPath)
    : targetDirectory_(targetDirectory), package_(package), systemPath_(std::move(systemPath)) {
    if (!systemPath_) systemPath_ = [](const std::string& folder, const std::string& name) { return folder + name; };
    for (std::size_t i = 0; i < outFiles.size(); ++i) {
        if (outFiles[i].empty()) continue;
        items_.push_back({static_cast<int>(i), outFiles[i], targetDirectory + outFiles[i],
                          systemPath_(targetDirectory, outFiles[i])});
    }
}

namespace {

// Payloads are hashed, and files read where they cannot be mapped, in pieces of this size: large
// enough that the digest, not the calls, sets the pace.
constexpr std::size_t kHashChunk = std::size_t{1} << 20;
// Files are read through views of this size: few calls, little address space.
constexpr std::size_t kViewChunk = std::size_t{16} << 20;

// The payload's bytes in the package, or false when it has none of that number.
bool PayloadBytesOf(const PackageResources& package, int number, const unsigned char*& data, std::size_t& size) {
    return package.Find(format::PayloadResourceName(number), format::kPayloadType, data, size);
}

bool HasDigests(const PackageResources& package) {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    return package.Find(format::kDigestsName, format::kDigestsType, data, size);
}

RunOutcome Outcome(RunDecision decision, const PatchItem* item, const std::string& cause) {
    RunOutcome outcome;
    outcome.decision = decision;
    if (item != nullptr) {
        outcome.item = item->number;
        outcome.path = item->path;
    }
    outcome.cause = cause;
    return outcome;
}

RunOutcome Damaged(const PatchItem* item, const std::string& cause) {
    return Outcome(RunDecision::kDamaged, item, cause);
}

// Hands the open file's bytes, front to back, to `see` (which returns false to stop): through
// views of the file where the system maps files (the bytes are not copied, they are read where
// they lie), else piece by piece. False when the file cannot be read to its end or `see` stopped.
bool ReadThrough(os::FileHandle file, std::uint64_t size,
                 const std::function<bool(const unsigned char* bytes, std::size_t count)>& see) {
    std::vector<unsigned char> buffer;
    for (std::uint64_t done = 0; done < size;) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, kViewChunk));
        os::MappedView view;
        // A small piece costs less read than mapped (one call against three).
        if (piece >= kHashChunk && os::FsMapView(file, done, piece, *view.Put())) {
            if (!see(view.Get().data, piece)) return false;
            done += piece;
            continue;
        }
        buffer.resize(kHashChunk);
        const long long got = os::FsReadAt(file, done, buffer.data(), std::min(piece, buffer.size()));
        if (got <= 0 || !see(buffer.data(), static_cast<std::size_t>(got))) return false;
        done += static_cast<std::uint64_t>(got);
    }
    return true;
}

// True when the open file holds exactly `size` bytes equal to `data`. A file that cannot be
// read does not hold them.
bool Holds(os::FileHandle file, std::uint64_t length, const unsigned char* data, std::uint64_t size) {
    if (length != size) return false;
    std::uint64_t at = 0;
    return ReadThrough(file, length, [&](const unsigned char* bytes, std::size_t count) {
        const bool same = std::memcmp(bytes, data + at, count) == 0;
        at += count;
        return same;
    });
}

// The payloads against the digest table; kWritten when they all match.
RunOutcome CheckDigests(const PackageResources& package, const std::vector<PatchItem>& items,
                        const RunProgress& progress) {
    const unsigned char* table = nullptr;
    std::size_t tableSize = 0;
    if (!package.Find(format::kDigestsName, format::kDigestsType, table, tableSize)) return {};
    const auto records = digest::DecodeTable(table, tableSize);
    if (!records) return Damaged(nullptr, "the digest table cannot be read");
    for (const PatchItem& item : items) {
        // The table is in rising order of number (DecodeTable refuses any other).
        const auto number = static_cast<std::uint32_t>(item.number);
        const auto record =
            std::lower_bound(records->begin(), records->end(), number,
                             [](const digest::PayloadRecord& r, std::uint32_t n) { return r.number < n; });
        if (record == records->end() || record->number != number)
            return Damaged(&item, "the digest table has no record of this payload");
        const unsigned char* data = nullptr;
        std::size_t size = 0;
        if (!PayloadBytesOf(package, item.number, data, size)) return Damaged(&item, "the payload is missing");
        if (size != record->size) return Damaged(&item, "the payload's size differs from its record");
        digest::Hasher hasher;
        for (std::size_t done = 0; done < size;) {
            const std::size_t piece = std::min(size - done, kHashChunk);
            hasher.Add(data + done, piece);
            done += piece;
            if (progress) progress(piece);
        }
        if (hasher.Finish() != record->digest) return Damaged(&item, "the payload's digest differs from its record");
    }
    return {};
}

// What a game file holds, read once however many editions name it.
struct GameFile {
    EditionFault state = EditionFault::kNone;  // kMissing or kUnreadable, or kNone when read
    std::uint64_t size = 0;
    digest::Digest digest{};
};

GameFile ReadGameFile(const std::string& path) {
    GameFile file;
    const os::FileInfo info = os::FsStat(path);
    if (!info.exists || info.directory) {
        file.state = info.exists ? EditionFault::kOtherVersion : EditionFault::kMissing;
        return file;
    }
    os::ScopedFile handle;
    digest::Hasher hasher;
    const auto add = [&hasher](const unsigned char* bytes, std::size_t count) {
        hasher.Add(bytes, count);
        return true;
    };
    if (!os::FsOpenRead(path, *handle.Put(), file.size) || !ReadThrough(handle.Get(), file.size, add)) {
        file.state = EditionFault::kUnreadable;
        return file;
    }
    file.digest = hasher.Finish();
    return file;
}

// The size and digest of the payload that the item of this name writes, if the patch writes it.
std::optional<std::pair<std::uint64_t, digest::Digest>> PayloadFor(const PackageResources& package,
                                                                   const std::string& name,
                                                                   const std::vector<PatchItem>& items) {
    const std::string folded = FoldItemName(name);
    const auto item = std::find_if(items.rbegin(), items.rend(),
                                   [&](const PatchItem& i) { return FoldItemName(i.name) == folded; });
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    if (item == items.rend() || !PayloadBytesOf(package, item->number, data, size)) return std::nullopt;
    return std::make_pair(std::uint64_t{size}, digest::Of(data, size));
}

// The target folder against the editions; kWritten when it holds one of them whole, with its name.
RunOutcome CheckEditions(const PackageResources& package, const std::string& folder, const SystemPathRule& systemPath,
                         const std::vector<PatchItem>& items) {
    const unsigned char* table = nullptr;
    std::size_t tableSize = 0;
    if (!package.Find(format::kEditionsName, format::kEditionsType, table, tableSize)) return {};
    const auto editions = edition::DecodeTable(table, tableSize);
    if (!editions) return Damaged(nullptr, "the editions table cannot be read");
    if (editions->empty()) return {};

    // Each game file is read once, however many editions name it (a handful of files: a list).
    struct Seen {
        std::string folded;  // the path as names are compared
        GameFile file;
        bool payloadLooked = false;
        std::optional<std::pair<std::uint64_t, digest::Digest>> payload;
    };
    std::vector<Seen> seen;
    auto look = [&](const std::string& path) -> Seen& {
        const std::string folded = FoldItemName(path);
        for (Seen& s : seen) {
            if (s.folded == folded) return s;
        }
        seen.push_back({folded, ReadGameFile(systemPath(folder, path)), false, std::nullopt});
        return seen.back();
    };
    // Per edition the first file at fault; the edition that gets furthest names the fault.
    std::size_t furthest = 0;
    RunOutcome fault;
    for (const edition::Edition& e : *editions) {
        std::size_t i = 0;
        EditionFault why = EditionFault::kNone;
        for (; i < e.files.size(); ++i) {
            const edition::File& wanted = e.files[i];
            Seen& have = look(wanted.path);
            // A file the edition lacks (the patch adds it) must be missing, or hold its payload.
            if (wanted.size == format::kAbsentFileSize && have.file.state == EditionFault::kMissing) continue;
            if (have.file.state != EditionFault::kNone) {
                why = have.file.state;
                break;
            }
            if (have.file.size == wanted.size && have.file.digest == wanted.digest) continue;
            // A run that stopped half-way left this file patched already: the next run finishes it.
            if (!have.payloadLooked) {
                have.payload = PayloadFor(package, wanted.path, items);
                have.payloadLooked = true;
            }
            if (have.payload && have.file.size == have.payload->first && have.file.digest == have.payload->second)
                continue;
            why = EditionFault::kOtherVersion;
            break;
        }
        if (why == EditionFault::kNone) {
            RunOutcome accepted;
            accepted.editionName = e.name;
            return accepted;
        }
        if (i + 1 > furthest) {
            furthest = i + 1;
            fault.decision = RunDecision::kWrongEdition;
            fault.path = folder + e.files[i].path;
            fault.edition = why;
            fault.cause = std::string(EditionFaultName(why)) + " for the edition " + e.name;
        }
    }
    return fault;
}

// Per item, whether another item names the same file (by the folded names, as the file system
// compares them): sorted once, so a list of thousands of files costs no more than a sort.
std::vector<bool> NamedTwice(const std::vector<PatchItem>& items) {
    std::vector<std::string> folded;
    folded.reserve(items.size());
    for (const PatchItem& item : items) folded.push_back(FoldItemName(item.name));
    std::vector<std::size_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return folded[a] < folded[b]; });
    std::vector<bool> twice(items.size(), false);
    for (std::size_t k = 1; k < order.size(); ++k) {
        if (folded[order[k - 1]] != folded[order[k]]) continue;
        twice[order[k - 1]] = twice[order[k]] = true;
    }
    return twice;
}

// Whether each folder that items are written into exists, looked at once per folder (a patch's
// files lie in a handful of folders, and mostly in a row: the last one found is looked at first).
class FolderKinds {
public:
    bool Exists(const std::string& folder) {
        if (folder.empty()) return true;
        for (auto it = known_.rbegin(); it != known_.rend(); ++it) {
            if (it->first == folder) return it->second;
        }
        known_.emplace_back(folder, os::FsStat(folder).directory);
        return known_.back().second;
    }

private:
    std::vector<std::pair<std::string, bool>> known_;
};

}  // namespace

std::uint64_t PatchRun::WorkBytes() const {
    std::uint64_t total = 0;
    for (const PatchItem& item : items_) {
        const unsigned char* data = nullptr;
        std::size_t size = 0;
        if (PayloadBytesOf(package_, item.number, data, size)) total += size;
    }
    return HasDigests(package_) ? 2 * total : total;
}

RunOutcome PatchRun::CheckPackage(const RunProgress& progress) const {
    return CheckDigests(package_, items_, progress);
}

RunOutcome PatchRun::Check(const RunProgress& progress) {
    inPlace_.assign(items_.size(), false);
    RunOutcome check = CheckPackage(progress);
    if (check.decision != RunDecision::kWritten) return check;
    check = CheckEditions(package_, targetDirectory_, systemPath_, items_);
    if (check.decision != RunDecision::kWritten) return check;

    std::size_t holding = 0;
    std::vector<bool> twice;  // worked out for the first file found in place
    FolderKinds folders;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const PatchItem& item = items_[i];
        // One look at the file and, where it may hold its payload already, one open that also
        // tells whether it can be replaced.
        const os::FileInfo info = os::FsStat(item.file);
        const unsigned char* data = nullptr;
        std::size_t size = 0;
        bool inUse = false;
        if (info.exists && !info.directory && PayloadBytesOf(package_, item.number, data, size) && info.size == size) {
            os::ScopedFile file;
            std::uint64_t length = 0;
            if (os::FsOpenRead(item.file, *file.Put(), length, &inUse) && Holds(file.Get(), length, data, size)) {
                ++holding;
                // Another item of the same name writes other bytes there: this one must be written again.
                if (twice.empty()) twice = NamedTwice(items_);
                inPlace_[i] = !twice[i];
                continue;
            }
        } else if (info.exists && !info.directory) {
            inUse = os::FsInUse(item.file);
        }
        WriteObstacle obstacle = ObstacleOf(info);
        if (!info.exists && !folders.Exists(os::FsDirectoryOf(item.file))) obstacle = WriteObstacle::kNoFolder;
        if (obstacle == WriteObstacle::kNone && inUse) obstacle = WriteObstacle::kInUse;
        if (obstacle != WriteObstacle::kNone) {
            RunOutcome cannot = Outcome(RunDecision::kCannotWrite, &item, ObstacleName(obstacle));
            cannot.obstacle = obstacle;
            return cannot;
        }
    }
    if (!items_.empty() && holding == items_.size()) {
        check.decision = RunDecision::kAlreadyApplied;
        check.cause = "every file already holds its payload";
    }
    return check;
}

RunOutcome PatchRun::Write(const RunProgress& progress) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const PatchItem& item = items_[i];
        const unsigned char* data = nullptr;
        std::size_t size = 0;
        const bool found = PayloadBytesOf(package_, item.number, data, size);
        if (LeftAlone(i)) {
            if (progress) progress(size);
            continue;
        }
        if (!found) return Outcome(RunDecision::kFailed, &item, EResNotFound(format::PayloadResourceName(item.number)).Message());
        AtomicWriter file;
        if (!file.Create(item.file)) return Outcome(RunDecision::kFailed, &item, EFCreateError(item.path).Message());
        if (!file.Write(data, size, progress) || !file.Flush())
            return Outcome(RunDecision::kFailed, &item, EWriteError().Message());
        if (!file.Commit()) return Outcome(RunDecision::kFailed, &item, EFCreateError(item.path).Message());
    }
    return {};
}

RunOutcome PatchRun::Run(bool checkOnly, const RunProgress& progress) {
    RunOutcome outcome = Check(progress);
    if (outcome.decision != RunDecision::kWritten || checkOnly) return outcome;
    RunOutcome written = Write(progress);
    written.editionName = outcome.editionName;
    return written;
}

RunOutcome RunFailedBeforeItems(const std::string& cause) { return Outcome(RunDecision::kFailed, nullptr, cause); }

std::string RunOutcome::Describe() const {
    const std::string at = item >= 0 ? " at item " + IntToStr(item) + " (" + path + ")" : "";
    switch (decision) {
        case RunDecision::kWritten: return "patch run: written";
        case RunDecision::kFailed: return "patch run failed" + at + ": " + cause;
        case RunDecision::kAlreadyApplied: return "patch check: already applied" + at + ": " + cause;
        case RunDecision::kDamaged: return "patch check: damaged package" + at + ": " + cause;
        case RunDecision::kCannotWrite: return "patch check: cannot write" + at + ": " + cause;
        case RunDecision::kWrongEdition: return "patch check: not an accepted edition at " + path + at + ": " + cause;
    }
    return "";
}

const char* EditionFaultName(EditionFault fault) {
    switch (fault) {
        case EditionFault::kMissing: return "is missing";
        case EditionFault::kUnreadable: return "cannot be read";
        case EditionFault::kOtherVersion:
        case EditionFault::kNone: break;
    }
    return "is of another version";
}
