// libFuzzer target for the changes table, by which the installer creates folders in the game's
// folder and, on the way back, removes files and folders there. A table that is taken names
// editions and items in rising order, and only folders that lie below the game's folder (every
// part a name: not empty, not "." or "..", no "/", ":" or NUL outside a double-byte character);
// it encodes back to the same bytes.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "package/Changes.h"

namespace {

// The folder's parts, split at the backslashes that are characters of their own in code page 932
// (a double-byte character's second byte may be 0x5C), checked one by one.
bool BelowTheGameFolder(const std::string& folder) {
    std::string part;
    bool fits = !folder.empty();
    auto close = [&] {
        fits = fits && !part.empty() && part != "." && part != "..";
        part.clear();
    };
    for (std::size_t i = 0; i < folder.size(); ++i) {
        const auto b = static_cast<unsigned char>(folder[i]);
        const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        if (lead && i + 1 < folder.size()) {
            part += folder.substr(i++, 2);
        } else if (b == '\\') {
            close();
        } else {
            fits = fits && b != '/' && b != ':' && b != 0;
            part += static_cast<char>(b);
        }
    }
    close();
    return fits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto table = changes::DecodeTable(data, size);
    if (!table) return 0;
    for (std::size_t i = 0; i < table->size(); ++i) {
        const changes::EditionChanges& c = (*table)[i];
        Expect(i == 0 || (*table)[i - 1].edition < c.edition, "editions out of order were taken");
        for (std::size_t j = 1; j < c.added.size(); ++j)
            Expect(c.added[j - 1] < c.added[j], "added items out of order were taken");
        for (const std::string& folder : c.folders)
            Expect(BelowTheGameFolder(folder), "a folder outside the game's folder was taken");
    }
    const std::string again = changes::EncodeTable(*table);
    Expect(again == std::string(reinterpret_cast<const char*>(data), size), "a taken table encodes differently");
    return 0;
}
