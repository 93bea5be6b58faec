// One run of a patch: the items, and the checks before the first write, which touch no file.
// They see the package through PackageResources and the files through the runtime, so the
// packer runs them too.
#include "package/PatchRun.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "package/Digests.h"
#include "package/Editions.h"
#include "package/Format.h"
#include "package/ItemName.h"
#include "rtl/Exceptions.h"
#include "rtl/FileSystem.h"
#include "rtl/ScopedHandle.h"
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

constexpr std::size_t kCompareChunk = std::size_t{64} << 10;
// Game files are read for their digests in pieces of this size: large enough that the digest,
// not the calls, sets the pace.
constexpr std::size_t kHashChunk = std::size_t{1} << 20;

struct ReadFileTraits {
    using Handle = os::FileHandle;
    static Handle Invalid() noexcept { return os::kNoFile; }
    static bool Close(Handle handle) noexcept { return os::FsClose(handle); }
};

// True when the file at `path` holds exactly `size` bytes equal to `data`. A file that cannot be
// read does not hold them.
bool FileHolds(const std::string& path, const unsigned char* data, std::uint64_t size) {
    ScopedHandle<ReadFileTraits> file;
    std::uint64_t length = 0;
    if (!os::FsOpenRead(path, *file.Put(), length) || length != size) return false;
    std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, kCompareChunk)));
    std::uint64_t done = 0;
    while (done < size) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, buffer.size()));
        const std::size_t got = os::FsRead(file.Get(), buffer.data(), want);
        if (got == 0 || got > want || std::memcmp(buffer.data(), data + done, got) != 0) return false;
        done += got;
    }
    return true;
}

// The payload's bytes in the package, or false when it has none of that number.
bool PayloadBytesOf(const PackageResources& package, int number, const unsigned char*& data, std::size_t& size) {
    return package.Find(format::PayloadResourceName(number), format::kPayloadType, data, size);
}

bool HasDigests(const PackageResources& package) {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    return package.Find(format::kDigestsName, format::kDigestsType, data, size);
}

PatchCheck Damaged(const PatchItem* item, const std::string& cause) {
    PatchCheck check;
    check.outcome = CheckOutcome::kDamaged;
    if (item != nullptr) {
        check.item = item->number;
        check.path = item->path;
    }
    check.cause = cause;
    return check;
}

// The payloads against the digest table; kReady when they all match.
PatchCheck CheckDigests(const PackageResources& package, const std::vector<PatchItem>& items,
                        const TCustomMemoryStream::WriteProgress& progress) {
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
            const std::size_t piece = std::min<std::size_t>(size - done, kCompareChunk * 16);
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
    const os::PathKind kind = os::FsKind(path);
    if (kind != os::PathKind::File) {
        file.state = kind == os::PathKind::Missing ? EditionFault::kMissing : EditionFault::kOtherVersion;
        return file;
    }
    ScopedHandle<ReadFileTraits> handle;
    if (!os::FsOpenRead(path, *handle.Put(), file.size)) {
        file.state = EditionFault::kUnreadable;
        return file;
    }
    digest::Hasher hasher;
    std::vector<unsigned char> buffer(kHashChunk);
    std::uint64_t done = 0;
    while (done < file.size) {
        const std::size_t got = os::FsRead(handle.Get(), buffer.data(), buffer.size());
        if (got == 0) {
            file.state = EditionFault::kUnreadable;
            return file;
        }
        hasher.Add(buffer.data(), got);
        done += got;
    }
    file.digest = hasher.Finish();
    return file;
}

// The size and digest of the payload that the item of this path writes, if the patch writes it.
std::optional<std::pair<std::uint64_t, digest::Digest>> PayloadFor(const PackageResources& package,
                                                                   const std::string& path,
                                                                   const std::vector<PatchItem>& items) {
    const std::string folded = FoldItemName(path);
    const auto item = std::find_if(items.rbegin(), items.rend(),
                                   [&](const PatchItem& i) { return FoldItemName(i.name) == folded; });
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    if (item == items.rend() || !PayloadBytesOf(package, item->number, data, size)) return std::nullopt;
    return std::make_pair(std::uint64_t{size}, digest::Of(data, size));
}

