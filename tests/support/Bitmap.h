// Bitmap file images for the tests of the installer and of the packer.
#pragma once

#include <string>

// A bitmap file image: 14-byte file header, 40-byte information header, a palette for depths
// up to 8, and rows of `fill` bytes; a negative height stores the rows top-down.
inline std::string MakeBitmap(int width, int height, int bitCount = 24, unsigned char fill = 0x40) {
    auto put16 = [](std::string& s, unsigned v) {
        s += char(v & 0xFF);
        s += char((v >> 8) & 0xFF);
    };
    auto put32 = [&](std::string& s, unsigned v) {
        put16(s, v & 0xFFFF);
        put16(s, v >> 16);
    };
    unsigned colors = bitCount <= 8 ? (1u << bitCount) : 0;
    unsigned rows = static_cast<unsigned>(height < 0 ? -height : height);
    unsigned stride = ((static_cast<unsigned>(width) * bitCount + 31) / 32) * 4;
    unsigned offset = 14 + 40 + colors * 4;
    std::string s = "BM";
    put32(s, offset + stride * rows);
    put32(s, 0);
    put32(s, offset);
    put32(s, 40);
    put32(s, static_cast<unsigned>(width));
    put32(s, static_cast<unsigned>(height));
    put16(s, 1);
    put16(s, static_cast<unsigned>(bitCount));
    put32(s, 0);
    put32(s, stride * rows);
    put32(s, 2835);
    put32(s, 2835);
    put32(s, 0);
    put32(s, 0);
    s.append(colors * 4, '\0');
    s.append(stride * rows, static_cast<char>(fill));
    return s;
}
