// Writing the items of a patch run from the running installer's own image.
#include <memory>

#include "package/Format.h"
#include "package/PatchPackage.h"
#include "package/PatchRun.h"
#include "rtl/Exceptions.h"
#include "rtl/Resources.h"
#include "rtl/SysUtils.h"

namespace {

class OwnImage : public PackageResources {
public:
    bool Find(const std::string& name, const std::string& type, const unsigned char*& data,
              std::size_t& size) const override {
        // Looks up the named resource in the image of the module that is running.
        return os::FindModuleResource(HInstance(), name, type, data, size);
    }
};

}  // namespace

const PackageResources& ModuleResources() {
    // Built on the first call, so every caller gets the same object.
    static const OwnImage image;
    return image;
}

std::optional<PatchFailure> PatchRun::Write(const TCustomMemoryStream::WriteProgress& progress) const {
    std::unique_ptr<TResourceStream> stream;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const PatchItem& item = items_[i];
        // An item flagged in place is not written again, but its payload size is still reported so
        // that progress totals count it. Flags missing past the end of inPlace_ count as not in
        // place.
        if (i < inPlace_.size() && inPlace_[i]) {
            const unsigned char* data = nullptr;
            std::size_t size = 0;
            if (progress && package_.Find(format::PayloadResourceName(item.number), format::kPayloadType, data, size))
                progress(size);
            continue;
        }
        try {
            // The new stream replaces the old one in the pointer, so at most two payload streams
            // are open at any moment.
            stream = OpenPayload(item.number);  // the previous payload goes once this one is open
            stream->SaveToFile(item.file, progress);
        } catch (...) {
            return PatchFailure{item.number, item.path, CurrentError().Message()};
        }
    }
    return std::nullopt;
}

// The item number -1 tells Describe to leave out the item and path part.
PatchFailure FailureBeforeItems(const std::string& cause) { return PatchFailure{-1, {}, cause}; }

std::string PatchFailure::Describe() const {
    if (item < 0) return "patch run failed: " + cause;
    // For example, item 3 with path a.dat and cause "disk full" gives "patch run failed at item 3
    // (a.dat): disk full".
    return "patch run failed at item " + IntToStr(item) + " (" + path + "): " + cause;
}
