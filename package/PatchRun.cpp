// One run of a patch: the items; the checks before the first write (which touch no file); the
// making of each file through the atomic writer; and the way back. The package is seen through
// PackageResources and the files through the runtime, so the packer runs it too.
#include "package/PatchRun.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "package/Changes.h"
#include "package/Digests.h"
#include "package/Editions.h"
#include "package/Encodings.h"
#include "package/Format.h"
#include "package/FrameDecoder.h"
#include "package/ItemName.h"
#include "package/RunFiles.h"
#include "rtl/Exceptions.h"
#include "rtl/FileSystem.h"
#include "rtl/SysUtils.h"

namespace {

// Payloads are hashed in pieces of this size, each told to the progress.
constexpr std::size_t kHashChunk = std::size_t{1} << 20;
constexpr std::size_t kNoItem = static_cast<std::size_t>(-1);
constexpr const char* kDigestDiffers = "the payload's digest differs from its record";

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

RunOutcome CannotWrite(const PatchItem& item, WriteObstacle obstacle) {
    RunOutcome cannot = Outcome(RunDecision::kCannotWrite, &item, ObstacleName(obstacle));
    cannot.obstacle = obstacle;
    return cannot;
}

// A resource of the package as bytes, or nothing.
PackageBytes Find(const PackageResources& package, const std::string& name, const std::string& type) {
    PackageBytes bytes;
    bytes.found = package.Find(name, type, bytes.data, bytes.size);
    return bytes;
}

// Names found by halves: folded names in sorted order, each with its place in a list. A patch of
// thousands of files costs a sort, not a walk of the list per name.
class NameIndex {
public:
    static constexpr std::size_t kNone = kNoItem;
    void Add(std::string folded, std::size_t at) { entries_.emplace_back(std::move(folded), at); }
    void Sort() { std::sort(entries_.begin(), entries_.end()); }
    // The first or the last place of that folded name in the list, or kNone.
    std::size_t First(const std::string& folded) const {
        const auto it = std::lower_bound(entries_.begin(), entries_.end(), Entry{folded, 0});
        return it != entries_.end() && it->first == folded ? it->second : kNone;
    }
    std::size_t Last(const std::string& folded) const {
        const auto it = std::lower_bound(entries_.begin(), entries_.end(), Entry{folded, kNone});
        return it != entries_.begin() && (it - 1)->first == folded ? (it - 1)->second : kNone;
    }

private:
    using Entry = std::pair<std::string, std::size_t>;
    std::vector<Entry> entries_;
};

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

// The package's tables, read and checked once, and per item what its file holds once patched.
struct PatchRun::Tables {
    RunOutcome fault;  // kDamaged when a table cannot be read or does not fit the package
    bool hasDigests = false;
    std::vector<digest::PayloadRecord> digests;
    std::vector<edition::Edition> editions;
    encoding::Table encodings;
    std::vector<changes::EditionChanges> changes;
    // Per item: whether the package has its payload and how many bytes it holds (the bytes are
    // asked for where they are used: the packer's adaptor holds one resource at a time), and its
    // encodings record, if any.
    struct Payload {
        PackageBytes bytes;  // `data` is not kept
        const encoding::Payload* record = nullptr;
        // What the file holds once patched: the decoded size and digest, or the stored bytes'.
        std::uint64_t Size() const { return record ? record->decodedSize : bytes.size; }
    };
    std::vector<Payload> payloads;
    // The items by folded name, and each edition's files.
    std::vector<std::string> folded;  // per item
    NameIndex items;
    std::vector<NameIndex> editionFiles;

    // The file of the folded name that edition `e` records, or null.
    const edition::File* EditionFile(std::size_t e, const std::string& name) const {
        const std::size_t at = editionFiles[e].First(name);
        return at == NameIndex::kNone ? nullptr : &editions[e].files[at];
    }

    // The digest table's record of a payload, or null (the table is in rising order of number:
    // DecodeTable refuses any other).
    const digest::PayloadRecord* DigestOf(int number) const {
        const auto n = static_cast<std::uint32_t>(number);
        const auto r = std::lower_bound(digests.begin(), digests.end(), n,
                                        [](const digest::PayloadRecord& d, std::uint32_t k) { return d.number < k; });
        return r != digests.end() && r->number == n ? &*r : nullptr;
    }

