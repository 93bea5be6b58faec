// Guessing a script's encoding.
#include "script/ScriptEncodingGuess.h"

#include <algorithm>
#include <cstdint>

#include "rtl/SysUtils.h"

namespace {

// Symbols, full-width letters and digits, hiragana, katakana, Greek, Cyrillic, box drawing;
// then the level 1 kanji.
bool IsOrdinaryDoubleByte(unsigned code) {
    // `code` is the lead byte times 256 plus the trail byte, so the ranges compare whole two-byte
    // codes.
    return (code >= 0x8140 && code <= 0x84BE) || (code >= 0x889F && code <= 0x9872);
}

}  // namespace

std::optional<std::string> WideEncodingName(std::string_view bytes) {
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // The UTF-32 little-endian mark begins with the UTF-16 one, so it is tested first; otherwise
    // such a file would be named UTF-16.
    if (bytes.size() >= 4 && ((at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0) ||
                              (at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF))) {
        return "UTF-32 text";
    }
    if (bytes.size() >= 2 && ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == 0xFE && at(1) == 0xFF)))
        return "UTF-16 text";

    // Without a mark: the zero bytes that the high parts of ASCII characters leave, in a
    // sample from the start.
    const std::size_t sample = std::min<std::size_t>(bytes.size(), 512) & ~std::size_t{3};
    if (sample < 4) return std::nullopt;
    std::size_t zeros[4] = {};
    for (std::size_t i = 0; i < sample; ++i) zeros[i % 4] += at(i) == 0;
    const std::size_t units = sample / 4;
    // UTF-32 needs the two high bytes zero in every unit and the low byte zero in none, so a run
    // of NULs does not count.
    const bool le32 = zeros[2] == units && zeros[3] == units && zeros[0] == 0;
    const bool be32 = zeros[0] == units && zeros[1] == units && zeros[3] == 0;
    if (le32 || be32) return "UTF-32 text without a byte-order mark";
    const std::size_t even = zeros[0] + zeros[2], odd = zeros[1] + zeros[3], pairs = sample / 2;
    // UTF-16 needs zeros at only one parity, in at least a quarter of the pairs. A full sample has
    // 256 pairs, so 64 zeros on one side and none on the other suffice.
    if ((even == 0 && odd * 4 >= pairs) || (odd == 0 && even * 4 >= pairs))
        return "UTF-16 text without a byte-order mark";
    return std::nullopt;
}

bool ReadsAsOrdinaryShiftJis(std::string_view bytes) {
    // `any` stays false for pure ASCII, so text without a high byte never counts as Japanese.
    bool any = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) continue;
        any = true;
        if (b >= 0xA1 && b <= 0xDF) continue;  // half-width katakana
        // A lead byte at the very end, or a high byte that neither leads a pair nor is half-width
        // katakana, rejects the whole text.
        if (!IsCp932LeadByte(b) || i + 1 >= bytes.size()) return false;
        const unsigned code = b << 8 | static_cast<unsigned char>(bytes[++i]);
        if (!IsOrdinaryDoubleByte(code)) return false;
    }
    return any;
}

std::string_view LineBytes(std::string_view text, int line) {
    std::size_t start = 0;
    for (int n = 1; n < line && start < text.size(); ++n) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) return {};
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
    return start <= text.size() ? text.substr(start, end - start) : std::string_view{};
}
