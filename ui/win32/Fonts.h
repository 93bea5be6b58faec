// The fonts of the form and its controls: the layout's face where it is installed, else a
// Japanese face that is, at the layout's height scaled to a DPI.
#pragma once

#include "rtl/win32/Handles.h"
#include "ui/Forms.h"

namespace ui_backend {

// The font at a DPI: the layout's height (pixels at 96 DPI) scaled; holds nothing when the
// system gives none.
ScopedGdiObject<HFONT> MakeFont(const TFont& font, int dpi);

}  // namespace ui_backend
