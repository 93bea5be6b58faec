// libFuzzer target for the string splitter under code page 932's lead bytes. The input is a
// flag byte (bits 0-1: how many delimiter bytes follow, bit 2: the list already holds an
// entry), the delimiters, then the text.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "lib/Qmstringlib.h"

namespace {

const std::string kEarlier =
    "\x01"
    "earlier";

// Which bytes are the second byte of a double-byte character, reading from the start.
std::vector<bool> TrailBytes(const std::string& text) {
    std::vector<bool> trail(text.size(), false);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) trail[++i] = true;
    }
    return trail;
}

// Without quotes, the pieces and the delimiters between them spell the text again, every
// split falls on a delimiter that is a character of its own, and every such delimiter splits.
void CheckUnquoted(const std::string& text, const std::string& delimiters, const std::vector<std::string>& pieces) {
    const std::vector<bool> trail = TrailBytes(text);
    auto single = [&](std::size_t i) {
        const auto b = static_cast<unsigned char>(text[i]);
        // A NUL byte is a character of its own even right after a lead byte.
        return b == 0 || (!trail[i] && !IsLeadByte(b));
    };
    std::size_t at = 0;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const std::string& piece = pieces[k];
        Expect(text.compare(at, piece.size(), piece) == 0, "a piece is not the next part of the text");
        for (std::size_t i = at; i < at + piece.size(); ++i) {
            Expect(delimiters.find(text[i]) == std::string::npos || !single(i), "a delimiter byte did not split");
        }
        at += piece.size();
        if (k + 1 == pieces.size()) break;
        Expect(at < text.size() && delimiters.find(text[at]) != std::string::npos, "a split without a delimiter");
        Expect(single(at), "a split inside a double-byte character");
        ++at;
    }
    Expect(at == text.size(), "the pieces end before the text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SetLeadBytes(Cp932LeadBytes());
    FuzzInput input(data, size);
    const std::uint8_t flags = input.Byte();
    const std::string delimiters = input.Take(flags & 3);
    const std::string text = input.Rest();

    TStringList list;
    if (flags & 4) list.Add(kEarlier);
    const int before = list.Count();
    const int count = SplitAppend(text, delimiters, list);
    Expect(count >= 1 && list.Count() == before + count, "SplitAppend added another number of pieces than it said");
    Expect(before == 0 || list[0] == kEarlier, "SplitAppend changed what the list held");
    std::vector<std::string> pieces(list.Items().begin() + before, list.Items().end());

    std::size_t quotes = 0, length = 0;
    for (char c : text) quotes += c == '"';
    for (const std::string& piece : pieces) {
        Expect(piece.find('"') == std::string::npos, "a piece kept a quote");
        length += piece.size();
    }
    // Every quote goes; every piece but the last ends at a delimiter or at a closing quote.
    const std::size_t closing = quotes / 2;
    Expect(static_cast<std::size_t>(count) >= 1 + closing, "a closing quote did not end a piece");
    Expect(length + quotes + (count - 1 - closing) == text.size(), "bytes were lost or made up");
    if (quotes == 0) CheckUnquoted(text, delimiters, pieces);

    TStringList kept;
    kept.Add(kEarlier);
    Expect(SplitString(text, delimiters, kept) == count, "SplitString counts differently");
    std::vector<std::string> nonEmpty;
    for (const std::string& piece : pieces) {
        if (!piece.empty()) nonEmpty.push_back(piece);
    }
    Expect(kept.Items() == nonEmpty, "SplitString does not keep exactly the pieces that are not empty");
    return 0;
}