    // The changes record of an edition, or null.
    const changes::EditionChanges* ChangesOf(int edition) const {
        for (const auto& c : changes) {
            if (static_cast<int>(c.edition) == edition) return &c;
        }
        return nullptr;
    }
};

PatchRun::PatchRun(const std::string& targetDirectory, const std::vector<std::string>& outFiles,
                   const PackageResources& package, SystemPathRule systemPath)
    : targetDirectory_(targetDirectory),
      package_(package),
      systemPath_(std::move(systemPath)),
      tables_(std::make_unique<Tables>()) {
    if (!systemPath_) systemPath_ = [](const std::string& folder, const std::string& name) { return folder + name; };
    for (std::size_t i = 0; i < outFiles.size(); ++i) {
        if (outFiles[i].empty()) continue;
        items_.push_back({static_cast<int>(i), outFiles[i], targetDirectory + outFiles[i],
                          systemPath_(targetDirectory, outFiles[i])});
    }
    Load();
}

void PatchRun::Load() {
    Tables& t = *tables_;
    auto damaged = [&t](const std::string& cause) { t.fault = Damaged(nullptr, cause); };
    for (std::size_t i = 0; i < items_.size(); ++i) {
        t.payloads.push_back({PayloadBytes(i), nullptr});
        t.payloads.back().bytes.data = nullptr;
        t.folded.push_back(FoldItemName(items_[i].name));
        t.items.Add(t.folded.back(), i);
    }
    t.items.Sort();
    if (const PackageBytes b = Find(package_, format::kDigestsName, format::kDigestsType); b.found) {
        auto records = digest::DecodeTable(b.data, b.size);
        if (!records) return damaged("the digest table cannot be read");
        t.hasDigests = true;
        t.digests = std::move(*records);
    }
    if (const PackageBytes b = Find(package_, format::kEditionsName, format::kEditionsType); b.found) {
        auto editions = edition::DecodeTable(b.data, b.size);
        if (!editions) return damaged("the editions table cannot be read");
        t.editions = std::move(*editions);
        for (const edition::Edition& e : t.editions) {
            NameIndex& files = t.editionFiles.emplace_back();
            for (std::size_t f = 0; f < e.files.size(); ++f) files.Add(FoldItemName(e.files[f].path), f);
            files.Sort();
        }
    }
    if (const PackageBytes b = Find(package_, format::kEncodingsName, format::kEncodingsType); b.found) {
        auto table = encoding::DecodeTable(b.data, b.size);
        if (!table) return damaged("the encodings table cannot be read");
        t.encodings = std::move(*table);
        for (const encoding::Payload& record : t.encodings.payloads) {
            for (const encoding::Variant& v : record.variants) {
                if (v.edition != format::kNoEdition && v.edition >= t.editions.size())
                    return damaged("the encodings table names an edition that the patch does not record");
            }
        }
        for (std::size_t i = 0; i < items_.size(); ++i) {
            const auto n = static_cast<std::uint32_t>(items_[i].number);
            const auto record = std::lower_bound(t.encodings.payloads.begin(), t.encodings.payloads.end(), n,
                                                 [](const encoding::Payload& p, std::uint32_t k) { return p.number < k; });
            if (record == t.encodings.payloads.end() || record->number != n) continue;
            // A payload that is missing is damage that the digest check names.
            if (t.payloads[i].bytes.found && record->StoredBytes() != t.payloads[i].bytes.size)
                return damaged("the encodings table does not fit the stored bytes of payload " + IntToStr(n));
            t.payloads[i].record = &*record;
        }
    }
    if (const PackageBytes b = Find(package_, format::kChangesName, format::kChangesType); b.found) {
        auto table = changes::DecodeTable(b.data, b.size);
        if (!table) return damaged("the changes table cannot be read");
        for (const auto& c : *table) {
            if (c.edition >= t.editions.size()) return damaged("the changes table names an edition that the patch does not record");
        }
        t.changes = std::move(*table);
    }
}

PatchRun::~PatchRun() = default;

PackageBytes PatchRun::PayloadBytes(std::size_t i) const {
    return Find(package_, format::PayloadResourceName(items_[i].number), format::kPayloadType);
}

std::optional<run_files::FileDigest> PatchRun::PatchedFile(std::size_t i) const {
    const Tables& t = *tables_;
    const Tables::Payload& p = t.payloads[i];
    if (p.record) return run_files::FileDigest{p.record->decodedSize, p.record->decodedDigest};
    // A stored payload is the file: the digest table's record, which CheckPackage held its bytes
    // to, or else the bytes' own digest.
    if (const digest::PayloadRecord* record = t.DigestOf(items_[i].number))
        return run_files::FileDigest{record->size, record->digest};
    const PackageBytes bytes = PayloadBytes(i);
    if (!bytes.found) return std::nullopt;
    return run_files::FileDigest{bytes.size, digest::Of(bytes.data, bytes.size)};
}

std::uint64_t PatchRun::WorkBytes(bool wayBack) const {
    std::uint64_t checked = 0, made = 0;
    for (const Tables::Payload& p : tables_->payloads) {
        if (p.bytes.found) checked += p.bytes.size;
        made += p.record ? p.record->decodedSize : p.bytes.size;
        if (!wayBack || !p.record) continue;
        std::uint64_t original = 0;
        for (const encoding::Variant& v : p.record->variants) {
            if (v.kind == format::kEncodingRestore) original = std::max(original, v.resultSize);
        }
        made += original;
    }
    return (tables_->hasDigests ? checked : 0) + made;
}

RunOutcome PatchRun::CheckPackage(const RunProgress& progress) const {
    if (tables_->fault.decision != RunDecision::kWritten) return tables_->fault;
    return CheckPayloads(progress, kNoItem);
}

RunOutcome PatchRun::CheckPayloads(const RunProgress& progress, std::size_t skip) const {
    const Tables& t = *tables_;
    if (!t.hasDigests) return {};
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (i == skip) continue;
        const PatchItem& item = items_[i];
        const digest::PayloadRecord* record = t.DigestOf(item.number);
        if (record == nullptr) return Damaged(&item, "the digest table has no record of this payload");
        const PackageBytes bytes = PayloadBytes(i);
        if (!bytes.found) return Damaged(&item, "the payload is missing");
        if (bytes.size != record->size) return Damaged(&item, "the payload's size differs from its record");
        digest::Hasher hasher;
        for (std::size_t done = 0; done < bytes.size;) {
            const std::size_t piece = std::min(bytes.size - done, kHashChunk);
            hasher.Add(bytes.data + done, piece);
            done += piece;
            if (progress) progress(piece);
        }
        if (hasher.Finish() != record->digest) return Damaged(&item, kDigestDiffers);
    }
    return {};
}

