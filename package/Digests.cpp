// XXH3-128 digests of payloads and the table of them in the package.
#include "package/Digests.h"

#include <cstring>
#include <new>

#include "package/Format.h"
#include "rtl/LittleEndian.h"

// Header-only, with xxHash's internal functions left to the compiler to inline: the same speed
// here, at half the code of its forced inlining, in a program that players download.
#define XXH_NO_INLINE_HINTS 1
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace digest {

struct Hasher::State {
    XXH3_state_t xxh;
};

Hasher::Hasher() : state_(new State) { XXH3_128bits_reset(&state_->xxh); }
Hasher::~Hasher() { delete state_; }

void Hasher::Add(const void* data, std::size_t size) { XXH3_128bits_update(&state_->xxh, data, size); }

namespace {
Digest Canonical(XXH128_hash_t hash) {
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, hash);
    Digest out;
    std::memcpy(out.data(), canonical.digest, out.size());
    return out;
}
}  // namespace

Digest Hasher::Finish() const { return Canonical(XXH3_128bits_digest(&state_->xxh)); }

// Through the streaming state, which gives the same digest: the one-shot function would be a
// second copy of the digest's code in the installer.
Digest Of(const void* data, std::size_t size) {
    Hasher hasher;
    hasher.Add(data, size);
    return hasher.Finish();
}

std::string Hex(const Digest& digest) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : digest) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

std::string EncodeTable(const std::vector<PayloadRecord>& records) {
    std::string out(format::kDigestsHeaderBytes + records.size() * format::kDigestRecordBytes, '\0');
    auto* p = reinterpret_cast<std::uint8_t*>(out.data());
    std::memcpy(p, format::kDigestsMagic, 4);
    Store32(p + 4, format::kDigestsVersion);
    Store32(p + 8, static_cast<std::uint32_t>(records.size()));
    p += format::kDigestsHeaderBytes;
    for (const PayloadRecord& r : records) {
        Store32(p, r.number);
        Store64(p + 4, r.size);
        std::memcpy(p + 12, r.digest.data(), r.digest.size());
        p += format::kDigestRecordBytes;
    }
    return out;
}

std::optional<std::vector<PayloadRecord>> DecodeTable(const unsigned char* data, std::size_t size) {
    if (data == nullptr || size < format::kDigestsHeaderBytes) return std::nullopt;
    if (std::memcmp(data, format::kDigestsMagic, 4) != 0 || Load32(data + 4) != format::kDigestsVersion)
        return std::nullopt;
    const std::uint32_t count = Load32(data + 8);
    if ((size - format::kDigestsHeaderBytes) / format::kDigestRecordBytes != count ||
        (size - format::kDigestsHeaderBytes) % format::kDigestRecordBytes != 0)
        return std::nullopt;
    std::vector<PayloadRecord> records(count);
    const unsigned char* p = data + format::kDigestsHeaderBytes;
    for (std::uint32_t i = 0; i < count; ++i, p += format::kDigestRecordBytes) {
        PayloadRecord& r = records[i];
        r.number = Load32(p);
        r.size = Load64(p + 4);
        std::memcpy(r.digest.data(), p + 12, r.digest.size());
        if (i > 0 && r.number <= records[i - 1].number) return std::nullopt;
    }
    return records;
}

}  // namespace digest
