// libFuzzer target for the packer's inspection of a built patch (inspect and extract read a
// whole executable this way): the PE file, its tree, the stored script, picture and payloads.
// The input is handed over as a file, as the packer reads one; nothing but the documented
// outcome may come of it: a view that says what it found, with every payload where its name
// puts it.
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "pe/Errors.h"
#include "FuzzSupport.h"
#include "commands/Package.h"
#include "pe/PeImage.h"
#include "pe/ResourceTree.h"
#include "rtl/Exceptions.h"
#include "rtl/Graphics.h"

namespace {

// A file in memory that the packer opens by name, rewritten for every input.
std::string WriteInputFile(const std::uint8_t* data, std::size_t size) {
    static const int fd = memfd_create("inspect_fuzz", 0);
    Expect(fd >= 0, "no memory file for the input");
    Expect(ftruncate(fd, 0) == 0 && pwrite(fd, data, size, 0) == static_cast<ssize_t>(size),
           "the input was not written");
    return "/proc/self/fd/" + std::to_string(fd);
}

bool ReadsAsPe(const std::uint8_t* data, std::size_t size) {
    const auto source = std::make_shared<MemorySource>(std::span<const std::uint8_t>(data, size), "input");
    try {
        const PeImage image = PeImage::Read(*source);
        ReadResourceTree(image, source);
        return true;
    } catch (const PeFormatError&) {
        return false;
    }
}

bool IsDigest(const std::string& text) {
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(c) && !std::isupper(c); });
}

void CheckPicture(const package::PackageView& view) {
    if (!view.picture || !view.pictureValid) return;
    const std::vector<std::uint8_t> bytes = view.picture->data.ReadAll();
    if (bytes.empty()) return;
    const std::optional<BitmapLayout> layout = ParseBitmapImage(bytes.data(), bytes.size());
    Expect(layout.has_value(), "a picture the installer refuses is called valid");
    Expect(layout->width == view.pictureWidth && layout->height == view.pictureHeight,
           "the picture's size is not its own");
}

void CheckPayloads(const package::PackageView& view) {
    const auto* items = view.model && view.model->outFiles ? &*view.model->outFiles : nullptr;
    long long previous = -1;
    for (const package::PayloadView& p : view.payloads) {
        Expect(p.number > previous, "payloads out of the order of their numbers");
        previous = p.number;
        if (p.item) {
            Expect(items && p.number < static_cast<long long>(items->size()) && (*items)[p.number] == *p.item,
                   "a payload's item is not the script's item of its number");
        }
        if (!p.entry) {
            Expect(p.item.has_value(), "a payload with neither a resource nor an item");
            continue;
        }
        bool canonical = false;
        Expect(p.entry->type.Matches(package::PayloadType()) &&
                   package::PayloadNumber(p.entry->name, &canonical) == p.number && canonical,
               "a payload's resource is not the one the installer opens for its number");
        Expect(package::PayloadName(static_cast<int>(p.number)).Matches(p.entry->name),
               "the installer's name of a payload does not match its resource");
        Expect(IsDigest(p.sha256), "a payload without its digest");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = WriteInputFile(data, size);
    const package::PackageView view = package::InspectPatch(path, true);
    Expect(view.readable == ReadsAsPe(data, size), "the view's readability is not the reader's");
    if (!view.readable) {
        Expect(view.problems.All().size() == 1 && view.problems.HasErrors(),
               "an unreadable file without its one error");
        return 0;
    }
    Expect(view.signature == (view.image.Directory(kDirSecurity).size != 0), "the signature is misreported");
    Expect(view.script.has_value() != view.tree.FindAll(package::ScriptType(), package::ScriptName()).empty(),
           "the script is misreported");
    if (view.model) {
        const std::vector<std::uint8_t> bytes = view.script->data.ReadAll();
        Expect(view.scriptText == std::string(bytes.begin(), bytes.end()), "the script's text is not the stored one");
    }
    Expect(view.script.has_value() || view.problems.HasErrors(), "a patch without a script and no error");
    CheckPicture(view);
    CheckPayloads(view);
    return 0;
}
