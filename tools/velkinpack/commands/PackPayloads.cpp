// The payloads of a build: originals checked, payloads encoded, and the resources and tables that
// carry them.
#include "commands/PackPayloads.h"

#include <algorithm>
#include <map>
#include <set>

#include "commands/Package.h"
#include "commands/PackageRules.h"
#include "commands/Files.h"
#include "console/Platform.h"
#include "rtl/FileSystem.h"
#include "console/Threads.h"
#include "package/ItemName.h"
#include "pe/Errors.h"
#include "rtl/SysUtils.h"
#include "script/Cp932.h"

namespace package {
namespace {

// More threads than this gain little and cost memory (a frame, its reference and zstd's tables
// each).
constexpr unsigned kMaxThreads = 8;

// Digests of the payloads' resources, made as the patch is written.
struct DigestBoard {
    std::map<int, digest::PayloadRecord> records;
};

// A payload's resource: its variants' bytes back to back, the stored one read from the payload
// file. As the patch is written (in order, once) it takes the digest of every byte for the digest
// table, and checks that the file still holds what was encoded; a file that changed since is an
// error, and the patch is not written.
class PayloadResource : public ByteSource {
public:
    struct Piece {
        std::shared_ptr<const ByteSource> file;  // or
        std::vector<std::uint8_t> bytes;
        std::uint64_t size = 0;
        bool checked = false;  // the file's digest must be `expected`
        digest::Digest expected{};
    };

    PayloadResource(int number, std::vector<Piece> pieces, std::shared_ptr<DigestBoard> board, std::string name)
        : number_(number), pieces_(std::move(pieces)), board_(std::move(board)), name_(std::move(name)) {
        for (const Piece& p : pieces_) size_ += p.size;
        if (size_ == 0) Publish();
    }
    std::uint64_t Size() const override { return size_; }
    std::string Name() const override { return name_; }
    // A payload stored as it is can be copied from its file by the system, while the digest sees
    // the bytes read for the checksum.
    const ByteSource& Direct() const override {
        return pieces_.size() == 1 && pieces_[0].file ? pieces_[0].file->Direct() : *this;
    }
    void Release() const override {
        for (const Piece& p : pieces_) {
            if (p.file) p.file->Release();
        }
    }

    void ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const override {
        if (offset > size_ || count > size_ - offset) throw PackError(name_ + ": read past the end of the payload");
        auto* out = static_cast<std::uint8_t*>(buffer);
        std::uint64_t at = offset, pieceStart = 0;
        std::size_t left = count;
        for (std::size_t i = 0; i < pieces_.size() && left != 0; pieceStart += pieces_[i].size, ++i) {
            const Piece& p = pieces_[i];
            if (at >= pieceStart + p.size) continue;
            const std::uint64_t within = at - pieceStart;
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, p.size - within));
            if (p.file) p.file->ReadAt(within, out, n);
            else std::copy_n(p.bytes.data() + within, n, out);
            Seen(i, within, out, n);
            out += n;
            at += n;
            left -= n;
        }
    }

private:
    // Bytes read in order go into the digests; a read elsewhere (none, as patches are written) is
    // not counted.
    void Seen(std::size_t piece, std::uint64_t within, const std::uint8_t* data, std::size_t n) const {
        if (piece != piece_ || within != done_) return;
        all_.Add(data, n);
        const Piece& p = pieces_[piece];
        if (p.checked) file_.Add(data, n);
        done_ += n;
        if (done_ < p.size) return;
        if (p.checked && file_.Finish() != p.expected) {
            throw PackError(p.file->Name() +
                            " changed while the packer read it; nothing was written. Build the patch again");
        }
        ++piece_;
        done_ = 0;
        while (piece_ < pieces_.size() && pieces_[piece_].size == 0) ++piece_;
        if (piece_ == pieces_.size()) Publish();
    }
    void Publish() const {
        board_->records[number_] = {static_cast<std::uint32_t>(number_), size_, all_.Finish()};
    }

    int number_;
    std::vector<Piece> pieces_;
    std::shared_ptr<DigestBoard> board_;
    std::string name_;
    std::uint64_t size_ = 0;
    mutable std::size_t piece_ = 0;
    mutable std::uint64_t done_ = 0;
    mutable digest::Hasher all_, file_;
};

