// XXH3-128 digests of payloads and the table of them in the package.
#include "package/Digests.h"

#include <bits/functexcept.h>

#include <cstring>

#include "package/Format.h"
#include "rtl/LittleEndian.h"

// Header-only, with xxHash's internal functions left to the compiler to inline: the same speed
// here, at half the code of its forced inlining, in a program that players download. On x86 the
// inner loop is also compiled for AVX2, which runs it twice as fast where the processor has it;
// the digest is the same either way.
#define XXH_NO_INLINE_HINTS 1
#define XXH_INLINE_ALL
#if defined(__i386__) || defined(__x86_64__)
#define VP_DIGEST_AVX2 1
#define XXH_DISPATCH_AVX2 1
#define XXH_TARGET_AVX2 __attribute__((__target__("avx2")))
// The accumulators that the update copies onto the stack are read with AVX2's aligned loads.
#define XXH_ACC_ALIGN 32
#include <cpuid.h>
#include <immintrin.h>
#endif
#include <xxhash.h>

namespace digest {

// xxHash's own allocation of its state, aligned as it needs, without the library's aligned new.
struct Hasher::State {
    XXH3_state_t xxh;
};

namespace {

#if VP_DIGEST_AVX2
// The update with xxHash's AVX2 stripes, inlined into a loop compiled for AVX2. Flattened: the
// builds that inline only what is called once would otherwise call the stripe function through a
// pointer for every 64 bytes, at half the speed (about 1.7 KB more code in the installer).
XXH_TARGET_AVX2 __attribute__((flatten)) void UpdateAvx2(XXH3_state_t* state, const void* data, std::size_t size) {
    XXH3_update(state, static_cast<const xxh_u8*>(data), size, XXH3_accumulate_512_avx2, XXH3_scrambleAcc_avx2);
}

// Whether the processor runs AVX2 and the system saves its registers.
bool HasAvx2() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return false;
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & 6) != 6) return false;  // the system saves the SSE and AVX registers
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & bit_AVX2) != 0;
}

// Asked once, on the thread that makes the first hasher (a hasher may then be fed on the run's
// helper thread: the answer is there before that thread starts).
bool UseAvx2() {
    static const bool avx2 = HasAvx2();
    return avx2;
}
#endif

}  // namespace

Hasher::Hasher() : state_(reinterpret_cast<State*>(XXH3_createState())) {
    // Memory that ran out, as the C++ library reports it where it allocates (code compiled
    // without exceptions, as the installer is, cannot throw): std::bad_alloc, or in the installer
    // its fatal error.
    if (state_ == nullptr) std::__throw_bad_alloc();
    XXH3_128bits_reset(&state_->xxh);
#if VP_DIGEST_AVX2
    static_cast<void>(UseAvx2());
#endif
}
Hasher::~Hasher() { XXH3_freeState(&state_->xxh); }

void Hasher::Add(const void* data, std::size_t size) {
#if VP_DIGEST_AVX2
    if (UseAvx2()) return UpdateAvx2(&state_->xxh, data, size);
#endif
    XXH3_128bits_update(&state_->xxh, data, size);
}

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
