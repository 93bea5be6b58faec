// libFuzzer target for the registry path reader, walking over the in-memory registry. The input
// is the path, then NUL-separated records that add to a small fixed tree: a flag byte (bits
// 0-1: the value's type, bit 2: under HKEY_LOCAL_MACHINE, bit 3: its fetch fails, bit 4: its
// key will not open) and the key path, the value name and the data, separated by 0x01 bytes.
#include <cstdint>
#include <set>
#include <string>

#include "FuzzSupport.h"
#include "lib/Tqmregistry.h"
#include "rtl/Exceptions.h"
#include "rtl/fake/FakeRegistry.h"

namespace {

const std::string kUntouched = "\x01untouched";
// ソフト: a key name whose first trail byte is a backslash.
const std::string kSoft = "\x83\x5C\x83\x74\x83\x67";
constexpr std::uint32_t kTypes[] = {kRegSz, kRegExpandSz, kRegDword, kRegMultiSz};

// Puts the registry in place and gives every text a string value in it can read as.
std::set<std::string> BuildRegistry(FuzzInput& input) {
    fake::Registry& reg = fake::Registry::Get();
    reg.Reset();
    std::set<std::string> texts = {""};
    auto setString = [&](TRootKey root, const std::string& key, const std::string& name, const std::string& text,
                         std::uint32_t type = kRegSz) {
        reg.SetString(root, key, name, text, type);
        texts.insert(text.substr(0, text.find('\0')));
    };
    const std::string shellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
    setString(kHKeyCurrentUser, shellFolders, "Programs", "C:\\Users\\player\\Start Menu\\Programs");
    setString(kHKeyLocalMachine, shellFolders, "Common Programs", "%ALLUSERSPROFILE%\\Start Menu\\Programs",
              kRegExpandSz);
    setString(kHKeyLocalMachine, "Software\\Vendor\\Product", "InstallDir", "C:\\Games\\Product");
    reg.SetValue(kHKeyLocalMachine, "Software\\Vendor\\Product", "Empty", kRegSz, "");
    setString(kHKeyCurrentUser, "", "AtRoot", "root value");
    setString(kHKeyCurrentUser, "Software", "a\\b", "quoted");
    setString(kHKeyCurrentUser, "Software\\" + kSoft, "Name", "so");
    setString(kHKeyUsers, "HKEY_USERS", "HKEY_USERS", "inner root names");
    reg.SetDword(kHKeyCurrentUser, "Software\\Vendor\\Product", "Number", 42);
    setString(kHKeyCurrentUser, "Software\\Vendor\\Product", "Broken", "x");
    reg.FailFetch(kHKeyCurrentUser, "Software\\Vendor\\Product", "Broken");
    reg.DenyOpen(kHKeyCurrentUser, "Software\\Locked");
    setString(kHKeyCurrentUser, "Software\\Locked", "Name", "hidden");

    while (!input.Empty()) {
        const std::string bytes = input.Field('\0');
        FuzzInput fields(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        const std::uint8_t flags = fields.Byte();
        const std::string key = fields.Field('\x01'), name = fields.Field('\x01'), data = fields.Rest();
        const TRootKey root = (flags & 4) ? kHKeyLocalMachine : kHKeyCurrentUser;
        const std::uint32_t type = kTypes[flags & 3];
        reg.SetValue(root, key, name, type, data);
        if (type == kRegSz || type == kRegExpandSz) texts.insert(data.substr(0, data.find('\0')));
        if (flags & 8) reg.FailFetch(root, key, name);
        if (flags & 16) reg.DenyOpen(root, key);
    }
    return texts;
}

struct Outcome {
    bool result = false;
    std::string value = kUntouched;
    bool failed = false;  // ERegistryException
    bool operator==(const Outcome&) const = default;
};

Outcome Read(const std::string& path, const std::set<std::string>& texts) {
    Outcome outcome;
    std::optional<Exception> error;
    outcome.result = ReadRegistryString(path, outcome.value, error);
    outcome.failed = error.has_value();
    Expect(!outcome.failed || !outcome.result, "a failed read said true");
    Expect(fake::Registry::Get().OpenKeys() == 0, "a key was left open");
    if (outcome.failed || !outcome.result) {
        Expect(outcome.value == kUntouched, "the value was changed by a failed read");
    } else if (outcome.value != kUntouched) {
        Expect(texts.count(outcome.value) == 1, "the value read is no string value of the registry");
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SetLeadBytes(Cp932LeadBytes());
    FuzzInput input(data, size);
    const std::string path = input.Field('\0');
    const std::set<std::string> texts = BuildRegistry(input);
    const Outcome outcome = Read(path, texts);
    // Root names, key names and value names all compare without regard to letter case.
    if (!HasHighBytes(path)) Expect(Read(AsciiUpperText(path), texts) == outcome, "the path's letter case matters");
    return 0;
}
