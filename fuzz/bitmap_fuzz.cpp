// libFuzzer target for the bitmap check and loader. An accepted image must have its header,
// masks, colours and every pixel row inside its bytes (each row is read from a buffer of
// exactly the image's size, as the painter would); a refused one leaves the picture as it was.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "rtl/Exceptions.h"
#include "rtl/Graphics.h"

namespace {

std::uint32_t U32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A valid 2 x 2 picture, 24 bits per pixel, loaded before the input.
std::string SmallBitmap() {
    std::string image = "BM";
    auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) image += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put(54 + 16, 4), put(0, 4), put(54, 4);
    put(40, 4), put(2, 4), put(2, 4), put(1, 2), put(24, 2), put(0, 4), put(16, 4);
    put(0, 4), put(0, 4), put(0, 4), put(0, 4);
    image.append(16, '\x7F');
    return image;
}

// Reads what the painter reads: the header and its tables, and every row of pixels.
unsigned Touch(const std::uint8_t* image, const BitmapLayout& layout) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < layout.infoSize; ++i) sum += image[layout.infoOffset + i];
    const std::size_t stride = layout.bitsSize / static_cast<std::size_t>(layout.height);
    for (int row = 0; row < layout.height; ++row) {
        const std::uint8_t* bits = image + layout.bitsOffset + stride * static_cast<std::size_t>(row);
        sum += bits[0] + bits[stride - 1];
    }
    return sum;
}

void CheckLayout(const std::uint8_t* image, std::size_t size, const BitmapLayout& layout) {
    Expect(layout.width >= 1 && layout.width <= 32767 && layout.height >= 1 && layout.height <= 32767,
           "an accepted picture of a size out of range");
    const int bits = layout.bitCount;
    Expect(bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32, "an unusual depth accepted");
    const std::uint64_t stride = (static_cast<std::uint64_t>(layout.width) * bits + 31) / 32 * 4;
    Expect(layout.bitsSize == stride * static_cast<std::uint64_t>(layout.height),
           "the rows do not add up to the pixels");
    Expect(layout.infoOffset == 14 && layout.infoSize >= U32(image + 14) && layout.infoSize >= 40,
           "the information header is not all in the layout");
    Expect(layout.infoOffset + layout.infoSize <= layout.bitsOffset, "the header's tables overlap the pixels");
    Expect(layout.bitsOffset <= size && layout.bitsSize <= size - layout.bitsOffset, "the pixels run past the image");
    const std::int32_t height = static_cast<std::int32_t>(U32(image + 22));
    Expect(layout.bottomUp == (height > 0), "the row order is not the header's");
    Touch(image, layout);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly the input's size, so that AddressSanitizer sees any read past its end.
    const auto image = std::make_unique<std::uint8_t[]>(size);
    if (size != 0) std::memcpy(image.get(), data, size);
    const std::optional<BitmapLayout> layout = ParseBitmapImage(image.get(), size);
    const bool valid = layout.has_value();
    if (valid) CheckLayout(image.get(), size, *layout);

    static const std::string kBefore = SmallBitmap();
    TBitmap bitmap;
    TBytesStream before(kBefore);
    Expect(bitmap.LoadFromStream(before), "the picture loaded first was refused");
    // The stream starts a few bytes into its data, as a resource stream may be read from a position.
    TBytesStream stream("pre" + std::string(reinterpret_cast<const char*>(data), size));
    stream.SetPosition(3);
    if (!bitmap.LoadFromStream(stream)) {
        Expect(!valid && size != 0, "the loader refused what the check accepts");
        Expect(bitmap.Width() == 2 && bitmap.Height() == 2 &&
                   std::memcmp(bitmap.Image(), kBefore.data(), kBefore.size()) == 0,
               "a refused picture changed the one loaded before");
        return 0;
    }
    if (size == 0) {
        Expect(bitmap.Empty() && bitmap.Width() == 0 && bitmap.Height() == 0, "no bytes give no picture");
        return 0;
    }
    Expect(valid, "the loader accepted what the check refuses");
    Expect(!bitmap.Empty() && std::memcmp(bitmap.Image(), data, size) == 0, "the picture is not kept as stored");
    Expect(bitmap.Width() == layout->width && bitmap.Height() == layout->height &&
               bitmap.Layout().bitsOffset == layout->bitsOffset && bitmap.Layout().bitsSize == layout->bitsSize,
           "the loader's layout differs from the check's");
    return 0;
}
