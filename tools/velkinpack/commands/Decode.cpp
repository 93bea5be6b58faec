// A built patch's encoded payloads: the encodings table checked as the installer will use it, and
// a payload decoded back into the file it writes (for extract).
#include <algorithm>

#include "commands/Package.h"
#include "commands/PackageRules.h"
#include "commands/Files.h"
#include "console/Platform.h"
#include "rtl/FileSystem.h"
#include "package/FrameDecoder.h"
#include "package/ItemName.h"
#include "script/Cp932.h"

namespace package {
namespace {

// Checks a built patch's encodings table against the payloads and editions a PackageView has
// already read, and decodes one payload back into the file the installer writes. ReadEncodings
// must run after the view's payloads and editions are filled; it attaches each record that passes
// its basic checks to its payload. DecodePayload then picks a variant by kind, copying stored
// bytes, decoding zstd frames, or decoding a delta against an original folder the caller names per
// edition; each decoded variant is checked against its recorded digest.
const char kDamaged[] = "; the installer will say the patch is damaged and write nothing";

// The file of the item that edition `e` records, if it does.
const edition::File* RecordedFile(const PackageView& view, std::size_t e, const std::string& item) {
    // Names are compared folded; `editionFiles[e]` maps a folded name to its index in the
    // edition's files, and an edition past the end of that index is searched file by file instead.
    const std::string folded = FoldItemName(item);
    if (e < view.editionFiles.size()) {
        const auto f = view.editionFiles[e].find(folded);
        return f == view.editionFiles[e].end() ? nullptr : &view.editions[e].files[f->second];
    }
    const auto& files = view.editions[e].files;  // a view made without the index
    const auto f = std::find_if(files.begin(), files.end(),
                                [&](const edition::File& f) { return FoldItemName(f.path) == folded; });
    return f == files.end() ? nullptr : &*f;
}

// Whether the edition's recorded file is the variant's reference.
bool IsReference(const PackageView& view, std::size_t e, const std::string& item, const encoding::Variant& v) {
    const edition::File* f = RecordedFile(view, e, item);
    // Size and digest must both match, and an edition that records no file for the item never
    // matches.
    return f != nullptr && f->size == v.referenceSize && f->digest == v.referenceDigest;
}

// Whether the edition's recorded file is what the variant makes (a way back's original).
bool IsResult(const PackageView& view, std::size_t e, const std::string& item, const encoding::Variant& v) {
    const edition::File* f = RecordedFile(view, e, item);
    return f != nullptr && f->size == v.resultSize && f->digest == v.resultDigest;
}

// Decodes the variant's frames, reading its stored bytes from `stored` and its reference from
// `reference`, into `out`; false with `why` when a frame or the whole does not decode as recorded.
bool DecodeVariant(const encoding::Variant& v, const DataRef& stored,
                   const ByteSource* reference, ByteSink& out, std::string& why) {
    encoding::FrameDecoder decoder;
    digest::Hasher hasher;
    std::vector<std::uint8_t> input, prefix, output;
    // The variant's stored bytes start at its own offset inside the payload's data and its frames
    // follow each other there: frames storing 10 and 20 bytes are read at that start and then 10
    // bytes on.
    std::uint64_t at = stored.offset + v.storedOffset;
    for (std::size_t i = 0; i < v.frames.size(); ++i) {
        const encoding::Frame& f = v.frames[i];
        input.resize(f.stored);
        stored.source->ReadAt(at, input.data(), input.size());
        at += f.stored;
        prefix.resize(f.referenceSize);
        // A frame with no reference prefix reads nothing, which lets zstd variants pass a null
        // reference.
        if (f.referenceSize != 0) reference->ReadAt(f.referenceOffset, prefix.data(), prefix.size());
        output.resize(f.decoded);
        if (!decoder.Decode(f, input.data(), prefix.data(), output.data())) {
            why = "frame " + std::to_string(i) + " does not decode to its " + Bytes(f.decoded);
            return false;
        }
        // Each frame is written as soon as it decodes, so on a false return `out` already holds
        // the frames before the failure.
        hasher.Add(output.data(), output.size());
        out.Write(output.data(), output.size());
    }
    // The digest covers all frames together, so frames that each decode can still fail as a whole.
    if (hasher.Finish() != v.resultDigest) {
        why = "the decoded file does not have the digest recorded for it";
        return false;
    }
    return true;
}

}  // namespace

void ReadEncodings(PackageView& view) {
    Problems& problems = view.problems;
    const std::string at = view.file + ": ";
    // Without an encodings entry the view is left unchanged and no payload gets an encoding.
    const auto found = FindPackageEntry(view.tree, EncodingsType(), EncodingsName(), view.file, problems);
    if (!found) return;
    // Set before decoding, so a table that is there but unreadable still counts as present.
    view.encodingsTable = true;
    const std::vector<std::uint8_t> bytes = found->data.ReadAll();
    const auto table = encoding::DecodeTable(bytes.data(), bytes.size());
    if (!table) {
        problems.Error(at + "its encodings table cannot be read" + kDamaged + ". Build the patch again");
        return;
    }
    view.encodingLevel = table->level;
    // Records are matched to payloads by number, not by position.
    for (const encoding::Payload& record : table->payloads) {
        const auto p = std::find_if(view.payloads.begin(), view.payloads.end(),
                                    [&](const PayloadView& p) { return p.number == record.number; });
        const std::string label = at + "payload " + std::to_string(record.number);
        if (p == view.payloads.end() || !p->entry) {
            problems.Warning(label + " has a record in the encodings table but is not in the package");
            continue;
        }
        const std::string item = p->item ? " (" + ShowCp932(*p->item) + ")" : "";
        // A record whose stored size differs from the resource is not attached, so DecodePayload
        // would copy that payload as it is.
        if (record.StoredBytes() != p->entry->data.size) {
            problems.Error(label + item + " does not hold the bytes its encodings record says" + kDamaged);
            continue;
        }
        for (const encoding::Variant& v : record.variants) {
            // A variant for no edition needs no edition check.
            if (v.edition == format::kNoEdition) continue;
            // A delta starts from the edition's recorded file; the way back makes it.
            const bool back = v.kind == format::kEncodingRestore;
            if (v.edition >= view.editions.size()) {
                problems.Error(label + item + " has " + (back ? "a way back" : "a delta") +
                               " for an edition the patch does not record" + kDamaged);
            } else if (p->item && !(back ? IsResult(view, v.edition, *p->item, v)
                                         : IsReference(view, v.edition, *p->item, v))) {
                problems.Error(label + item + (back ? " has a way back to" : " has a delta against") +
                               " a file that the edition " + Cp932ToUtf8(view.editions[v.edition].name) +
                               " does not record" + kDamaged);
            }
        }
        // Edition mismatches are errors but do not keep the record from being attached.
        p->encoding = record;
    }
}

bool DecodePayload(const PackageView& view, const PayloadView& payload, const std::vector<OriginalFolder>& originals,
                   ByteSink& out, std::string& why) {
    const DataRef& data = payload.entry->data;
    // A payload without an encoding record is copied as the resource holds it; `entry` must be
    // set.
    if (!payload.encoding) {
        CopyRange(*data.source, data.offset, data.size, out);
        return true;
    }
    const encoding::Payload& record = *payload.encoding;
    // Variants are chosen by kind, not by order: any stored variant first, then any zstd variant,
    // and deltas only when neither exists.
    for (const encoding::Variant& v : record.variants) {
        if (v.kind == format::kEncodingStored) {
            CopyRange(*data.source, data.offset + v.storedOffset, v.storedSize, out);
            return true;
        }
    }
    for (const encoding::Variant& v : record.variants) {
        if (v.kind == format::kEncodingZstd) return DecodeVariant(v, data, nullptr, out, why);
    }
    // Deltas only: one whose edition's original was given.
    std::string needed;
    for (const encoding::Variant& v : record.variants) {
        if (v.kind != format::kEncodingDelta || !payload.item) continue;
        // Every edition whose recorded file is this delta's reference is tried in turn; the first
        // with a given original decides the result, even when its file then fails the size check.
        for (std::size_t e = 0; e < view.editions.size(); ++e) {
            if (!IsReference(view, e, *payload.item, v)) continue;
            const std::string name = Cp932ToUtf8(view.editions[e].name);
            const auto given = std::find_if(originals.begin(), originals.end(),
                                            [&](const OriginalFolder& o) { return o.edition == name; });
            if (given == originals.end()) {
                // Each edition without an original adds its option to the message, e.g. --original
                // A=DIR or --original B=DIR for editions A and B.
                needed += std::string(needed.empty() ? "" : " or ") + "--original " + name + "=DIR";
                continue;
            }
            // RecordedFile cannot be null here, since IsReference just found the same record.
            const std::string path = GameFileBelow(given->folder, RecordedFile(view, e, *payload.item)->path);
            const os::FileInfo info = os::FsStat(path);
            // Only the size is checked before decoding; a different file of the right size fails
            // on the result digest instead.
            if (!info.exists || info.size != v.referenceSize) {
                why = path + " is not the original of the edition " + name + " (" +
                      (info.exists ? Bytes(info.size) + ", recorded " + Bytes(v.referenceSize) : "missing") + ")";
                return false;
            }
            const auto reference = files::OpenInput(path);
            return DecodeVariant(v, data, reference.get(), out, why);
        }
    }
    why = "it is a delta against an edition's original; give " +
          (needed.empty() ? std::string("the original of its edition") : needed);
    return false;
}

}  // namespace package
