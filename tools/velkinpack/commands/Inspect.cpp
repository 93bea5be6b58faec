// Inspecting a built patch: its package judged as the installer will use it.
#include <algorithm>
#include <map>

#include "script/Cp932.h"
#include "pe/Errors.h"
#include "commands/Package.h"
#include "commands/PackageRules.h"
#include "pe/PeChecksum.h"
#include "console/Platform.h"
#include "package/Format.h"

namespace package {

PackageView InspectPatch(const std::string& path, bool digests) {
    PackageView view;
    view.file = path;
    Problems& problems = view.problems;
    const std::string at = path + ": ";
    try {
        view.source = platform::OpenInput(path);
        view.image = PeImage::Read(*view.source);
        view.tree = ReadResourceTree(view.image, view.source);
    } catch (const PackError& e) {
        problems.Error(at + e.what());
        return view;
    }
    view.readable = true;
    view.signature = view.image.Directory(kDirSecurity).size != 0;
    view.computedChecksum = ComputePeChecksum(*view.source, view.image.ChecksumOffset());
    if (view.image.checkSum != 0 && view.image.checkSum != view.computedChecksum) {
        problems.Warning(at + "the PE checksum says " + Hex(view.image.checkSum) + " but the file sums to " +
                         Hex(view.computedChecksum) + "; the file was changed after it was written");
    }

    view.script = FindPackageEntry(view.tree, ScriptType(), ScriptName(), path, problems);
    view.picture = FindPackageEntry(view.tree, BackgroundType(), BackgroundName(), path, problems);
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
        if (!IsValidCp932(text.substr(0, text.find('\0')))) {
            problems.Warning(at +
                             "the script is not valid code page 932 text; the installer will show some of it garbled");
        }
        for (std::size_t i = 0; i < text.size(); ++i) {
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
    const auto& items = view.model && view.model->outFiles ? *view.model->outFiles : std::vector<std::string>{};
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].empty()) continue;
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
        if (!canonical) {
            problems.Warning(at + format::kPayloadType + " " + name +
                             " is never read: the installer spells payload names without leading zeros");
            continue;
        }
        auto it = byNumber.find(*number);
        if (it == byNumber.end()) {
            problems.Warning(at + format::kPayloadType + " " + name + " belongs to no " + format::kListOutFiles +
                             " item; the installer never writes it");
            it = byNumber.emplace(*number, PayloadView{*number, name, {}, {}, {}, {}, {}, {}}).first;
        }
        if (it->second.entry) {
            if (e->language != ResourceKey::Id(0)) continue;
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
        if (!editions) problems.Error(at + "its editions table cannot be read" + damaged);
        else view.editions = *editions;
    }
    for (auto& [number, p] : byNumber) {
        if (!p.entry) {
            problems.Error(at + "payload " + std::to_string(number) + " (" + ShowCp932(*p.item) +
                           ") is missing; the installer will stop with \"" + Cp932ToUtf8(format::kPatchFailedText) +
                           "\" at that file");
        } else if (digests) {
            digest::Digest sum;
            std::tie(p.sha256, sum) = DigestsOf(p.entry->data);
            p.xxh3 = digest::Hex(sum);
            if (records && p.item) {
                const auto wanted = static_cast<std::uint32_t>(number);
                const auto record = std::find_if(records->begin(), records->end(),
                                                 [wanted](const auto& r) { return r.number == wanted; });
                const std::string label = at + "payload " + std::to_string(number) + " (" + ShowCp932(*p.item) + ")";
                if (record == records->end()) {
                    problems.Error(label + " has no record in the digest table" + damaged);
                } else if (record->size != p.entry->data.size || record->digest != sum) {
                    problems.Error(label + " does not match its record in the digest table" + damaged);
                }
            }
        }
        view.payloads.push_back(std::move(p));
    }
    ReadEncodings(view);
    return view;
}

}  // namespace package
