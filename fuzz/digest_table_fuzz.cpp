// libFuzzer target for the payloads' digest table that the installer checks before it writes.
// A table is taken only when its size, magic, version and order are exactly right; one that is
// taken encodes back to the same bytes, and one that is refused is never taken for "no check".
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "package/Digests.h"
#include "package/Format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto records = digest::DecodeTable(data, size);
    if (!records) return 0;
    Expect(size == format::kDigestsHeaderBytes + records->size() * format::kDigestRecordBytes,
           "a table of another size was taken");
    for (std::size_t i = 1; i < records->size(); ++i)
        Expect((*records)[i - 1].number < (*records)[i].number, "a table out of order was taken");
    const std::string again = digest::EncodeTable(*records);
    Expect(again == std::string(reinterpret_cast<const char*>(data), size), "a taken table encodes differently");
    return 0;
}
