// One frame through zstd's decoder, in one call, into the caller's buffer.
#include "package/FrameDecoder.h"

#include <bits/functexcept.h>

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_d_forceIgnoreChecksum, in zstd 1.5.7 as scripts/deps pins it
#include <zstd.h>

namespace encoding {

// Memory that ran out when zstd cannot allocate its context, as the C++ library reports it where
// it allocates (std::bad_alloc; in the installer, which is compiled without exceptions, its fatal
// error).
FrameDecoder::FrameDecoder() : context_(ZSTD_createDCtx()) {
    if (context_ == nullptr) std::__throw_bad_alloc();
}

FrameDecoder::~FrameDecoder() { ZSTD_freeDCtx(context_); }

bool FrameDecoder::Decode(const Frame& frame, const std::uint8_t* stored, const std::uint8_t* reference,
                          std::uint8_t* out) {
    if (frame.stored == 0 || frame.decoded == 0 || frame.decoded > format::kMaxFrameBytes ||
        frame.referenceSize > format::kMaxReferenceBytes || (frame.referenceSize != 0 && reference == nullptr))
        return false;
    // Whatever the last frame left (a prefix it did not use) goes. The frame's window reaches over
    // its reference range and itself, within zstd's default limit (128 MiB).
    static_assert(std::uint64_t{format::kMaxFrameBytes} + format::kMaxReferenceBytes <= (1u << 27));
    ZSTD_DCtx_reset(context_, ZSTD_reset_session_and_parameters);
    // A frame's own checksum is not checked: what a run makes is checked whole against the digest
    // that the package records (the installer links no XXH64 of zstd's for it; app/win32).
    if (ZSTD_isError(ZSTD_DCtx_setParameter(context_, ZSTD_d_forceIgnoreChecksum, ZSTD_d_ignoreChecksum)))
        return false;
    if (frame.referenceSize != 0 && ZSTD_isError(ZSTD_DCtx_refPrefix(context_, reference, frame.referenceSize)))
        return false;
    // One frame, no more: a second one behind it is damage, not more output.
    if (ZSTD_findFrameCompressedSize(stored, frame.stored) != frame.stored) return false;
    const std::size_t made = ZSTD_decompressDCtx(context_, out, frame.decoded, stored, frame.stored);
    return !ZSTD_isError(made) && made == frame.decoded;
}

}  // namespace encoding
