// Checking and keeping bitmap file images.
#include "rtl/Graphics.h"

#include <cstdint>

#include "rtl/LittleEndian.h"

namespace {

constexpr std::uint32_t kRgb = 0, kBitFields = 3;
constexpr std::int64_t kMaxSide = 32767;

}  // namespace

std::optional<BitmapLayout> ParseBitmapImage(const unsigned char* data, std::size_t size) {
    constexpr std::size_t kFileHeader = 14;
    // The 14-byte file header and a 40-byte information header must both be present before any
    // field is loaded.
    if (size < kFileHeader + 40 || data[0] != 'B' || data[1] != 'M') return std::nullopt;
    const std::uint64_t bitsOffset = Load32(data + 10);
    const unsigned char* info = data + kFileHeader;
    const std::uint32_t headerSize = Load32(info);
    // Bounding the header size keeps every field read below, up to info + 36, inside the data.
    if (headerSize < 40 || headerSize > 124 || kFileHeader + headerSize > size) return std::nullopt;
    // Read as signed 32-bit values, because a negative height marks rows stored top-down.
    const std::int64_t width = static_cast<std::int32_t>(Load32(info + 4));
    const std::int64_t height = static_cast<std::int32_t>(Load32(info + 8));
    const std::uint32_t planes = Load16(info + 12), bitCount = Load16(info + 14);
    const std::uint32_t compression = Load32(info + 16), colorsUsed = Load32(info + 32);
    // Capping both signs at kMaxSide also keeps the negation and the int casts below in range.
    if (width <= 0 || width > kMaxSide || height == 0 || height > kMaxSide || height < -kMaxSide) {
        return std::nullopt;
    }
    if (planes != 1) return std::nullopt;
    switch (bitCount) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32: break;
        default: return std::nullopt;
    }
    if (compression != kRgb && !(compression == kBitFields && (bitCount == 16 || bitCount == 32))) {
        return std::nullopt;
    }
    // With bit fields, a 40-byte header is followed by three 4-byte masks; longer headers hold
    // them inside.
    std::uint64_t masks = (compression == kBitFields && headerSize == 40) ? 12 : 0;
    std::uint64_t colors = colorsUsed;
    // Up to 8 bits, a zero count means the full table: 4 bits gives 16 colours of 4 bytes each.
    if (bitCount <= 8) {
        std::uint64_t most = 1ull << bitCount;
        if (colors == 0) colors = most;
        if (colors > most) return std::nullopt;
    } else if (colors > 256) {
        return std::nullopt;
    }
    const std::uint64_t infoSize = headerSize + masks + colors * 4;
    // An 8-bit image with a 40-byte header and no count needs 40 + 256 * 4 = 1064 bytes, so its
    // pixels start at 1078 at the earliest.
    if (kFileHeader + infoSize > bitsOffset) return std::nullopt;
    const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
    // Rows are padded to 4 bytes: width 3 at 24 bits is 72 bits, (72 + 31) / 32 = 3 words, so 12
    // bytes.
    const std::uint64_t stride = ((static_cast<std::uint64_t>(width) * bitCount + 31) / 32) * 4;
    const std::uint64_t bitsSize = stride * rows;
    // bitsOffset is checked first so that size - bitsOffset cannot wrap.
    if (bitsOffset > size || bitsSize > size - bitsOffset) return std::nullopt;

    BitmapLayout layout;
    layout.width = static_cast<int>(width);
    layout.height = static_cast<int>(rows);
    layout.bottomUp = height > 0;
    layout.bitCount = static_cast<int>(bitCount);
    layout.infoOffset = kFileHeader;
    layout.infoSize = static_cast<std::size_t>(infoSize);
    layout.bitsOffset = static_cast<std::size_t>(bitsOffset);
    layout.bitsSize = static_cast<std::size_t>(bitsSize);
    return layout;
}

bool TBitmap::LoadFromStream(TStream& stream) {
    std::string bytes = ReadRest(stream);
    if (bytes.empty()) {
        image_.clear();
        layout_ = BitmapLayout{};
        return true;
    }
    const auto layout = ParseBitmapImage(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // Parsing comes before any assignment, so an invalid image leaves the old picture whole.
    if (!layout) return false;
    image_ = std::move(bytes);
    layout_ = *layout;
    return true;
}
