// Inspecting a built patch: its package judged as the installer will use it.
#include <algorithm>
#include <map>
#include <set>

#include "script/Cp932.h"
#include "pe/Errors.h"
#include "commands/Package.h"
#include "commands/PackageRules.h"
#include "pe/PeChecksum.h"
#include "commands/Files.h"
#include "package/Format.h"
#include "package/ItemName.h"

namespace package {
namespace {

// The stub's mark: a program without it and without a package is no patch (false); a package
// without it is an older packer's patch.
bool JudgeStubMark(PackageView& view) {
    // Every message about this file starts with its path, so the installer's problems can be
    // traced to the patch they came from.
    const std::string at = view.file + ": ";
    // The mark is kept in the view so later steps and callers can see its state and contract
    // version.
    view.mark = ReadStubMark(view.tree);
    switch (view.mark.state) {
        case StubMark::kAbsent:
            // With no mark and no package, nothing here is a patch: returning false makes
            // InspectPatch stop before looking for a script or payloads.
            if (!HasPackage(view.tree)) {
                view.problems.Error(at + "not a patch: " + DescribeProgram(view.image, view.tree) +
                                    " that carries neither the mark of an installer stub nor a patch package");
                return false;
            }
            // A package without a mark is only noted and still judged a patch below.
            view.problems.Note(at + "its stub carries no mark of an installer stub: a patch made by an older packer. "
                                    "Build it anew on this packer's stub to give it the mark (velkinpack extract "
                                    "gives its folder back)");
            break;
        case StubMark::kDamaged:
            // A damaged mark is a warning, not an error: the package is still inspected.
            view.problems.Warning(at + "its stub mark (" + format::kStubMarkType + " " + format::kStubMarkName +
                                  ") is damaged");
            break;
        case StubMark::kPresent:
            // A differing contract version is only warned about, because this packer's rules may
            // not match what that installer reads.
            if (view.mark.contract != format::kContractVersion) {
                view.problems.Warning(at + "its installer reads version " + std::to_string(view.mark.contract) +
                                      " of the patch package, and this packer knows version " +
                                      std::to_string(format::kContractVersion) +
                                      "; inspect it with the packer that came with its stub");
            }
            break;
    }
    view.patch = true;
    return true;
}

// Every edition that the changes table gives the way back must find in the package the original
// of each file the patch replaces there: the installer's way back otherwise stops as damaged.
void CheckWayBack(PackageView& view) {
    for (const changes::EditionChanges& c : view.changes) {
        // Editions whose way back was left out promise nothing, so nothing is checked for them.
        if (!c.wayBack) continue;
        // editionFiles is filled only when an editions table was found, so this also skips every
        // edition when that table is absent.
        if (c.edition >= view.editionFiles.size()) continue;
        const edition::Edition& e = view.editions[c.edition];
        const std::map<std::string, std::size_t>& recorded = view.editionFiles[c.edition];
        std::set<std::string> done;  // folded: the last item of a name is what the patch left there
        // Going backwards with the done set keeps one payload per folded name, the last one, which
        // is the file the patch leaves behind.
        for (auto p = view.payloads.rbegin(); p != view.payloads.rend(); ++p) {
            // Payloads with no item, or whose resource is missing, have no file to put back.
            if (!p->item || !p->entry) continue;
            const std::string name = FoldItemName(*p->item);
            if (!done.insert(name).second) continue;
            const auto found = recorded.find(name);
            // binary_search assumes c.added is in ascending order.
            const bool added = std::binary_search(c.added.begin(), c.added.end(), static_cast<std::uint32_t>(p->number));
            // Nothing is owed for a name the edition does not record, a file it lacks
            // (kAbsentFileSize), or a file the patch adds to it.
            if (found == recorded.end() || e.files[found->second].size == format::kAbsentFileSize || added) continue;
            const edition::File* f = &e.files[found->second];
            // The patch leaves the original as it is, or carries the way back to it.
            const bool same = p->encoding ? p->encoding->decodedSize == f->size && p->encoding->decodedDigest == f->digest
                                          : p->entry->data.size == f->size && Xxh3Of(p->entry->data) == f->digest;
            // A restore variant counts only if it rebuilds exactly this edition's original, with
            // the same size and digest.
            const bool back = p->encoding && std::any_of(p->encoding->variants.begin(), p->encoding->variants.end(),
                                                         [&](const encoding::Variant& v) {
                                                             return v.kind == format::kEncodingRestore &&
                                                                    v.resultSize == f->size && v.resultDigest == f->digest;
                                                         });
            if (same || back) continue;
            view.problems.Error(view.file + ": payload " + std::to_string(p->number) + " (" + ShowCp932(*p->item) +
                                ") carries no way back to the edition " + Cp932ToUtf8(e.name) +
                                "'s original of its file, which the changes table promises; the installer will say "
                                "the patch is damaged when asked to undo it. Build the patch again");
        }
    }
}

}  // namespace

// digests asks for each payload's SHA-256 and xxh3, and for the installer's own package check even
// when no payload is missing.
PackageView InspectPatch(const std::string& path, bool digests) {
    PackageView view;
    view.file = path;
    Problems& problems = view.problems;
    const std::string at = path + ": ";
    // Any failure to open or parse the file leaves readable false and ends the inspection with
    // that one error.
    try {
        view.source = files::OpenInput(path);
        view.image = PeImage::Read(*view.source);
        view.tree = ReadResourceTree(view.image, view.source);
    } catch (const PackError& e) {
        problems.Error(at + e.what());
        return view;
    }
    view.readable = true;
    // Any nonzero security directory is taken to mean the file is signed.
    view.signature = view.image.Directory(kDirSecurity).size != 0;
    view.computedChecksum = ComputePeChecksum(*view.source, view.image.ChecksumOffset());
    // A checksum of 0 means none was written, so only a nonzero one is compared.
    if (view.image.checkSum != 0 && view.image.checkSum != view.computedChecksum) {
        problems.Warning(at + "the PE checksum says " + Hex(view.image.checkSum) + " but the file sums to " +
                         Hex(view.computedChecksum) + "; the file was changed after it was written");
    }
    if (!JudgeStubMark(view)) return view;

    view.script = FindPackageEntry(view.tree, ScriptType(), ScriptName(), path, problems);
    view.picture = FindPackageEntry(view.tree, BackgroundType(), BackgroundName(), path, problems);
    // paths is filled from the script model and indexed in step with its out-files items.
    std::vector<std::optional<ItemPath>> paths;
    if (!view.script) {
        problems.Error(at + "has no " + format::kScriptName + " (type " + format::kScriptType +
                       "); the installer stops at start-up. Build the patch with velkinpack build");
    } else if (view.script->data.size > format::kMaxScriptBytes) {
        problems.Error(at + "its script is " + Bytes(view.script->data.size) + " long, which is no script");
    } else {
        const std::vector<std::uint8_t> bytes = view.script->data.ReadAll();
        view.scriptText.assign(bytes.begin(), bytes.end());
        const std::string_view text = view.scriptText;
        if (text.find('\0') != std::string_view::npos) {
            problems.Warning(at + "the script holds a NUL byte; the installer reads nothing after it");
        }
        // Only the text before the first NUL is checked, as that is all the installer reads; with
        // no NUL, find gives npos and substr keeps the whole text.
        if (!IsValidCp932(text.substr(0, text.find('\0')))) {
            problems.Warning(at +
                             "the script is not valid code page 932 text; the installer will show some of it garbled");
        }
        for (std::size_t i = 0; i < text.size(); ++i) {
            // For "a\nb", the LF at index 1 follows 'a', so it is lone; "\r\n" passes both tests.
            const bool lone = (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ||
                              (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
            if (lone) {
                problems.Warning(at + "the script's line ends are not all CR LF");
                break;
            }
        }
        view.model = ReadScriptModel(view.scriptText);
        paths = CheckScriptModel(*view.model, path + " (script)", problems);
    }

    if (!view.picture) {
        problems.Error(at + "has no " + format::kBackgroundName + " (type " + format::kBackgroundType +
                       "); the installer stops at start-up");
    } else if (view.picture->data.size > format::kMaxPictureBytes) {
        problems.Error(at + "its picture is " + Bytes(view.picture->data.size) + ", more than a picture may be");
    } else {
        view.pictureValid = CheckPicture(view.picture->data.ReadAll(), path + " (picture)", problems, view.pictureWidth,
                                         view.pictureHeight);
    }

    // Every item's payload by its number, then the payloads that no item names.
    std::map<long long, PayloadView> byNumber;
    // With no model or no out-files list there are no items, so every payload resource found below
    // counts as unnamed.
    const auto& items = view.model && view.model->outFiles ? *view.model->outFiles : std::vector<std::string>{};
    for (std::size_t i = 0; i < items.size(); ++i) {
        // An empty item name gets no payload, so its index has no entry in byNumber.
        if (items[i].empty()) continue;
        // A payload's number is its item's index in the out-files list.
        PayloadView& p = byNumber[static_cast<long long>(i)];
        p.number = static_cast<long long>(i);
        p.resourceName = format::PayloadResourceName(static_cast<int>(i));
        p.item = items[i];
        p.path = paths[i];
    }
    for (const ResourceEntry* e : view.tree.Sorted()) {
        bool canonical = false;
        if (!e->type.Matches(PayloadType())) continue;
        const std::optional<long long> number = PayloadNumber(e->name, &canonical);
        if (!number) continue;
        const std::string name = e->name.Display();
        // A name with leading zeros, such as "07" for payload 7, is warned about and left out of
        // the view.
        if (!canonical) {
            problems.Warning(at + format::kPayloadType + " " + name +
                             " is never read: the installer spells payload names without leading zeros");
            continue;
        }
        auto it = byNumber.find(*number);
        if (it == byNumber.end()) {
            problems.Warning(at + format::kPayloadType + " " + name + " belongs to no " + format::kListOutFiles +
                             " item; the installer never writes it");
            // Such a payload gets a view with no item, so later checks that need an item skip it.
            it = byNumber.emplace(*number, PayloadView{*number, name, {}, {}, {}, {}, {}, {}}).first;
        }
        // When one number appears under several languages, an entry in the package language
        // replaces an earlier one, and any other language only fills an empty slot.
        if (it->second.entry) {
            if (e->language != PackageLanguage()) continue;
        }
        it->second.entry = *e;
        it->second.resourceName = name;
    }
    const std::optional<ResourceEntry> table =
        FindPackageEntry(view.tree, DigestsType(), DigestsName(), path, problems);
    std::optional<std::vector<digest::PayloadRecord>> records;
    if (table) {
        view.digestTable = true;
        const std::vector<std::uint8_t> bytes = table->data.ReadAll();
        // An unreadable table leaves records empty, which below stands for "no digest table".
        records = digest::DecodeTable(bytes.data(), bytes.size());
        if (!records) {
            problems.Error(at +
                           "its digest table cannot be read; the installer will say the patch is damaged and "
                           "write nothing. Build the patch again");
        } else {
            view.digestRecords = *records;
        }
    }
    const std::string damaged = "; the installer will say the patch is damaged and write nothing";
    if (const auto found = FindPackageEntry(view.tree, EditionsType(), EditionsName(), path, problems)) {
        const std::vector<std::uint8_t> bytes = found->data.ReadAll();
        const auto editions = edition::DecodeTable(bytes.data(), bytes.size());
        view.editionsUnreadable = !editions;
        if (!editions) problems.Error(at + "its editions table cannot be read" + damaged);
        else view.editions = *editions;
        // The per-edition name maps are built even when the table could not be read; editions is
        // then empty, so none are added.
        for (const edition::Edition& e : view.editions) {
            std::map<std::string, std::size_t>& files = view.editionFiles.emplace_back();
            // emplace keeps the first record of each folded name, as the installer finds it.
            for (std::size_t i = 0; i < e.files.size(); ++i) files.emplace(FoldItemName(e.files[i].path), i);
        }
    }
    if (const auto found = FindPackageEntry(view.tree, ChangesType(), ChangesName(), path, problems)) {
        view.changesTable = true;
        const std::vector<std::uint8_t> bytes = found->data.ReadAll();
        const auto table = changes::DecodeTable(bytes.data(), bytes.size());
        if (!table) {
            problems.Error(at + "its changes table cannot be read" + damaged);
        } else if (std::any_of(table->begin(), table->end(),
                               [&](const changes::EditionChanges& c) { return c.edition >= view.editions.size(); })) {
            problems.Error(at + "its changes table names an edition that the patch does not record" + damaged);
        } else {
            view.changes = *table;
        }
    }
    for (auto& [number, p] : byNumber) {
        // Without a digest table, a missing payload is reported here; with one, the installer's
        // own check below reports it.
        if (!p.entry && !records) {
            problems.Error(at + "payload " + std::to_string(number) + " (" + ShowCp932(*p.item) +
                           ") is missing; the installer will stop with \"" + Cp932ToUtf8(format::kPatchFailedText) +
                           "\" at that file");
        } else if (p.entry && digests) {
            digest::Digest sum;
            std::tie(p.sha256, sum) = DigestsOf(p.entry->data);
            p.xxh3 = digest::Hex(sum);
        }
        // byNumber is ordered by number, so the payloads are in ascending number order, which is
        // the order CheckWayBack walks backwards.
        view.payloads.push_back(std::move(p));
    }
    // With a digest table, the installer's own check of the package says what it will make of it.
    if (records && (digests || std::any_of(view.payloads.begin(), view.payloads.end(),
                                           [](const PayloadView& p) { return p.item && !p.entry; }))) {
        const PatchFileResources resources(view.tree);
        // An empty folder is passed because CheckPackage judges only the package, not a game
        // folder.
        const RunOutcome check = PatchRun("", items, resources).CheckPackage();
        if (check.decision == RunDecision::kDamaged) {
            // A negative item means the damage belongs to no single payload, so no payload is
            // named.
            const std::string which = check.item < 0 ? std::string() :
                "payload " + std::to_string(check.item) + " (" + ShowCp932(items[static_cast<std::size_t>(check.item)]) + "): ";
            problems.Error(at + which + check.cause + damaged);
        }
    }
    ReadEncodings(view);
    // CheckWayBack runs last, once the payloads, editions and changes are all in the view.
    CheckWayBack(view);
    // The view is returned with every problem found; errors here never throw.
    return view;
}

}  // namespace package
