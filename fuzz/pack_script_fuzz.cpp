// libFuzzer target for the packer's reading of an author's script: the encoding detection and
// conversions (UTF-8, UTF-16, code page 932), the preparation of the package's script and
// the checks of the keys and %OutFiles names. The first byte picks the encoding the author
// named (automatic, code page 932, UTF-8); the rest is the file.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "script/Cp932.h"
#include "FuzzSupport.h"
#include "script/Script.h"
#include "pe/Utf8.h"

namespace {

// The first input byte modulo 3 indexes this table, so byte 4 gives index 1, code page 932, and
// byte 3 gives automatic detection.
constexpr ScriptEncoding kEncodings[] = {ScriptEncoding::kAuto, ScriptEncoding::kCp932, ScriptEncoding::kUtf8};
// Characters are converted one at a time through the system's converter: a prefix is enough.
constexpr std::size_t kRoundTripBytes = 512;
// Passed as the script's file name to the preparation and model checks; every error of a refused
// script must begin with this name and ": ".
const std::string kFile = "script.txt";

// Valid UTF-8 must survive decoding and re-encoding, and a trip through UTF-16, unchanged; invalid
// UTF-8 must report its first bad byte inside the input.
void CheckUtf8(std::string_view bytes) {
    std::size_t bad = 0;
    const auto points = DecodeUtf8(bytes, &bad);
    if (points) {
        Expect(EncodeUtf8(*points) == bytes, "UTF-8 does not encode back to itself");
        Expect(Utf16ToUtf8(Utf8ToUtf16(bytes)) == bytes, "UTF-8 does not come back from UTF-16");
    } else {
        // For "ab\xFF" decoding stops at index 2, and the prefix "ab" before it must decode
        // cleanly.
        Expect(bad < bytes.size() && DecodeUtf8(bytes.substr(0, bad)).has_value(),
               "the first bad UTF-8 byte is not where decoding stopped");
    }
    // Whatever the input, the round trip through UTF-16 must yield decodable UTF-8, even when the
    // input itself is not.
    Expect(DecodeUtf8(Utf16ToUtf8(Utf8ToUtf16(bytes))).has_value(), "the conversion through UTF-16 made bad UTF-8");
}

// Code page 932 shown as UTF-8 must always be valid UTF-8; only input that is valid code page 932
// is further held to showing no replacement characters and to a round trip back through Unicode.
void CheckCp932(std::string_view bytes) {
    const std::string shown = Cp932ToUtf8(bytes);
    const auto points = DecodeUtf8(shown);
    Expect(points.has_value(), "code page 932 shown as bad UTF-8");
    std::size_t bad = 0;
    if (!IsValidCp932(bytes, &bad)) {
        Expect(bad < bytes.size() && IsValidCp932(bytes.substr(0, bad)),
               "the first bad code page 932 byte is not where decoding stopped");
        return;
    }
    // This byte sequence is the UTF-8 form of U+FFFD, the Unicode replacement character.
    Expect(shown.find("\xEF\xBF\xBD") == std::string::npos, "valid code page 932 shown with replacement characters");
    // NUL has no place in a script, so the encoder refuses it.
    if (bytes.size() > kRoundTripBytes || bytes.find('\0') != std::string_view::npos) return;
    std::string again;
    std::size_t badIndex = 0;
    // The decoded code points are encoded back into again, and shown text must result from it once
    // more.
    Expect(EncodeCp932(*points, again, badIndex), "a character read from code page 932 has no code page 932 form");
    Expect(Cp932ToUtf8(again) == shown, "code page 932 text does not come back through Unicode");
}

// Compares only the part before the first dot, upper-cased, with trailing spaces dropped, so "con
// .txt" becomes "CON" and counts as a device; COM1 to COM9 and LPT1 to LPT9 count, COM0 and COM10
// do not.
bool IsDevice(std::string part) {
    part = AsciiUpperText(part.substr(0, part.find('.')));
    while (!part.empty() && part.back() == ' ') part.pop_back();
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (part == device) return true;
    }
    return part.size() == 4 && (part.rfind("COM", 0) == 0 || part.rfind("LPT", 0) == 0) && part[3] >= '1' &&
           part[3] <= '9';
}