namespace {

// What a game file holds, read once however many editions and items ask.
struct GameFile {
    EditionFault state = EditionFault::kNone;  // kMissing or kUnreadable, or kNone when read
    run_files::FileDigest held;
};

GameFile ReadGameFile(const std::string& path) {
    GameFile file;
    const os::FileInfo info = os::FsStat(path);
    if (!info.exists || info.directory) {
        file.state = info.exists ? EditionFault::kOtherVersion : EditionFault::kMissing;
        return file;
    }
    const auto held = run_files::DigestOf(path);
    if (!held) file.state = EditionFault::kUnreadable;
    else file.held = *held;
    return file;
}

// The editions' files in the target folder, each read once, by their folded names.
class GameFiles {
public:
    GameFiles(const std::string& folder, const SystemPathRule& systemPath) : folder_(folder), systemPath_(systemPath) {}
    const GameFile& Look(const std::string& name) {
        std::string folded = FoldItemName(name);
        auto it = std::lower_bound(seen_.begin(), seen_.end(), folded,
                                   [](const Seen& s, const std::string& f) { return s.first < f; });
        if (it == seen_.end() || it->first != folded)
            it = seen_.insert(it, Seen(std::move(folded), ReadGameFile(systemPath_(folder_, name))));
        return it->second;
    }

private:
    using Seen = std::pair<std::string, GameFile>;
    const std::string& folder_;
    const SystemPathRule& systemPath_;
    std::vector<Seen> seen_;  // sorted by folded name
};

}  // namespace

