// The patch package: the picture, the script and the payloads stored in the executable.
#include "package/PatchPackage.h"

#include "package/Format.h"
#include "package/PatchRun.h"
#include "rtl/SysUtils.h"

namespace {

// The package as the running installer holds it: the resources of its own image.
class OwnImage : public PackageResources {
public:
    bool Find(const std::string& name, const std::string& type, const unsigned char*& data,
              std::size_t& size) const override {
        return os::FindModuleResource(HInstance(), name, type, data, size);
    }
};

}  // namespace

const PackageResources& ModuleResources() {
    static const OwnImage image;
    return image;
}

std::unique_ptr<TResourceStream> OpenPackageResource(const std::string& name, const std::string& type) {
    return TResourceStream::Open(HInstance(), name, type);
}

std::unique_ptr<TResourceStream> OpenBackground() {
    return OpenPackageResource(format::kBackgroundName, format::kBackgroundType);
}

std::unique_ptr<TResourceStream> OpenScript() { return OpenPackageResource(format::kScriptName, format::kScriptType); }

std::unique_ptr<TResourceStream> OpenPayload(int number) {
    return OpenPackageResource(format::PayloadResourceName(number), format::kPayloadType);
}
