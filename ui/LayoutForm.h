// The compact form of a window layout: what the build makes of the text form description
// (ui/LayoutText.h) and what the installer reads (ui/Layout.h). Every name is resolved and every
// value checked when it is made, so that reading it is a walk over records:
//
//   "VPL1"                       the form's mark and version
//   record count (4)
//   record...                    the form first, then its components in the order of the text
//   record:  kind (1 byte), line (4), name (string), property count (4), properties
//   property: id (1 byte), value  (the id says which kind of value follows)
//   values:  int (4, little-endian, signed), colour (4, unsigned), byte (1), string (length (4), bytes)
//
// Actions follow their action list. Nothing but these records is in the form.
#pragma once

#include <cstdint>

namespace layout_form {

inline constexpr char kMark[4] = {'V', 'P', 'L', '1'};

enum Kind : std::uint8_t { kForm, kLabel, kEdit, kButton, kActionList, kAction, kKindCount };

// A property and the value it carries.
enum Property : std::uint8_t {
    // Every control and the form.
    kLeft,      // int
    kTop,       // int
    kWidth,     // int
    kHeight,    // int
    kTabOrder,  // int
    kCaption,   // string
    kColor,     // colour
    kCursor,    // byte: TCursor
    kOnClick,   // string: a handler's name
    kActionName,  // string: an action's name, bound once every component exists
    // The font of a control or of the form.
    kFontName,     // string
    kFontHeight,   // int
    kFontCharset,  // int
    kFontColor,    // colour
    kFontStyle,    // byte: kUnderline
    // The form.
    kClientWidth,   // int
    kClientHeight,  // int
    kOnCreate,      // string: a handler's name
    kOnDestroy,     // string: a handler's name
    kOnPaint,       // string: a handler's name
    kBorderStyle,   // byte: TBorderStyle
    kPosition,      // byte: TPosition
    kBorderIcons,   // byte: kSystemMenu, kMinimize, kMaximize
    // One class each.
    kTransparent,    // byte: 0 or 1 (a label)
    kReadOnly,       // byte: 0 or 1 (an edit box)
    kText,           // string (an edit box)
    kActionCaption,  // string (an action)
    kOnExecute,      // string: a handler's name (an action)
    kPropertyCount
};

// The bits of the flag sets.
enum FontStyle : std::uint8_t { kUnderline = 1 };
enum BorderIcon : std::uint8_t { kSystemMenu = 1, kMinimize = 2, kMaximize = 4 };

}  // namespace layout_form