// The digest table, made when it is written: after the payloads (the tree lays out BIN before
// DIGESTS), from the digests their resources took as they were written.
class DigestTableResource : public ByteSource {
public:
    DigestTableResource(std::vector<int> numbers, std::shared_ptr<DigestBoard> board)
        : numbers_(std::move(numbers)), board_(std::move(board)) {}
    std::uint64_t Size() const override {
        return format::kDigestsHeaderBytes + numbers_.size() * format::kDigestRecordBytes;
    }
    std::string Name() const override { return "digests"; }
    void ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const override {
        if (table_.empty()) {
            std::vector<digest::PayloadRecord> records;
            for (int number : numbers_) {
                const auto it = board_->records.find(number);
                if (it == board_->records.end())
                    throw PackError("the digest table was due before payload " + std::to_string(number) + " was written");
                records.push_back(it->second);
            }
            table_ = digest::EncodeTable(records);
        }
        if (offset > table_.size() || count > table_.size() - offset) throw PackError("digests: read past the end");
        std::copy_n(table_.data() + offset, count, static_cast<char*>(buffer));
    }

private:
    std::vector<int> numbers_;
    std::shared_ptr<DigestBoard> board_;
    mutable std::string table_;
};

std::string Names(const std::vector<edition::Edition>& editions) {
    std::string names;
    for (const auto& e : editions) names += (names.empty() ? "" : ", ") + Cp932ToUtf8(e.name);
    return names;
}

std::string KindName(const encoding::Variant& v) {
    switch (v.kind) {
        case format::kEncodingZstd: return "compressed";
        case format::kEncodingDelta: return "delta";
        case format::kEncodingRestore: return "way back";
        default: return "stored";
    }
}

// A name of the editions or of the script (code page 932) as a path below a folder of this
// system: UTF-8, "/" between folders.
std::string RelativeOf(const std::string& cp932) {
    std::string relative = Cp932ToUtf8(cp932);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return relative;
}

// The folders that hold an item, outermost first: "a" and "a\b" for "a\b\c.dat" (code page 932,
// backslashes; the second byte of a double-byte character is no delimiter).
std::vector<std::string> FoldersOf(const std::string& item) {
    std::vector<std::string> folders;
    std::string at;
    for (std::size_t i = 0; i < item.size(); ++i) {
        const auto b = static_cast<unsigned char>(item[i]);
        if (IsCp932LeadByte(b) && i + 1 < item.size()) {
            at += item.substr(i, 2);
            ++i;
        } else if (b == '\\' || b == '/') {
            folders.push_back(at);
            at += '\\';
        } else {
            at += item[i];
        }
    }
    return folders;
}

// An edition's records by their folded names (the first of a name, as the installer finds it).
using Records = std::map<std::string, const edition::File*>;

Records RecordsOf(const edition::Edition& e) {
    Records records;
    for (const edition::File& f : e.files) records.emplace(FoldItemName(f.path), &f);
    return records;
}

const edition::File* FindFile(const Records& records, const std::string& folded) {
    const auto f = records.find(folded);
    return f == records.end() ? nullptr : f->second;
}

bool SameRecord(const edition::File* a, const edition::File* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return a->size == b->size && a->digest == b->digest;
}

// The files the patch writes (`written`: folded names) in which two editions' records differ, when
// no file outside the patch that both record tells them apart: once patched, a folder of the one
// looks like a folder of the other. Empty when they can be told apart, or record the same originals.
std::vector<std::string> TwinsOncePatched(const Records& a, const Records& b, const std::set<std::string>& written) {
    std::vector<std::string> differ;
    for (const std::string& name : written) {
        const edition::File* fa = FindFile(a, name);
        const edition::File* fb = FindFile(b, name);
        if (!SameRecord(fa, fb)) differ.push_back(fa != nullptr ? fa->path : fb->path);
    }
    if (differ.empty()) return differ;
    for (const auto& [name, f] : a) {
        if (written.count(name) != 0) continue;
        const edition::File* other = FindFile(b, name);
        if (other != nullptr && !SameRecord(f, other)) return {};
    }
    return differ;
}

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

