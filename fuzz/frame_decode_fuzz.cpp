// libFuzzer target for decoding one frame against an original, as the installer decodes deltas:
// arbitrary stored bytes, decoded size and reference range. The decoder either gives exactly the
// recorded size or refuses; it never writes past the frame's buffer (AddressSanitizer watches a
// buffer of exactly that size) nor reads outside the stored bytes or the reference range.
//
// Input: the decoded size (3 bytes, little-endian, at most 1 MiB here), the reference range's
// offset and size in the original (3 bytes each), then the frame's stored bytes.
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "package/FrameDecoder.h"

namespace {

// The original: 256 KiB of words, the same as fuzz/make_seeds.py makes for the seeds.
const std::vector<std::uint8_t>& Original() {
    static const std::vector<std::uint8_t> original = [] {
        static const char kWords[] = "the old archive holds text of the game and its scenes ";
        std::vector<std::uint8_t> bytes(256 << 10);
        std::uint32_t state = 26;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            state = state * 1103515245u + 12345u;
            bytes[i] = (state >> 24) < 8 ? static_cast<std::uint8_t>('0' + (state >> 16) % 10)
                                         : static_cast<std::uint8_t>(kWords[i % (sizeof kWords - 1)]);
        }
        return bytes;
    }();
    return original;
}

std::uint32_t Take24(FuzzInput& in) {
    const std::uint32_t a = in.Byte(), b = in.Byte(), c = in.Byte();
    return a | (b << 8) | (c << 16);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const std::vector<std::uint8_t>& original = Original();
    encoding::Frame frame;
    frame.decoded = Take24(in) % (1u << 20) + 1;
    const std::uint32_t offset = Take24(in) % original.size();
    frame.referenceSize = Take24(in) % (original.size() - offset + 1);
    frame.referenceOffset = frame.referenceSize == 0 ? 0 : offset;
    const std::string stored = in.Rest();
    if (stored.empty()) return 0;
    frame.stored = static_cast<std::uint32_t>(stored.size());
    // Exactly the frame's bytes, each in a buffer of its own size, so that a read past them is seen.
    const std::vector<std::uint8_t> input(stored.begin(), stored.end());
    const std::vector<std::uint8_t> reference(original.begin() + static_cast<std::ptrdiff_t>(frame.referenceOffset),
                                              original.begin() + static_cast<std::ptrdiff_t>(frame.referenceOffset + frame.referenceSize));
    std::vector<std::uint8_t> out(frame.decoded);
    static encoding::FrameDecoder decoder;  // one decoder for every frame, as the installer keeps it
    decoder.Decode(frame, input.data(), reference.empty() ? nullptr : reference.data(), out.data());
    return 0;
}
