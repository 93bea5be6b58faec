// libFuzzer target for the encodings table, which tells the installer how to decode each payload.
// A table that is taken keeps every rule the decoding relies on (sums that add up, frames within
// the limits and inside their reference) and encodes back to the same bytes.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "package/Encodings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto table = encoding::DecodeTable(data, size);
    if (!table) return 0;
    for (const encoding::Payload& p : table->payloads) {
        std::uint64_t offset = 0;
        for (const encoding::Variant& v : p.variants) {
            Expect(v.storedOffset == offset, "variants that do not follow each other were taken");
            offset += v.storedSize;
            std::uint64_t stored = 0, decoded = 0;
            for (const encoding::Frame& f : v.frames) {
                Expect(f.decoded > 0 && f.decoded <= format::kMaxFrameBytes, "a frame over the limit was taken");
                Expect(f.referenceSize <= format::kMaxReferenceBytes, "a reference range over the limit was taken");
                Expect(f.referenceOffset + f.referenceSize <= v.referenceSize, "a range outside the reference was taken");
                stored += f.stored;
                decoded += f.decoded;
            }
            if (v.kind != format::kEncodingStored) {
                Expect(stored == v.storedSize && decoded == v.resultSize, "frames whose sums differ were taken");
            }
        }
    }
    const std::string again = encoding::EncodeTable(*table);
    Expect(again == std::string(reinterpret_cast<const char*>(data), size), "a taken table encodes differently");
    return 0;
}