// Where the installer may write: below the target folder, by plain names of existing folders.
void CheckItemPath(const ItemPath& path) {
    Expect(!path.parts.empty(), "a path of no parts");
    for (const std::string& part : path.parts) {
        Expect(!part.empty() && part != "." && part != "..", "a path part leaves or stays in its folder");
        Expect(DecodeUtf8(part).has_value(), "a path part is not UTF-8");
        for (char c : part) {
            const auto b = static_cast<unsigned char>(c);
            // Control bytes below 0x20 and the nine listed characters are refused; bytes of 0x80
            // and above pass as long as the part decodes as UTF-8.
            Expect(b >= 0x20 && std::string_view("\\/:*?\"<>|").find(c) == std::string_view::npos,
                   "a path part holds a character Windows does not allow");
        }
        Expect(!IsDevice(part), "a path part names a device");
    }
}

void CheckModel(const ScriptModel& model, const std::string& text) {
    std::size_t lines = 0;
    // Counts CR LF pairs, so "a\r\nb\r\n" has 2 lines and a last line without CR LF is not
    // counted.
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lines;
    Expect(model.lineCount == static_cast<int>(lines), "the model counts other lines than the script has");
    Problems problems;
    const auto paths = CheckScriptModel(model, kFile, problems);
    if (!model.outFiles) {
        Expect(paths.empty(), "paths without a file list");
        return;
    }
    const auto& items = *model.outFiles;
    // The checked paths, the raw items and the parsed items line up one to one by index.
    Expect(paths.size() == items.size() && model.rawItems.size() == items.size(), "a path for each item");
    for (std::size_t i = 0; i < items.size(); ++i) {
        // An empty item may have no path; a non-empty item may still have none when its name is
        // refused.
        if (items[i].empty()) Expect(!paths[i].has_value(), "an empty item writes a file");
        if (paths[i]) CheckItemPath(*paths[i]);
    }
}

void CheckPrepared(const PreparedScript& prepared) {
    const std::string& text = prepared.text;
    // The prepared text must be code page 932, NUL-free, and end with CR LF, with every CR
    // directly before an LF and every LF directly after a CR; an empty text passes.
    Expect(IsValidCp932(text), "the prepared script is not code page 932");
    Expect(text.find('\0') == std::string::npos, "the prepared script holds a NUL byte");
    Expect(text.empty() || text.compare(text.size() - 2, 2, "\r\n") == 0,
           "the prepared script does not end with CR LF");
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') Expect(i + 1 < text.size() && text[i + 1] == '\n', "a CR without its LF");
        if (text[i] == '\n') Expect(i > 0 && text[i - 1] == '\r', "an LF without its CR");
    }
    Problems problems;
    // Preparing the prepared text again as code page 932 must give it back unchanged.
    const auto again = PrepareScript(text, ScriptEncoding::kCp932, kFile, problems);
    Expect(again && again->text == text, "preparing the prepared script changes it");

    const ScriptModel model = ReadScriptModel(text);
    CheckModel(model, text);
    for (const std::string& item : model.rawItems) {
        std::string why;
        std::vector<std::string> warnings;
        const auto path = ParseItemPath(item, why, warnings);
        // A name is refused exactly when a reason is given, and an accepted name must satisfy the
        // path rules.
        Expect(path.has_value() == why.empty(), "a refused name without a reason");
        if (path) CheckItemPath(*path);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const ScriptEncoding encoding = kEncodings[input.Byte() % 3];
    const std::string bytes = input.Rest();
    CheckUtf8(bytes);
    // Both decoders run on the raw bytes whichever encoding the first byte picked.
    CheckCp932(bytes);

    Problems problems;
    const auto prepared = PrepareScript(bytes, encoding, kFile, problems);
    if (!prepared) {
        // One error, or one per character that code page 932 lacks; nothing but errors.
        Expect(!problems.Empty() && problems.Count() == problems.All().size() &&
                   std::all_of(problems.All().begin(), problems.All().end(),
                               [](const Problem& p) { return p.severity == Problem::kError; }),
               "a refused script without errors, or with other problems");
        // Every error of a refused script must begin with the file's name, "script.txt: ".
        for (const Problem& p : problems.All())
            Expect(p.message.rfind(kFile + ": ", 0) == 0, "an error does not name the file");
        return 0;
    }
    // An accepted script may carry warnings but no error.
    Expect(!problems.HasErrors(), "an accepted script with an error");
    CheckPrepared(*prepared);
    return 0;
}
