// The patch package: the picture, the script and the payloads stored in the executable.
#include "package/PatchPackage.h"

#include "package/Format.h"
#include "rtl/SysUtils.h"

std::unique_ptr<TResourceStream> OpenPackageResource(const std::string& name, const std::string& type) {
    return std::make_unique<TResourceStream>(HInstance(), name, type);
}

std::unique_ptr<TResourceStream> OpenBackground() {
    return OpenPackageResource(format::kBackgroundName, format::kBackgroundType);
}

std::unique_ptr<TResourceStream> OpenScript() { return OpenPackageResource(format::kScriptName, format::kScriptType); }

std::unique_ptr<TResourceStream> OpenPayload(int number) {
    return OpenPackageResource(format::PayloadResourceName(number), format::kPayloadType);
}

std::uint64_t PayloadSize(int number) {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    return os::FindModuleResource(HInstance(), format::PayloadResourceName(number), format::kPayloadType, data, size)
               ? size
               : 0;
}