RunOutcome PatchRun::Check(const RunProgress& progress, bool deferOne) {
    const Tables& t = *tables_;
    deferred_ = kNoItem;
    if (t.fault.decision != RunDecision::kWritten) return t.fault;
    const RunOutcome found = CheckFolder();
    // The payload of the first file made is checked as it is written when its stored bytes are the
    // whole payload and nothing comes before it (no folder to create): a fault stops the run
    // before that file takes its place, and so before anything is written. When the run would
    // write nothing, every payload is checked first, so that a damaged package is told before
    // whatever the folder holds.
    if (deferOne && t.hasDigests && found.decision == RunDecision::kWritten && createFolders_.empty()) {
        std::size_t first = 0;
        while (first < items_.size() && work_[first] == ItemWork::kLeave) ++first;
        const encoding::Variant* v = first < items_.size() ? variants_[first] : nullptr;
        // A payload without its record, or of another size, is told by the check before the write.
        const digest::PayloadRecord* record = first < items_.size() ? t.DigestOf(items_[first].number) : nullptr;
        const PackageBytes& bytes = first < items_.size() ? t.payloads[first].bytes : PackageBytes{};
        if (record != nullptr && bytes.found && record->size == bytes.size &&
            (v == nullptr || (v->kind == format::kEncodingStored && v->storedOffset == 0 && v->storedSize == bytes.size)))
            deferred_ = first;
    }
    const RunOutcome package = CheckPayloads(progress, deferred_);
    if (package.decision != RunDecision::kWritten) {
        deferred_ = kNoItem;
        return package;
    }
    return found;
}

RunOutcome PatchRun::CheckFolder() {
    const Tables& t = *tables_;
    work_.assign(items_.size(), ItemWork::kLeave);
    variants_.assign(items_.size(), nullptr);
    createFolders_.clear();
    edition_ = -1;
    editionName_.clear();
    RunOutcome check;

    // What the file of a name holds once patched: the last item of that name writes it.
    auto patched = [&](const std::string& name) -> std::optional<run_files::FileDigest> {
        const std::size_t i = t.items.Last(FoldItemName(name));
        return i == NameIndex::kNone ? std::nullopt : PatchedFile(i);
    };

    // The target folder against the editions: the first that it holds whole is taken. A file the
    // patch replaces may hold its payload already (a run that stopped half-way is finished).
    GameFiles game(targetDirectory_, systemPath_);
    if (!t.editions.empty()) {
        std::size_t furthest = 0;
        RunOutcome fault;
        for (std::size_t e = 0; e < t.editions.size() && edition_ < 0; ++e) {
            const edition::Edition& ed = t.editions[e];
            std::size_t i = 0;
            EditionFault why = EditionFault::kNone;
            for (; i < ed.files.size(); ++i) {
                const edition::File& wanted = ed.files[i];
                const GameFile& have = game.Look(wanted.path);
                // A file the edition lacks (the patch adds it) must be missing, or hold its payload.
                if (wanted.size == format::kAbsentFileSize && have.state == EditionFault::kMissing) continue;
                if (have.state != EditionFault::kNone) {
                    why = have.state;
                    break;
                }
                if (have.held.size == wanted.size && have.held.digest == wanted.digest) continue;
                if (const auto payload = patched(wanted.path); payload && *payload == have.held) continue;
                why = EditionFault::kOtherVersion;
                break;
            }
            if (why == EditionFault::kNone) {
                edition_ = static_cast<int>(e);
                editionName_ = ed.name;
                continue;
            }
            if (i + 1 > furthest) {
                furthest = i + 1;
                fault.decision = RunDecision::kWrongEdition;
                fault.path = targetDirectory_ + ed.files[i].path;
                fault.edition = why;
                fault.cause = std::string(EditionFaultName(why)) + " for the edition " + ed.name;
            }
        }
        if (edition_ < 0) return fault;
        if (const auto* c = t.ChangesOf(edition_)) createFolders_ = c->folders;
    }

    std::size_t holding = 0;
    FolderKinds folders;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const PatchItem& item = items_[i];
        const Tables::Payload& p = t.payloads[i];
        // One look at the file and, where it may hold its payload already, one read of it (one
        // open, which also tells whether it can be replaced).
        const os::FileInfo info = os::FsStat(item.file);
        const bool isFile = info.exists && !info.directory;
        bool inUse = false;
        std::optional<run_files::FileDigest> held;
        bool inPlace = false;
        if (isFile && info.size == p.Size() && (p.record || p.bytes.found)) {
            // Where the package holds the file's bytes as they are, they are compared, which stops
            // at the first byte that differs; else the file's digest is taken whole.
            const encoding::Variant* stored = nullptr;
            for (std::size_t k = 0; p.record && k < p.record->variants.size() && !stored; ++k) {
                if (p.record->variants[k].kind == format::kEncodingStored) stored = &p.record->variants[k];
            }
            const bool asStored = p.bytes.found && p.bytes.size >= p.Size() &&
                                  (!p.record || (stored && stored->storedSize == p.Size() &&
                                                 stored->storedOffset <= p.bytes.size - p.Size()));
            if (asStored) {
                const PackageBytes bytes = PayloadBytes(i);
                inPlace = run_files::Holds(item.file, bytes.data + (stored ? stored->storedOffset : 0), p.Size(), &inUse);
            } else {
                held = run_files::DigestOf(item.file);
                inPlace = held && held->digest == p.record->decodedDigest && held->size == p.record->decodedSize;
                inUse = os::FsInUse(item.file);
            }
        } else if (isFile) {
            inUse = os::FsInUse(item.file);
        }
        if (inPlace) {
            ++holding;
            // Another item of the same name writes other bytes there: this one must be written again.
            if (t.items.First(t.folded[i]) == t.items.Last(t.folded[i])) continue;
        }

        // How the file is made: a delta only against the original it was made from.
        work_[i] = ItemWork::kStored;
        if (p.record) {
            const encoding::Variant* whole = nullptr;
            const encoding::Variant* delta = nullptr;
            for (const encoding::Variant& v : p.record->variants) {
                if (v.kind == format::kEncodingStored || v.kind == format::kEncodingZstd) whole = whole ? whole : &v;
                if (v.kind != format::kEncodingDelta || !isFile || v.referenceSize != info.size || delta) continue;
                if (!held) held = run_files::DigestOf(item.file);
                if (held && held->size == v.referenceSize && held->digest == v.referenceDigest) delta = &v;
            }
            variants_[i] = delta ? delta : whole;
            if (!variants_[i]) {
                RunOutcome other = Outcome(RunDecision::kWrongEdition, &item, "no form of the payload fits the file there");
                other.edition = isFile ? EditionFault::kOtherVersion : EditionFault::kMissing;
                return other;
            }
            work_[i] = delta ? ItemWork::kDelta
                             : (variants_[i]->kind == format::kEncodingZstd ? ItemWork::kCompressed : ItemWork::kStored);
        }

        WriteObstacle obstacle = ObstacleOf(info);
        if (!info.exists) {
            const std::string folder = os::FsDirectoryOf(item.file);
            const std::string name = ExtractFolderPart(item.name);
            const bool created = !name.empty() && std::any_of(createFolders_.begin(), createFolders_.end(),
                                                             [&](const std::string& f) {
                                                                 return FoldItemName(f + "\\") == FoldItemName(name);
                                                             });
            if (!created && !folders.Exists(folder)) obstacle = WriteObstacle::kNoFolder;
        }
        if (obstacle == WriteObstacle::kNone && inUse) obstacle = WriteObstacle::kInUse;
        if (obstacle != WriteObstacle::kNone) return CannotWrite(item, obstacle);
    }
    check.editionName = editionName_;
    if (!items_.empty() && holding == items_.size()) {
        check.decision = RunDecision::kAlreadyApplied;
        check.cause = "every file already holds its payload";
        const auto* c = edition_ >= 0 ? t.ChangesOf(edition_) : nullptr;
        check.wayBack = c != nullptr && c->wayBack;
    }
    return check;
}