// The target folder against the editions; kReady when it holds one of them whole.
PatchCheck CheckEditions(const PackageResources& package, const std::string& folder, const SystemPathRule& systemPath,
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
    PatchCheck fault;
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
            PatchCheck accepted;
            accepted.acceptedEdition = e.name;
            return accepted;
        }
        if (i + 1 > furthest) {
            furthest = i + 1;
            fault.outcome = CheckOutcome::kWrongEdition;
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

// Why the file of an item that must be written cannot be, or kNone.
WriteObstacle ObstacleOf(const std::string& path) {
    const std::string folder = os::FsDirectoryOf(path);
    if (!folder.empty() && os::FsKind(folder) != os::PathKind::Directory) return WriteObstacle::kNoFolder;
    bool readOnly = false;
    switch (os::FsKind(path, &readOnly)) {
        case os::PathKind::Directory: return WriteObstacle::kFolder;
        case os::PathKind::File:
            if (readOnly) return WriteObstacle::kReadOnly;
            return os::FsInUse(path) ? WriteObstacle::kInUse : WriteObstacle::kNone;
        case os::PathKind::Missing: return WriteObstacle::kNone;
    }
    return WriteObstacle::kNone;
}

}  // namespace

std::uint64_t PatchRun::PayloadBytes() const {
    std::uint64_t total = 0;
    for (const PatchItem& item : items_) {
        const unsigned char* data = nullptr;
        std::size_t size = 0;
        if (PayloadBytesOf(package_, item.number, data, size)) total += size;
    }
    return total;
}

std::uint64_t PatchRun::CheckBytes() const { return HasDigests(package_) ? PayloadBytes() : 0; }

PatchCheck PatchRun::CheckPackage(const TCustomMemoryStream::WriteProgress& progress) const {
    return CheckDigests(package_, items_, progress);
}

PatchCheck PatchRun::Check(const TCustomMemoryStream::WriteProgress& progress) {
    inPlace_.assign(items_.size(), false);
    PatchCheck check = CheckPackage(progress);
    if (check.outcome != CheckOutcome::kReady) return check;
    check = CheckEditions(package_, targetDirectory_, systemPath_, items_);
    if (check.outcome != CheckOutcome::kReady) return check;

    std::size_t holding = 0;
    std::vector<bool> twice;  // worked out for the first file found in place
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const PatchItem& item = items_[i];
        const unsigned char* data = nullptr;
        std::size_t size = 0;
        if (PayloadBytesOf(package_, item.number, data, size) && FileHolds(item.file, data, size)) {
            ++holding;
            // Another item of the same name writes other bytes there: this one must be written again.
            if (twice.empty()) twice = NamedTwice(items_);
            inPlace_[i] = !twice[i];
            continue;
        }
        const WriteObstacle obstacle = ObstacleOf(item.file);
        if (obstacle != WriteObstacle::kNone) {
            check.outcome = CheckOutcome::kCannotWrite;
            check.item = item.number;
            check.path = item.path;
            check.obstacle = obstacle;
            check.cause = ObstacleName(obstacle);
            return check;
        }
    }
    if (!items_.empty() && holding == items_.size()) {
        check.outcome = CheckOutcome::kAlreadyApplied;
        check.cause = "every file already holds its payload";
    }
    return check;
}

std::string PatchCheck::Describe() const {
    std::string text = "patch check: ";
    switch (outcome) {
        case CheckOutcome::kReady: return text + "ready";
        case CheckOutcome::kAlreadyApplied: text += "already applied"; break;
        case CheckOutcome::kDamaged: text += "damaged package"; break;
        case CheckOutcome::kCannotWrite: text += "cannot write"; break;
        case CheckOutcome::kWrongEdition: text += "not an accepted edition at " + path; break;
    }
    if (item >= 0) text += " at item " + IntToStr(item) + " (" + path + ")";
    return text + ": " + cause;
}

const char* ObstacleName(WriteObstacle obstacle) {
    switch (obstacle) {
        case WriteObstacle::kNoFolder: return "its folder does not exist";
        case WriteObstacle::kFolder: return "a folder has its name";
        case WriteObstacle::kReadOnly: return "it is read-only";
        case WriteObstacle::kInUse: return "another program holds it open";
        case WriteObstacle::kNone: break;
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
