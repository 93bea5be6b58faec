// The background picture scaled to the window's DPI and smoothed, made once per picture and size.
#pragma once

#include "rtl/Graphics.h"
#include "rtl/win32/Handles.h"

namespace ui_backend {

class ScaledPicture {
public:
    // Draws the picture scaled to a size, smoothed, from the copy made for that picture and
    // size; false when the copy cannot be made.
    bool Draw(HDC dc, int x, int y, SIZE size, const TBitmap& picture);

private:
    ScopedGdiObject<HBITMAP> scaled_;
    const unsigned char* from_ = nullptr;
    SIZE size_{};
};

}  // namespace ui_backend
