/* zstd's frame checksum (XXH64) in the installer, never computed. The frame decoder has zstd ignore
 * frame checksums: every file the run makes is checked whole against the XXH3-128 digest that the
 * package records for it, before it takes the old file's place, so a frame's own checksum adds
 * nothing. zstd's decoder still names XXH64 where it would check one; these stand in for zstd's
 * xxhash.c, which the static link then leaves out. Should one be reached after all, the digest
 * they give matches no frame's checksum, and the frame is refused as damaged. */
#define XXH_NAMESPACE ZSTD_
#include <common/xxhash.h>

XXH_errorcode XXH64_reset(XXH64_state_t* state, XXH64_hash_t seed) {
    (void)state;
    (void)seed;
    return XXH_ERROR;
}

XXH_errorcode XXH64_update(XXH64_state_t* state, const void* input, size_t length) {
    (void)state;
    (void)input;
    (void)length;
    return XXH_ERROR;
}

XXH64_hash_t XXH64_digest(const XXH64_state_t* state) {
    (void)state;
    return 0;
}

XXH64_hash_t XXH64(const void* input, size_t length, XXH64_hash_t seed) {
    (void)input;
    (void)length;
    return seed;
}
