// Decoding one frame of a compressed payload, a delta or a way back: zstd's decoder, with the
// frame's range of the reference as its prefix. One decoder is made once and used for every
// frame of a run.
#pragma once

#include <cstdint>

#include "package/Encodings.h"

struct ZSTD_DCtx_s;

namespace encoding {

class FrameDecoder {
public:
    FrameDecoder();
    ~FrameDecoder();
    FrameDecoder(const FrameDecoder&) = delete;
    FrameDecoder& operator=(const FrameDecoder&) = delete;

    // Decodes the frame's `frame.stored` bytes at `stored` into `out`, which has room for exactly
    // `frame.decoded` bytes, with `reference` (the first byte of the frame's reference range,
    // `frame.referenceSize` bytes; unused when that is 0) as the prefix. True when they decode to
    // exactly `frame.decoded` bytes; false for anything else (damage). A checksum that the frame
    // carries is not checked: the caller checks the digest of the whole file it decodes. Never
    // writes past out + frame.decoded, and takes no memory beyond the decoder's own (about
    // 100 KB): zstd decodes straight into `out` and reads the reference where it lies.
    bool Decode(const Frame& frame, const std::uint8_t* stored, const std::uint8_t* reference, std::uint8_t* out);

private:
    ZSTD_DCtx_s* context_;
};

}  // namespace encoding