namespace {

// The outcome of making an item's file that did not come out.
RunOutcome Unmade(run_files::Made made, const PatchItem& item) {
    switch (made) {
        case run_files::Made::kDamaged:
            return Damaged(&item, "the decoded file does not match what the packer recorded");
        case run_files::Made::kNoReference: {
            RunOutcome unreadable = Outcome(RunDecision::kWrongEdition, &item, "the file it is made from cannot be read");
            unreadable.edition = EditionFault::kUnreadable;
            return unreadable;
        }
        case run_files::Made::kCannotCreate: return Outcome(RunDecision::kFailed, &item, EFCreateError(item.path).Message());
        case run_files::Made::kCannotWrite: return Outcome(RunDecision::kFailed, &item, EWriteError().Message());
        case run_files::Made::kMade: break;
    }
    return {};
}

}  // namespace

RunOutcome PatchRun::Make(bool checkOnly, const RunProgress& progress) {
    const Tables& t = *tables_;
    // The folders the patch creates in this edition's folder (a file it adds lies there).
    for (const std::string& folder : createFolders_) {
        const std::string path = systemPath_(targetDirectory_, folder);
        if (!checkOnly && !os::FsStat(path).directory && !os::FsCreateDirectories(path))
            return Outcome(RunDecision::kFailed, nullptr, "cannot create the folder " + targetDirectory_ + folder);
    }
    std::optional<encoding::FrameDecoder> decoder;
    std::vector<std::uint8_t> buffer;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const PatchItem& item = items_[i];
        const Tables::Payload& p = t.payloads[i];
        if (work_[i] == ItemWork::kLeave) {
            if (progress) progress(p.Size());
            continue;
        }
        const PackageBytes bytes = PayloadBytes(i);
        if (!bytes.found)
            return Outcome(RunDecision::kFailed, &item, EResNotFound(format::PayloadResourceName(item.number)).Message());
        const encoding::Variant* v = variants_[i];
        if (!decoder) decoder.emplace();
        run_files::Making making{item.file, bytes.data + (v ? v->storedOffset : 0), v, bytes.size, item.file, checkOnly};
        // The deferred payload is checked as it is written: its bytes count once for the check and
        // once for the write.
        const bool checked = i == deferred_;
        if (checked) making.verify = &t.DigestOf(item.number)->digest;
        const RunProgress twice = [&progress](std::size_t n) {
            if (progress) progress(2 * n);
        };
        const run_files::Made made = run_files::MakeFile(making, *decoder, buffer, checked ? twice : progress);
        if (checked && made == run_files::Made::kDamaged) return Damaged(&item, kDigestDiffers);
        if (made != run_files::Made::kMade) return Unmade(made, item);
    }
    RunOutcome done;
    done.editionName = editionName_;
    return done;
}

