// libFuzzer target for the resource-tree writer: the input describes a tree, the packer writes
// it into a small stub (appending a resource section, or replacing the one that is last) and
// the reader must read the same tree back. A tree that holds one resource twice must be
// refused, and only such a tree.
//
// Input: a stub byte (bit 0: PE32+, bit 1: the stub's resource section is last), then per
// entry a flag byte (bits 0-1, 2-3, 4-5: how the type, name and language are given; bit 6: a
// code page follows; all bits: a large leaf), the three keys, the code page, and the data: a
// length byte and that many bytes, or for a large leaf (the first only) a byte counting 4 KiB
// past 1 MiB (modulo 16).
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "PeSupport.h"

namespace {

constexpr std::size_t kMaxEntries = 128;
constexpr std::size_t kMaxLargeLeaves = 1;
constexpr std::size_t kOrderedKeys = 64;
constexpr std::uint64_t kMaxOutput = 64u << 20;
constexpr std::uint64_t kLargeBase = 1u << 20;

// A program of one code section and no resources, with room for more section headers.
std::vector<std::uint8_t> BareStub(bool pe32Plus) {
    constexpr std::uint32_t kHeaders = 0x400, kText = 0x200;
    std::vector<std::uint8_t> file(kHeaders + kText, 0);
    std::memcpy(&file[0], "MZ", 2);
    Store32(&file[0x3C], 0x80);
    std::memcpy(&file[0x80], "PE\0\0", 4);
    const std::size_t coff = 0x84, opt = coff + 20;
    const std::uint16_t optionalSize = pe32Plus ? 240 : 224;
    Store16(&file[coff], pe32Plus ? 0x8664 : 0x14C);
    Store16(&file[coff + 2], 1);
    Store16(&file[coff + 16], optionalSize);
    Store16(&file[coff + 18], 0x0022);
    Store16(&file[opt], pe32Plus ? 0x20B : 0x10B);
    Store32(&file[opt + 32], 0x1000);
    Store32(&file[opt + 36], 0x200);
    Store32(&file[opt + 56], 0x2000);
    Store32(&file[opt + 60], kHeaders);
    Store32(&file[opt + (pe32Plus ? 108 : 92)], 16);
    std::uint8_t* text = &file[opt + optionalSize];
    std::memcpy(text, ".text", 5);
    Store32(text + 8, kText);
    Store32(text + 12, 0x1000);
    Store32(text + 16, kText);
    Store32(text + 20, kHeaders);
    Store32(text + 36, 0x60000020);
    std::memset(&file[kHeaders], 0xCC, kText);
    return file;
}

struct Stub {
    std::shared_ptr<const MemorySource> file;
    PeImage image;
};

// The bare stub, or the bare stub given an empty resource section by the packer itself.
Stub MakeStub(bool pe32Plus, bool resourcesLast) {
    Stub stub;
    stub.file = std::make_shared<MemorySource>(BareStub(pe32Plus), "stub");
    stub.image = PeImage::Read(*stub.file);
    if (!resourcesLast) return stub;
    MemorySink sink;
    WriteRewrite(PlanRewrite(stub.image, ResourceTree()), *stub.file, sink);
    stub.file = std::make_shared<MemorySource>(std::move(sink.bytes), "stub");
    stub.image = PeImage::Read(*stub.file);
    return stub;
}

ResourceKey TakeKey(FuzzInput& input, int how) {
    switch (how) {
        case 0: return ResourceKey::Id(input.Byte() % 8);  // few numbers: collisions
        case 1: return ResourceKey::Id(static_cast<std::uint16_t>(input.Byte() | (input.Byte() << 8)));
        case 2: return ResourceKey::Name(input.Take(input.Byte() % 6));  // ASCII, stored upper case
        default: break;
    }
    ResourceKey key;  // any UTF-16 code units, lower case and lone surrogates included
    key.named = true;
    for (int n = input.Byte() % 6; n > 0; --n) key.name += static_cast<char16_t>(input.Byte() | (input.Byte() << 8));
    return key;
}

bool HasDuplicate(const ResourceTree& tree) {
    const auto& e = tree.Entries();
    for (std::size_t i = 0; i < e.size(); ++i) {
        for (std::size_t j = i + 1; j < e.size(); ++j) {
            if (e[i].type.Matches(e[j].type) && e[i].name.Matches(e[j].name) && e[i].language.Matches(e[j].language)) {
                return true;
            }
        }
    }
    return false;
}

// The loader's order of keys is a strict order: never a < a, never both a < b and b < a.
void CheckKeyOrder(const std::vector<ResourceKey>& keys) {
    for (const ResourceKey& a : keys) {
        Expect(!KeyLess(a, a), "a key sorts before itself");
        for (const ResourceKey& b : keys) Expect(!(KeyLess(a, b) && KeyLess(b, a)), "two keys sort before each other");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Stub kStubs[4] = {MakeStub(false, false), MakeStub(true, false), MakeStub(false, true),
                                   MakeStub(true, true)};
    static const auto kLarge =
        std::make_shared<MemorySource>(std::vector<std::uint8_t>(kLargeBase + 16 * 4096, 0x5A), "large");
    FuzzInput input(data, size);
    const Stub& stub = kStubs[input.Byte() & 3];

    ResourceTree tree;
    std::vector<ResourceKey> keys;
    std::size_t large = 0;
    for (std::size_t n = 0; n < kMaxEntries && !input.Empty(); ++n) {
        const std::uint8_t flags = input.Byte();
        ResourceEntry e;
        e.type = TakeKey(input, flags & 3);
        e.name = TakeKey(input, (flags >> 2) & 3);
        e.language = TakeKey(input, (flags >> 4) & 3);
        if (flags & 0x40) e.codePage = static_cast<std::uint32_t>(input.Byte()) * 0x01010101u;
        if (flags == 0xFF && large++ < kMaxLargeLeaves) {
            e.data = DataRef{kLarge, 0, kLargeBase + std::uint64_t{input.Byte() % 16u} * 4096};
        } else {
            const std::string bytes = input.Take(input.Byte());
            e.data = DataRef::Bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), "leaf");
        }
        if (keys.size() < kOrderedKeys) keys.insert(keys.end(), {e.type, e.name, e.language});
        tree.Add(std::move(e));
    }
    CheckKeyOrder(keys);

    const auto rewritten = RewriteChecked(stub.image, *stub.file, tree, kMaxOutput);
    Expect(rewritten.has_value() != HasDuplicate(tree),
           "a tree refused without holding a resource twice, or the reverse");
    return 0;
}
