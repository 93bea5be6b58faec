// Read-only streams over the executable's own resources.
#include "rtl/Resources.h"

void* HInstance() { return os::ModuleInstance(); }

std::unique_ptr<TResourceStream> TResourceStream::Open(void* instance, const std::string& name,
                                                       const std::string& type) {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    // A failed lookup gives null rather than throwing, which leaves the error to the caller.
    if (!os::FindModuleResource(instance, name, type, data, size)) return nullptr;
    // Plain new instead of std::make_unique, since the constructor is private.
    return std::unique_ptr<TResourceStream>(new TResourceStream(data, size));
}
