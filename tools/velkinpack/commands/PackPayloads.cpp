// The payloads of a build: originals checked, payloads encoded, and the resources and tables that
// carry them.
#include "commands/PackPayloads.h"

#include <algorithm>
#include <map>

#include "commands/Package.h"
#include "commands/PackageRules.h"
#include "commands/Files.h"
#include "console/Platform.h"
#include "rtl/FileSystem.h"
#include "console/Threads.h"
#include "package/ItemName.h"
#include "pe/Errors.h"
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

bool CheckOriginals(const std::vector<OriginalFolder>& folders, const std::vector<edition::Edition>& editions,
                    const std::string& editionsFile, const std::vector<PayloadFile>& payloads, OriginalSet& out,
                    Problems& problems, std::vector<std::string>& log) {
    std::vector<std::vector<Original>> byPayload(payloads.size());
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
            std::vector<std::size_t> users;
            for (std::size_t i = 0; i < payloads.size(); ++i) {
                if (FoldItemName(payloads[i].item) == FoldItemName(f.path)) users.push_back(i);
            }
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
    }
    if (problems.HasErrors()) return false;
    // In the editions' order, whatever the order of the options.
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        std::stable_sort(byPayload[i].begin(), byPayload[i].end(),
                         [](const Original& a, const Original& b) { return a.edition < b.edition; });
        if (!byPayload[i].empty()) out.byPayload.emplace_back(payloads[i].number, std::move(byPayload[i]));
    }
    return true;
}

void AddPayloads(ResourceTree& tree, const std::vector<PayloadFile>& payloads, const OriginalSet& originals,
                 std::size_t editionCount, const PackSettings& settings, std::vector<std::string>& log) {
    if (payloads.empty()) return;  // a patch that writes nothing has nothing to check
    const ResourceKey neutral = PackageLanguage();
    auto board = std::make_shared<DigestBoard>();
    encoding::Table records;
    records.level = static_cast<std::uint32_t>(settings.level);
    std::vector<int> numbers;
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
            EncodedPayload encoded = EncodePayload(*file, static_cast<std::uint32_t>(p.number), from, whole, encode);
            file->Release();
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
            if (!asItIs) records.payloads.push_back(std::move(encoded.record));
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
