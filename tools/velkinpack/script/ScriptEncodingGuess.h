// Telling what a script file's bytes are when the author did not say: wide encodings, and
// whether text that is valid Shift-JIS reads as ordinary Japanese.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// "UTF-16 text", "UTF-32 text", with " without a byte-order mark" when there is none; nothing for bytes
// that are not text in a wide encoding.
std::optional<std::string> WideEncodingName(std::string_view bytes);

// True when the code page 932 reading of the bytes holds non-ASCII text and all of it is what
// Japanese text is made of: kana (half-width too), the common (level 1) kanji, full-width
// letters and symbols. The rare (level 2) kanji and the vendor extensions, which the
// characters of UTF-8 beyond two bytes become when read as Shift-JIS, are not.
bool ReadsAsOrdinaryShiftJis(std::string_view bytes);

// The bytes of line `line` (1-based; CR, LF and CR LF end lines), without its end.
std::string_view LineBytes(std::string_view text, int line);