RunOutcome PatchRun::Run(bool checkOnly, const RunProgress& progress) {
    const RunOutcome outcome = Check(progress, !checkOnly);
    if (outcome.decision != RunDecision::kWritten) return outcome;
    return Make(checkOnly, progress);
}

RunOutcome PatchRun::CheckWayBack() {
    const Tables& t = *tables_;
    const auto* c = edition_ >= 0 ? t.ChangesOf(edition_) : nullptr;
    if (c == nullptr || !c->wayBack) return Outcome(RunDecision::kFailed, nullptr, "the patch carries no way back here");
    work_.assign(items_.size(), ItemWork::kLeave);
    variants_.assign(items_.size(), nullptr);
    for (std::size_t i = items_.size(); i-- > 0;) {
        const PatchItem& item = items_[i];
        const Tables::Payload& p = t.payloads[i];
        // Each file once: the last item of a name is what the patch left there.
        if (t.items.Last(t.folded[i]) != i) continue;
        const edition::File* original = t.EditionFile(static_cast<std::size_t>(edition_), t.folded[i]);
        const bool added = std::binary_search(c->added.begin(), c->added.end(), static_cast<std::uint32_t>(item.number)) ||
                           (original != nullptr && original->size == format::kAbsentFileSize);
        if (original == nullptr && !added) continue;  // the edition does not care for this file

        const os::FileInfo info = os::FsStat(item.file);
        const bool isFile = info.exists && !info.directory;
        std::optional<run_files::FileDigest> held;
        if (isFile) held = run_files::DigestOf(item.file);
        if (isFile && !held) {
            RunOutcome unreadable = Outcome(RunDecision::kWrongEdition, &item, "it cannot be read");
            unreadable.edition = EditionFault::kUnreadable;
            return unreadable;
        }
        const bool patched = held && held == PatchedFile(i);  // it holds its payload
        if (added) {
            if (!info.exists) continue;  // removed already
            if (!patched) return Outcome(RunDecision::kChanged, &item, "it was changed after the patch");
            work_[i] = ItemWork::kRemove;
        } else {
            if (held && held->size == original->size && held->digest == original->digest) continue;  // its original
            if (!patched) return Outcome(RunDecision::kChanged, &item, "it was changed after the patch");
            for (std::size_t k = 0; p.record && k < p.record->variants.size(); ++k) {
                const encoding::Variant& v = p.record->variants[k];
                if (v.kind == format::kEncodingRestore && v.resultSize == original->size &&
                    v.resultDigest == original->digest)
                    variants_[i] = &v;
            }
            if (!variants_[i]) return Damaged(&item, "the patch carries no way back to this file's original");
            work_[i] = ItemWork::kRestore;
        }
        WriteObstacle obstacle = ObstacleOf(info);
        if (obstacle == WriteObstacle::kNone && os::FsInUse(item.file)) obstacle = WriteObstacle::kInUse;
        if (obstacle != WriteObstacle::kNone) return CannotWrite(item, obstacle);
    }
    RunOutcome ready;
    ready.decision = RunDecision::kRestored;
    ready.editionName = editionName_;
    return ready;
}

