// Scaling the background picture: 32-bit pixels, each weighted from the four source pixels
// around its centre.
#include "ui/win32/Picture.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace ui_backend {

namespace {

// 32-bit pixels (blue, green, red, unused) in rows from the top, as a DIB section holds them.
struct Pixels {
    std::uint32_t* data = nullptr;
    int width = 0, height = 0;
};

// A DIB section of 32-bit pixels; holds nothing when the system gives none.
ScopedGdiObject<HBITMAP> MakePixels(HDC dc, int width, int height, Pixels& pixels) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    ScopedGdiObject<HBITMAP> bitmap(CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (bitmap && bits) pixels = Pixels{static_cast<std::uint32_t*>(bits), width, height};
    return bits ? std::move(bitmap) : ScopedGdiObject<HBITMAP>();
}

// Fills `to` with `from` scaled to its size, each pixel weighted from the four source pixels
// around its centre. The system's own smoothing stretch is not done everywhere (Wine draws it
// as a plain stretch), so the same picture is drawn alike on every system.
void ScaleBilinear(const Pixels& from, const Pixels& to) {
    if (from.width <= 0 || from.height <= 0) return;
    // Source positions of the target's pixel centres, in 1/256 of a pixel, clamped to the edges.
    const auto positions = [](int fromSize, int toSize) {
        std::vector<std::pair<int, std::uint32_t>> at(static_cast<size_t>(toSize));  // first pixel, weight of the next
        for (int i = 0; i < toSize; ++i) {
            const long long p = ((2LL * i + 1) * fromSize * 256) / (2LL * toSize) - 128;
            const long long clamped = p < 0 ? 0 : p > (fromSize - 1) * 256LL ? (fromSize - 1) * 256LL : p;
            int first = static_cast<int>(clamped >> 8);
            auto weight = static_cast<std::uint32_t>(clamped & 0xFF);
            if (first >= fromSize - 1) first = fromSize - 1, weight = 0;
            at[static_cast<size_t>(i)] = {first, weight};
        }
        return at;
    };
    const auto xs = positions(from.width, to.width), ys = positions(from.height, to.height);
    // Two of the pixel's bytes at a time, each in a 16-bit lane: blue and red, then green.
    const auto mix = [](std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
        const std::uint32_t keep = 256 - weight;
        const std::uint32_t blueRed = ((a & 0xFF00FFu) * keep + (b & 0xFF00FFu) * weight + 0x800080u) >> 8;
        const std::uint32_t green = ((a & 0xFF00u) * keep + (b & 0xFF00u) * weight + 0x8000u) >> 8;
        return (blueRed & 0xFF00FFu) | (green & 0xFF00u);
    };
    for (int y = 0; y < to.height; ++y) {
        const auto [row, wy] = ys[static_cast<size_t>(y)];
        const std::uint32_t* upper = from.data + static_cast<size_t>(row) * static_cast<size_t>(from.width);
        const std::uint32_t* lower = wy ? upper + from.width : upper;
        std::uint32_t* out = to.data + static_cast<size_t>(y) * static_cast<size_t>(to.width);
        for (int x = 0; x < to.width; ++x) {
            const auto [column, wx] = xs[static_cast<size_t>(x)];
            const int next = wx ? column + 1 : column;
            out[x] = mix(mix(upper[column], upper[next], wx), mix(lower[column], lower[next], wx), wy);
        }
    }
}

}  // namespace

bool ScaledPicture::Draw(HDC dc, int x, int y, SIZE size, const TBitmap& picture) {
    const ScopedMemoryDc memory(CreateCompatibleDC(dc));
    if (!memory) return false;
    if (!scaled_ || from_ != picture.Image() || size_.cx != size.cx || size_.cy != size.cy) {
        scaled_.Reset();
        const BitmapLayout& layout = picture.Layout();
        // The picture as 32-bit pixels first (the system reads every format it has), then scaled.
        Pixels source;
        ScopedGdiObject<HBITMAP> copy = MakePixels(dc, layout.width, layout.height, source);
        Pixels target;
        ScopedGdiObject<HBITMAP> scaled = MakePixels(dc, size.cx, size.cy, target);
        if (!copy || !scaled) return false;
        {
            const ScopedSelection selected = SelectInto(memory.Get(), copy.Get());
            if (!SetDIBitsToDevice(memory.Get(), 0, 0, static_cast<DWORD>(layout.width),
                                   static_cast<DWORD>(layout.height), 0, 0, 0, static_cast<UINT>(layout.height),
                                   picture.Image() + layout.bitsOffset,
                                   reinterpret_cast<const BITMAPINFO*>(picture.Image() + layout.infoOffset),
                                   DIB_RGB_COLORS)) {
                return false;
            }
        }
        GdiFlush();
        ScaleBilinear(source, target);
        scaled_ = std::move(scaled);
        from_ = picture.Image();
        size_ = size;
    }
    const ScopedSelection selected = SelectInto(memory.Get(), scaled_.Get());
    return BitBlt(dc, x, y, size.cx, size.cy, memory.Get(), 0, 0, SRCCOPY) != FALSE;
}

}  // namespace ui_backend