std::string Counted(std::size_t n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string GameFileBelow(const std::string& folder, const std::string& cp932Path) {
    std::string relative = Cp932ToUtf8(cp932Path);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return JoinPath(folder, relative);
}

const std::vector<Original>* OriginalSet::For(int number) const {
    for (const auto& [n, originals] : byPayload) {
        if (n == number) return &originals;
    }
    return nullptr;
}

const std::vector<Original>* OriginalSet::WayBackFor(int number) const {
    for (const auto& [n, originals] : wayBack) {
        if (n == number) return &originals;
    }
    return nullptr;
}

bool CheckOriginals(const std::vector<OriginalFolder>& folders, const std::vector<edition::Edition>& editions,
                    const std::string& editionsFile, const std::vector<PayloadFile>& payloads, OriginalSet& out,
                    Problems& problems, std::vector<std::string>& log, bool restore) {
    std::vector<std::vector<Original>> byPayload(payloads.size());
    std::vector<changes::EditionChanges> records;
    std::vector<bool> refused(editions.size(), !restore);  // no way back for the edition
    std::vector<Records> recorded;
    for (const edition::Edition& e : editions) recorded.push_back(RecordsOf(e));
    std::map<std::string, std::vector<std::size_t>> byName;  // the payloads of each folded name
    for (std::size_t i = 0; i < payloads.size(); ++i) byName[FoldItemName(payloads[i].item)].push_back(i);
    for (const OriginalFolder& given : folders) {
        const std::string option = "--original " + given.edition + "=" + given.folder + ": ";
        std::string name;
        const auto e = std::find_if(editions.begin(), editions.end(),
                                    [&](const edition::Edition& e) { return Cp932ToUtf8(e.name) == given.edition; });
        if (e == editions.end()) {
            problems.Error(option +
                           (editions.empty() ? "the patch records no edition (no " + editionsFile + ")"
                                             : editionsFile + " records no edition \"" + given.edition +
                                                   "\" (it records " + Names(editions) + ")") +
                           "; record it first with velkinpack edition");
            continue;
        }
        if (!os::FsStat(given.folder).directory) {
            problems.Error(option + "no such folder; give the folder of an unpatched copy of that edition");
            continue;
        }
        const auto editionIndex = static_cast<std::uint32_t>(e - editions.begin());
        std::size_t used = 0;
        for (const edition::File& f : e->files) {
            const std::string path = GameFileBelow(given.folder, f.path);
            const os::FileInfo info = os::FsStat(path);
            const std::string shown = Cp932ToUtf8(f.path);
            // A file the edition lacks (the patch adds it): the copy must lack it too.
            if (f.size == format::kAbsentFileSize) {
                if (info.exists) {
                    problems.Error(option + shown + " is there, but the edition " + given.edition +
                                   " lacks it; give the folder of an unpatched copy of that edition");
                }
                continue;
            }
            if (!info.exists || info.directory) {
                problems.Error(option + shown + " is missing; give the folder of an unpatched copy of the edition " +
                               given.edition);
                continue;
            }
            // The payloads that replace this file get a delta against it.
            const auto named = byName.find(FoldItemName(f.path));
            const std::vector<std::size_t> users = named != byName.end() ? named->second : std::vector<std::size_t>{};
            const auto file = files::OpenInput(path);
            auto index = std::make_shared<OriginalIndex>();
            digest::Hasher hasher;
            ReadRange(*file, 0, file->Size(), [&](const std::uint8_t* data, std::size_t n) {
                hasher.Add(data, n);
                if (!users.empty()) index->Add(data, n);
            });
            file->Release();
            const digest::Digest sum = hasher.Finish();
            if (file->Size() != f.size || sum != f.digest) {
                problems.Error(option + shown + " is not the file recorded for the edition " + given.edition + " (" +
                               Bytes(file->Size()) + ", xxh3 " + digest::Hex(sum) + "; recorded: " + Bytes(f.size) +
                               ", xxh3 " + digest::Hex(f.digest) +
                               "); give the folder of an unpatched copy of that edition");
                continue;
            }
            index->Finish();
            for (std::size_t i : users) {
                byPayload[i].push_back({editionIndex, files::OpenInputLater(path, f.size), f.digest, index});
                ++used;
            }
        }
        log.push_back("original   " + given.edition + ": " + given.folder + ", " + std::to_string(e->files.size()) +
                      (e->files.size() == 1 ? " file" : " files") + " checked, " + std::to_string(used) +
                      (used == 1 ? " payload" : " payloads") + " against it");

        // What the patch changes in this copy besides the files it replaces: the items whose file
        // the copy lacks (the patch adds them), and the folders they need that the copy lacks.
        changes::EditionChanges record;
        record.edition = editionIndex;
        std::vector<std::string> seen, unrecorded;  // folded names
        FolderListings listings;
        for (const PayloadFile& p : payloads) {
            const std::string name = FoldItemName(p.item);
            const os::FileInfo there = os::FsStat(SystemPathOf(given.folder, RelativeOf(p.item), &listings));
            if (there.exists) {
                // A file the patch replaces that the edition does not record: the way back would
                // leave it patched.
                if (restore && !there.directory && FindFile(recorded[editionIndex], name) == nullptr &&
                    std::find(unrecorded.begin(), unrecorded.end(), name) == unrecorded.end()) {
                    unrecorded.push_back(name);
                    refused[editionIndex] = true;
                    problems.Warning(option + RelativeOf(p.item) + " is there and the patch replaces it, but " +
                                     editionsFile + " does not record it for the edition " + given.edition +
                                     ", so the way back could not put it back: the patch carries no way back for " +
                                     given.edition + ". Record the edition again from this copy with velkinpack edition");
                }
                continue;
            }
            record.added.push_back(static_cast<std::uint32_t>(p.number));
            for (const std::string& folder : FoldersOf(p.item)) {
                const std::string key = FoldItemName(folder + "\\");
                if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
                seen.push_back(key);
                if (!os::FsStat(SystemPathOf(given.folder, RelativeOf(folder), &listings)).exists)
                    record.folders.push_back(folder);
            }
        }
        records.push_back(std::move(record));
    }
    if (problems.HasErrors()) return false;
    std::sort(records.begin(), records.end(),
              [](const changes::EditionChanges& a, const changes::EditionChanges& b) { return a.edition < b.edition; });

    // The installer tells the edition of a patched folder by the files the patch does not write:
    // two editions that differ only in files it writes cannot be told apart once patched, and
    // neither may carry the way back (it would put the other's originals into the folder).
    std::set<std::string> written;  // folded
    std::map<std::string, std::size_t> lastOf;  // the last payload of each name
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        const std::string name = FoldItemName(payloads[i].item);
        written.insert(name);
        lastOf[name] = i;
    }
    auto recordOf = [&](std::size_t e) {
        return std::find_if(records.begin(), records.end(),
                            [&](const changes::EditionChanges& c) { return c.edition == e; });
    };
    for (std::size_t a = 0; restore && a < editions.size(); ++a) {
        for (std::size_t b = a + 1; b < editions.size(); ++b) {
            if (recordOf(a) == records.end() && recordOf(b) == records.end()) continue;
            const std::vector<std::string> differ = TwinsOncePatched(recorded[a], recorded[b], written);
            if (differ.empty()) continue;
            std::vector<std::string> files, carrying;
            for (const std::string& f : differ) files.push_back(Cp932ToUtf8(f));
            for (const std::size_t e : {a, b}) {
                if (recordOf(e) == records.end()) continue;
                refused[e] = true;
                carrying.push_back(Cp932ToUtf8(editions[e].name));
            }
            const std::string nameA = Cp932ToUtf8(editions[a].name), nameB = Cp932ToUtf8(editions[b].name);
            problems.Warning("the editions " + nameA + " and " + nameB + " differ only in files the patch writes (" +
                             Listed(files) + "), so once patched the installer cannot tell them apart, nor which "
                             "originals to put back: the patch carries no way back for " + Listed(carrying) +
                             ". Record for each a file that the patch does not write and that tells them apart (the "
                             "game's program, say): velkinpack edition SRC GAME_DIR --name " + nameA +
                             " --file PATH, and the same for " + nameB);
        }
    }

    // In the editions' order, whatever the order of the options.
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        std::stable_sort(byPayload[i].begin(), byPayload[i].end(),
                         [](const Original& a, const Original& b) { return a.edition < b.edition; });
    }
    // The way back puts each file's original back through the last item that names the file.
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        const bool last = lastOf[FoldItemName(payloads[i].item)] == i;
        std::vector<Original> back;
        for (const Original& o : byPayload[i]) {
            if (last && !refused[o.edition]) back.push_back(o);
        }
        if (!back.empty()) out.wayBack.emplace_back(payloads[i].number, std::move(back));
        if (!byPayload[i].empty()) out.byPayload.emplace_back(payloads[i].number, std::move(byPayload[i]));
    }
    for (changes::EditionChanges& c : records) {
        c.wayBack = !refused[c.edition];
        log.push_back("changes    " + Cp932ToUtf8(editions[c.edition].name) + ": adds " +
                      Counted(c.added.size(), "file", "files") + ", creates " +
                      Counted(c.folders.size(), "folder", "folders") + ", the way back " +
                      (c.wayBack ? "carried" : restore ? "left out" : "left out (--no-restore)"));
    }
    out.changes = std::move(records);
    return true;
}