RunOutcome PatchRun::MakeWayBack(bool checkOnly, const RunProgress& progress) {
    const Tables& t = *tables_;
    std::optional<encoding::FrameDecoder> decoder;
    std::vector<std::uint8_t> buffer;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (work_[i] != ItemWork::kRestore) continue;
        const PatchItem& item = items_[i];
        const PackageBytes bytes = PayloadBytes(i);
        if (!decoder) decoder.emplace();
        run_files::Making making{item.file, bytes.data + variants_[i]->storedOffset, variants_[i], 0, item.file, checkOnly};
        const run_files::Made made = run_files::MakeFile(making, *decoder, buffer, progress);
        if (made != run_files::Made::kMade) return Unmade(made, items_[i]);
    }
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (work_[i] != ItemWork::kRemove || checkOnly) continue;
        if (!os::FsRemove(items_[i].file)) return Outcome(RunDecision::kFailed, &items_[i], "it cannot be removed");
    }
    // The folders the patch created, the deepest first, once nothing is left in them.
    removedFolders_.clear();
    const auto* c = t.ChangesOf(edition_);
    std::vector<std::string> folders = c->folders;
    std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& folder : folders) {
        const std::string path = systemPath_(targetDirectory_, folder);
        if (!os::FsStat(path).directory) continue;
        // A check names each folder that is there: it goes once nothing else is left in it.
        if (!checkOnly && !os::FsIsEmptyDirectory(path)) continue;
        if (checkOnly || os::FsRemoveDirectory(path)) removedFolders_.push_back(targetDirectory_ + folder);
    }
    RunOutcome restored;
    restored.decision = RunDecision::kRestored;
    restored.editionName = editionName_;
    return restored;
}

RunOutcome PatchRun::Undo(bool checkOnly, const RunProgress& progress) {
    const Tables& t = *tables_;
    RunOutcome check = CheckPackage(progress);
    if (check.decision != RunDecision::kWritten) return check;
    // The edition is told by the files the patch does not write: those it writes hold its
    // payloads now, or (after a way back that stopped half-way) the edition's originals.
    GameFiles game(targetDirectory_, systemPath_);
    edition_ = -1;
    for (const changes::EditionChanges& c : t.changes) {
        if (!c.wayBack || edition_ >= 0) continue;
        const edition::Edition& ed = t.editions[c.edition];
        const bool holds = std::all_of(ed.files.begin(), ed.files.end(), [&](const edition::File& f) {
            if (t.items.Last(FoldItemName(f.path)) != NameIndex::kNone) return true;  // the patch writes it
            const GameFile& have = game.Look(f.path);
            if (f.size == format::kAbsentFileSize) return have.state == EditionFault::kMissing;
            return have.state == EditionFault::kNone && have.held.size == f.size && have.held.digest == f.digest;
        });
        if (!holds) continue;
        edition_ = static_cast<int>(c.edition);
        editionName_ = ed.name;
    }
    if (edition_ < 0) return Outcome(RunDecision::kFailed, nullptr, "the folder holds no edition that the patch can put back");
    const RunOutcome ready = CheckWayBack();
    if (ready.decision != RunDecision::kRestored) return ready;
    return MakeWayBack(checkOnly, progress);
}

RunOutcome RunFailedBeforeItems(const std::string& cause) { return Outcome(RunDecision::kFailed, nullptr, cause); }

std::string RunOutcome::Describe() const {
    const std::string at = item >= 0 ? " at item " + IntToStr(item) + " (" + path + ")" : "";
    switch (decision) {
        case RunDecision::kWritten: return "patch run: written";
        case RunDecision::kRestored: return "patch run: the way back is done";
        case RunDecision::kFailed: return "patch run failed" + at + ": " + cause;
        case RunDecision::kAlreadyApplied: return "patch check: already applied" + at + ": " + cause;
        case RunDecision::kDamaged: return "patch check: damaged package" + at + ": " + cause;
        case RunDecision::kCannotWrite: return "patch check: cannot write" + at + ": " + cause;
        case RunDecision::kWrongEdition: return "patch check: not an accepted edition at " + path + at + ": " + cause;
        case RunDecision::kChanged: return "way back: changed after the patch" + at + ": " + cause;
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
