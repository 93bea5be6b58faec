// The registry accessor of the runtime (read-only).
#include "rtl/Registry.h"

#include "rtl/Exceptions.h"

// Closing first matters because OpenKeyReadOnly opens relative to an open key; without it the next
// open would ignore the new root.
void TRegistry::SetRootKey(TRootKey root) {
    CloseKey();
    rootKey_ = root;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
    const bool fromRoot = !key.empty() && key.front() == '\\';
    const std::string name = fromRoot ? key.substr(1) : key;
    // For example "\Software" opens Software below the root even while a key is open, while
    // "Software" opens it below the open key.
    const os::RegHandle base = (fromRoot || !currentKey_) ? os::RegRootHandle(rootKey_) : currentKey_.Get();
    os::RegHandle opened = os::kNoRegKey;
    if (!os::RegOpenRead(base, name, opened)) return false;
    currentKey_.Reset(opened);
    return true;
}

std::string TRegistry::ReadString(const std::string& name, std::optional<Exception>& error) {
    if (!currentKey_) return std::string();
    std::uint32_t type = kRegNone;
    std::size_t size = 0;
    // A missing value and one of size 0 both give the empty text without setting `error`.
    if (!os::RegQueryInfo(currentKey_.Get(), name, type, size) || size == 0) return std::string();
    std::string data;
    if (!os::RegQueryData(currentKey_.Get(), name, size, type, data)) {
        error = ERegistryException::ReadFailed(name);
        return std::string();
    }
    if (type != kRegSz && type != kRegExpandSz) {
        error = ERegistryException::InvalidDataType(name);
        return std::string();
    }
    // A terminating zero stored with the value, and anything after it, is dropped.
    std::size_t end = data.find('\0');
    if (end != std::string::npos) data.resize(end);
    return data;
}