void AddPayloads(ResourceTree& tree, const std::vector<PayloadFile>& payloads, const OriginalSet& originals,
                 std::size_t editionCount, const PackSettings& settings, std::vector<std::string>& log) {
    const ResourceKey neutral = PackageLanguage();
    if (!originals.changes.empty()) {
        const std::string table = changes::EncodeTable(originals.changes);
        tree.Add({ChangesType(), ChangesName(), neutral, 0, DataRef::Bytes({table.begin(), table.end()}, "changes")});
    }
    if (payloads.empty()) return;  // a patch that writes nothing has nothing to check
    auto board = std::make_shared<DigestBoard>();
    encoding::Table records;
    records.level = static_cast<std::uint32_t>(settings.level);
    std::vector<int> numbers;
    const bool wayBack = std::any_of(originals.changes.begin(), originals.changes.end(),
                                     [](const changes::EditionChanges& c) { return c.wayBack; });
    EncodeSettings encode;
    encode.level = settings.level;
    encode.threads = std::min(platform::Processors(), kMaxThreads);
    for (const PayloadFile& p : payloads) {
        numbers.push_back(p.number);
        const auto file = files::OpenInputLater(p.path, p.size);
        std::vector<PayloadResource::Piece> pieces;
        if (settings.store) {
            pieces.push_back({file, {}, p.size, false, {}});
        } else {
            static const std::vector<Original> kNone;
            const std::vector<Original>* found = originals.For(p.number);
            const std::vector<Original>& from = found != nullptr ? *found : kNone;
            // The folders of an edition without an original of this file take the whole form.
            const bool whole = editionCount == 0 || from.size() < editionCount;
            const std::vector<Original>* back = originals.WayBackFor(p.number);
            const auto index = back != nullptr ? std::make_shared<OriginalIndex>() : nullptr;
            EncodedPayload encoded =
                EncodePayload(*file, static_cast<std::uint32_t>(p.number), from, whole, encode, index.get());
            file->Release();
            if (back != nullptr) {
                index->Finish();
                AddWayBack(encoded, file, index, *back, encode);
            }
            std::string shown;
            for (std::size_t i = 0; i < encoded.record.variants.size(); ++i) {
                const encoding::Variant& v = encoded.record.variants[i];
                if (v.kind == format::kEncodingStored) {
                    pieces.push_back({file, {}, v.storedSize, true, encoded.record.decodedDigest});
                } else {
                    for (std::vector<std::uint8_t>& frame : encoded.bytes[i]) {
                        const std::uint64_t n = frame.size();
                        pieces.push_back({nullptr, std::move(frame), n, false, {}});
                    }
                }
                shown += std::string(shown.empty() ? "" : ", ") + KindName(v) + " " + Bytes(v.storedSize);
            }
            log.push_back("encoded    payload " + std::to_string(p.number) + ": " + shown);
            const bool asItIs = encoded.record.variants.size() == 1 &&
                                encoded.record.variants[0].kind == format::kEncodingStored;
            // The way back tells a file the patch wrote by its record's digest (it removes an added
            // file, and puts an original back, only where the patched file is there): with the way
            // back every payload keeps its record.
            if (!asItIs || wayBack) records.payloads.push_back(std::move(encoded.record));
        }
        tree.Add({PayloadType(), PayloadName(p.number), neutral, 0,
                  DataRef::Whole(std::make_shared<PayloadResource>(p.number, std::move(pieces), board, p.path))});
    }
    tree.Add({DigestsType(), DigestsName(), neutral, 0,
              DataRef::Whole(std::make_shared<DigestTableResource>(numbers, board))});
    if (!records.payloads.empty()) {
        const std::string table = encoding::EncodeTable(records);
        tree.Add({EncodingsType(), EncodingsName(), neutral, 0, DataRef::Bytes({table.begin(), table.end()}, "encodings")});
    }
}

}  // namespace package
