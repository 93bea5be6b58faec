// Reading a file through and making one from a payload, for the patch run.
#include "package/RunFiles.h"

#include <algorithm>
#include <cstring>

#include "package/FrameDecoder.h"

namespace run_files {
namespace {

// Files are read in pieces of this size where they are not mapped: large enough that the digest,
// not the calls, sets the pace; smaller pieces cost less read than mapped (one call against three).
constexpr std::size_t kReadChunk = std::size_t{1} << 20;
// A file that may hold a payload is compared on its first page before the rest is read.
constexpr std::size_t kFirstPage = 4096;
// Bytes checked as they are written are hashed by the helper thread a piece at a time while the
// piece before is written.
constexpr std::size_t kVerifyChunk = std::size_t{1} << 20;

// A range of bytes for the helper thread: to bring its pages in, or to hash.
struct Piece {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    digest::Hasher* hasher = nullptr;
    os::MappedView* done = nullptr;  // a view read already, to unmap first
};

// Unmaps the view read already, then reads a byte of every page of the piece, so that the system
// brings them in. Both off the reading thread: under Wine the unmap of a view costs about
// as much as reading it.
void TouchPages(void* context) {
    constexpr std::size_t kPage = 4096;
    const Piece& piece = *static_cast<const Piece*>(context);
    if (piece.done) piece.done->Reset();
    const volatile unsigned char* data = piece.data;
    unsigned char sum = 0;
    for (std::size_t at = 0; at < piece.size; at += kPage) sum = static_cast<unsigned char>(sum + data[at]);
    static_cast<void>(sum);
}

void HashPiece(void* context) {
    const Piece& piece = *static_cast<const Piece*>(context);
    piece.hasher->Add(piece.data, piece.size);
}

// Ranges of an open file, mapped as they are asked for. The range asked for next can be mapped
// ahead, and its pages brought in by the helper thread while the caller goes through this one (a
// file mostly not in the page cache is read from the disk in that time); the helper also unmaps the
// range before. At most three are mapped at a time.
class MappedRanges {
public:
    // The range [offset, offset + size): the one mapped ahead if it is that one, else mapped now;
    // null when it cannot be mapped.
    const unsigned char* Range(os::FileHandle file, std::uint64_t offset, std::size_t size) {
        helper_.Wait();
        if (ahead_ && aheadOffset_ == offset && aheadSize_ == size) {
            done_ = std::move(view_);
            view_ = std::move(ahead_);
        } else if (!os::FsMapView(file, offset, size, *view_.Put())) {
            return nullptr;
        }
        return view_.Get().data;
    }
    // Maps the range that will be asked for next, and has the helper bring it in; false when it
    // cannot be mapped.
    bool Ahead(os::FileHandle file, std::uint64_t offset, std::size_t size) {
        helper_.Wait();
        if (!os::FsMapView(file, offset, size, *ahead_.Put())) return false;
        aheadOffset_ = offset;
        aheadSize_ = size;
        touched_ = {ahead_.Get().data, size, nullptr, &done_};
        helper_.Start(&TouchPages, &touched_);
        return true;
    }
    // Every range unmapped, once the helper has ended.
    void Reset() {
        helper_.Wait();
        done_.Reset();
        ahead_.Reset();
        view_.Reset();
    }

private:
    os::MappedView view_;   // the range asked for last
    os::MappedView ahead_;  // the next one
    os::MappedView done_;   // the one before, which the helper unmaps
    std::uint64_t aheadOffset_ = 0;
    std::size_t aheadSize_ = 0;
    Piece touched_;             // the helper's, until it has ended
    os::HelperThread helper_;  // last: it has ended before the views go
};

// The reference ranges of a file's frames, mapped from the reference file; the next frame's is
// brought in while this frame is decoded and written.
class ReferenceFile {
public:
    explicit ReferenceFile(const std::string& path) {
        std::uint64_t size = 0;
        open_ = !path.empty() && os::FsOpenRead(path, *file_.Put(), size);
    }
    bool Open() const { return open_; }
    // The range [offset, offset + size), or null when it cannot be mapped.
    const unsigned char* Range(std::uint64_t offset, std::uint32_t size) { return ranges_.Range(file_.Get(), offset, size); }
    void Ahead(std::uint64_t offset, std::uint32_t size) { ranges_.Ahead(file_.Get(), offset, size); }
    // Gives the file back, as the writer's replace of it asks on Windows.
    void Close() {
        ranges_.Reset();
        file_.Reset();
    }

private:
    os::ScopedFile file_;
    MappedRanges ranges_;  // after the file: unmapped before it is closed
    bool open_ = false;
};

}  // namespace

bool ReadThrough(os::FileHandle file, std::uint64_t size,
                 const std::function<bool(const unsigned char* bytes, std::size_t count)>& see) {
    // Through views where the file is large enough: the next view is mapped, and its pages brought
    // in by the helper, while `see` goes through this one.
    auto pieceAt = [size](std::uint64_t at) {
        return static_cast<std::size_t>(std::min<std::uint64_t>(size - at, kViewBytes));
    };
    std::uint64_t done = 0;
    if (size >= kReadChunk) {
        MappedRanges views;
        for (const unsigned char* data = views.Range(file, 0, pieceAt(0)); data != nullptr;) {
            const std::size_t piece = pieceAt(done);
            const std::uint64_t next = done + piece;
            const bool ahead = next < size && pieceAt(next) >= kReadChunk && views.Ahead(file, next, pieceAt(next));
            if (!see(data, piece)) return false;
            done = next;
            if (!ahead) break;  // the rest (less than a piece, or not mapped) is read below
            data = views.Range(file, next, pieceAt(next));
        }
    }
    std::vector<unsigned char> buffer;
    while (done < size) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, kReadChunk));
        buffer.resize(piece);
        const long long got = os::FsReadAt(file, done, buffer.data(), piece);
        if (got <= 0 || !see(buffer.data(), static_cast<std::size_t>(got))) return false;
        done += static_cast<std::uint64_t>(got);
    }
    return true;
}

