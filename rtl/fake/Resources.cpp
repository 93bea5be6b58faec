// The in-memory patch package of the native build, behind the runtime's resource lookup.
#include "rtl/fake/FakeResources.h"

#include "rtl/Ascii.h"
#include "rtl/Resources.h"

namespace fake {

Resources& Resources::Get() {
    static Resources resources;
    return resources;
}

void Resources::Clear() {
    items_.clear();
    failures_.clear();
    lookups_.clear();
}

// Upper-cased TYPE/NAME, so Set, Remove, FailWith and Find agree whatever the case.
std::string Resources::Key(const std::string& name, const std::string& type) {
    return AsciiUpperText(type + "/" + name);
}

void Resources::Set(const std::string& name, const std::string& type, std::string bytes) {
    items_[Key(name, type)] = std::move(bytes);
}

void Resources::Remove(const std::string& name, const std::string& type) { items_.erase(Key(name, type)); }

void Resources::FailWith(const std::string& name, const std::string& type, const Exception& error) {
    failures_.insert_or_assign(Key(name, type), error);
}

// The lookup is logged before a configured failure is raised through Fatal, so failing lookups
// appear in Lookups too.
const std::string* Resources::Find(const std::string& name, const std::string& type) {
    std::string key = Key(name, type);
    lookups_.push_back(key);
    if (auto failure = failures_.find(key); failure != failures_.end()) Fatal(failure->second);
    auto it = items_.find(key);
    return it == items_.end() ? nullptr : &it->second;
}

}  // namespace fake

namespace os {

// The module handle is the resources object's address; FindModuleResource ignores the handle it is
// given.
void* ModuleInstance() { return &fake::Resources::Get(); }

bool FindModuleResource(void*, const std::string& name, const std::string& type, const unsigned char*& data,
                        std::size_t& size) {
    const std::string* bytes = fake::Resources::Get().Find(name, type);
    if (!bytes) return false;
    // data points into the stored string, so it stays usable only while that entry is not
    // replaced, removed or cleared.
    data = reinterpret_cast<const unsigned char*>(bytes->data());
    size = bytes->size();
    return true;
}

}  // namespace os