std::optional<FileDigest> DigestOf(const std::string& path) {
    os::ScopedFile file;
    FileDigest found;
    if (!os::FsOpenRead(path, *file.Put(), found.size)) return std::nullopt;
    digest::Hasher hasher;
    const bool read = ReadThrough(file.Get(), found.size, [&hasher](const unsigned char* bytes, std::size_t count) {
        hasher.Add(bytes, count);
        return true;
    });
    if (!read) return std::nullopt;
    found.digest = hasher.Finish();
    return found;
}

bool Holds(const std::string& path, const unsigned char* data, std::uint64_t size, bool* inUse) {
    os::ScopedFile file;
    std::uint64_t length = 0;
    if (!os::FsOpenRead(path, *file.Put(), length, inUse) || length != size) return false;
    if (size == 0) return true;  // an empty payload's bytes may be given as nothing at all
    // Its first page first: a file that differs mostly differs there, and is then read no further
    // (a file not in the cache is read from the disk in smaller steps than a piece asks for).
    unsigned char head[kFirstPage];
    const std::size_t first = static_cast<std::size_t>(std::min<std::uint64_t>(size, kFirstPage));
    if (os::FsReadAt(file.Get(), 0, head, first) != static_cast<long long>(first) || std::memcmp(head, data, first) != 0)
        return false;
    if (size == first) return true;
    std::uint64_t at = 0;
    return ReadThrough(file.Get(), length, [&](const unsigned char* bytes, std::size_t count) {
        const bool same = std::memcmp(bytes, data + at, count) == 0;
        at += count;
        return same;
    });
}

Made MakeFile(const Making& making, encoding::FrameDecoder& decoder, std::vector<std::uint8_t>& buffer,
              const Progress& progress) {
    AtomicWriter file;
    if (!making.check && !file.Create(making.target)) return Made::kCannotCreate;
    auto write = [&](const void* bytes, std::size_t count) {
        if (making.check) {
            if (progress) progress(count);
            return true;
        }
        return file.Write(bytes, count, progress);
    };
    const encoding::Variant* v = making.variant;
    if (v == nullptr || v->kind == format::kEncodingStored) {
        // The stored bytes are the file's: the digest table has checked them already, or the
        // helper thread hashes each piece while it is written.
        const std::size_t size = static_cast<std::size_t>(v ? v->storedSize : making.storedSize);
        if (making.verify == nullptr) {
            if (!write(making.stored, size)) return Made::kCannotWrite;
        } else {
            digest::Hasher hasher;
            Piece hashed;  // the helper's, until it has ended
            os::HelperThread hashing;
            for (std::size_t done = 0; done < size;) {
                const std::size_t piece = std::min(size - done, kVerifyChunk);
                hashed = {making.stored + done, piece, &hasher};
                hashing.Start(&HashPiece, &hashed);
                const bool written = write(making.stored + done, piece);
                hashing.Wait();
                if (!written) return Made::kCannotWrite;
                done += piece;
            }
            if (hasher.Finish() != *making.verify) return Made::kDamaged;
        }
    } else {
        ReferenceFile reference(v->referenceSize != 0 ? making.reference : std::string());
        if (v->referenceSize != 0 && !reference.Open()) return Made::kNoReference;
        digest::Hasher made;
        const unsigned char* stored = making.stored;
        for (std::size_t k = 0; k < v->frames.size(); ++k) {
            const encoding::Frame& frame = v->frames[k];
            const unsigned char* range = nullptr;
            if (frame.referenceSize != 0 && (range = reference.Range(frame.referenceOffset, frame.referenceSize)) == nullptr)
                return Made::kNoReference;
            if (k + 1 < v->frames.size() && v->frames[k + 1].referenceSize != 0)
                reference.Ahead(v->frames[k + 1].referenceOffset, v->frames[k + 1].referenceSize);
            buffer.resize(frame.decoded);
            if (!decoder.Decode(frame, stored, range, buffer.data())) return Made::kDamaged;
            made.Add(buffer.data(), buffer.size());
            if (!write(buffer.data(), buffer.size())) return Made::kCannotWrite;
            stored += frame.stored;
        }
        // The frames add up to the recorded size (the table's own rule); the digest is checked here.
        if (made.Finish() != v->resultDigest) return Made::kDamaged;
        reference.Close();
    }
    if (making.check) return Made::kMade;
    if (!file.Flush()) return Made::kCannotWrite;
    return file.Commit() ? Made::kMade : Made::kCannotCreate;
}

}  // namespace run_files
