// Preparing and checking the script: encodings, line ends, the keys the installer reads and
// the %OutFiles names it writes.
#include "script/Script.h"

#include <algorithm>
#include <map>

#include "script/Cp932.h"
#include "script/ScriptEncodingGuess.h"
#include "script/ScriptKeys.h"
#include "pe/Utf8.h"
#include "lib/SteamFiles.h"
#include "package/Format.h"
#include "package/ItemName.h"
#include "package/Ttinycnf.h"
#include "rtl/Ascii.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"

namespace {

int LineOf(std::string_view text, std::size_t offset) {
    int line = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++line;
    }
    return line;
}

// Whatever line ends the author used, each line the list splits off is written back with CR LF
// after it, the last line included.
std::string Normalise(const std::string& cp932) {
    TStringList lines;
    lines.SetText(cp932);
    std::string out;
    for (const std::string& line : lines.Items()) out += line + "\r\n";
    return out;
}

// Windows takes these names with any extension and trailing spaces, so only the part before the
// first dot is compared, spaces dropped and upper-cased. "com3.txt" becomes "COM3" and matches;
// "COM0" and "CONSOLE" do not, since COM and LPT take one digit 1 to 9.
bool IsDeviceName(std::string part) {
    part = part.substr(0, part.find('.'));
    while (!part.empty() && part.back() == ' ') part.pop_back();
    part = AsciiUpperText(part);
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* d : kDevices) {
        if (part == d) return true;
    }
    return part.size() == 4 && (part.compare(0, 3, "COM") == 0 || part.compare(0, 3, "LPT") == 0) && part[3] >= '1' &&
           part[3] <= '9';
}

// Text that reads as UTF-8 and as Shift-JIS alike: UTF-8 is taken, and the author is shown
// what the other reading would have been.
void WarnOfTwoReadings(std::string_view body, const std::string& fileName, Problems& problems) {
    // The body's line count by LineOf's rule. The search below stops there, so it ends on the last
    // line even if no earlier line holds a high byte.
    const int last = LineOf(body, body.size());
    int line = 1;
    while (line < last && !HasHighBytes(LineBytes(body, line))) ++line;
    // The first line that HasHighBytes accepts is shown twice. Inserted raw, it reads as UTF-8;
    // ShowCp932 gives its Shift-JIS reading beside it.
    const std::string bytes = Trim(std::string(LineBytes(body, line)));
    problems.Warning(fileName + ": reads both as UTF-8 and as Shift-JIS, and was read as UTF-8. Line " +
                     std::to_string(line) + " reads \"" + bytes + "\" as UTF-8 and " + ShowCp932(bytes) +
                     " as Shift-JIS. If the file is Shift-JIS, give --script-encoding cp932; to keep UTF-8 "
                     "without this warning, give --script-encoding utf-8 or save the file with a byte-order mark");
}

// A character of the script that code page 932 cannot hold, and its line.
struct Uncoded {
    // 1-based, counted by the LF characters of the decoded text.
    int line;
    char32_t character;
};
// Errors beyond this many are summed up in one.
constexpr std::size_t kMaxUncodedShown = 100;

// Encodes the text as code page 932 into `out`, leaving out and returning each character that
// has no form there (once per line and character).
std::vector<Uncoded> WithoutCp932Form(std::u32string_view text, std::string& out) {
    // EncodeCp932 appends every character before the one it refuses. Each pass therefore adds the
    // text up to the next character without a form, and the loop resumes just after it. The
    // refused character itself never reaches `out`.
    std::vector<Uncoded> uncoded;
    int line = 1;
    while (true) {
        std::size_t bad = 0;
        if (EncodeCp932(text, out, bad)) return uncoded;
        const std::u32string_view before = text.substr(0, bad);
        // `line` carries over between passes. Only the LFs in the part just passed are added,
        // because the text is cut after each refusal.
        line += static_cast<int>(std::count(before.begin(), before.end(), U'\n'));
        bool again = false;  // on this line already
        // Entries are kept in line order, so scanning back from the newest stops at the first
        // entry of an earlier line. For "★a★\n★" this records (1, ★) and (2, ★), not three
        // entries.
        for (auto u = uncoded.rbegin(); u != uncoded.rend() && u->line == line && !again; ++u)
            again = u->character == text[bad];
        if (!again) uncoded.push_back({line, text[bad]});
        text.remove_prefix(bad + 1);
    }
}

}  // namespace

// The mark is looked for in the raw bytes, so a marked file counts as UTF-8 even when the rest is
// ASCII. Pure ASCII without a mark returns false: both readings give the same bytes, and the code
// page 932 branch takes it.
bool ReadsAsUtf8(std::string_view bytes) {
    return bytes.substr(0, 3) == "\xEF\xBB\xBF" || (HasHighBytes(bytes) && DecodeUtf8(bytes));
}

// Bytes that do not decode show as U+FFFD inside the quotes.
std::string ShowCp932(std::string_view cp932) { return "\"" + Cp932ToUtf8(cp932) + "\""; }

std::optional<PreparedScript> PrepareScript(std::string_view bytes, ScriptEncoding encoding,
                                            const std::string& fileName, Problems& problems) {
    // Each early refusal adds one error prefixed with the file name and returns nothing.
    auto fail = [&](const std::string& why) -> std::optional<PreparedScript> {
        problems.Error(fileName + ": " + why);
        return std::nullopt;
    };
    // Checked first, because the zero bytes of UTF-16 and UTF-32 would otherwise be reported below
    // as a NUL byte.
    if (const auto wide = WideEncodingName(bytes)) {
        return fail("is " + *wide + "; save it as UTF-8 or as Shift-JIS (code page 932)");
    }
    const bool bom = bytes.substr(0, 3) == "\xEF\xBB\xBF";
    // An explicit code page 932 choice and a UTF-8 mark contradict each other, so the file is
    // refused rather than read either way.
    if (bom && encoding == ScriptEncoding::kCp932) {
        return fail(
            "starts with a UTF-8 byte-order mark but was named code page 932; drop --script-encoding or the mark");
    }
    const std::string_view body = bom ? bytes.substr(3) : bytes;
    // Searched in the body, so the mark is not counted and line numbers still start at the file's
    // first line.
    if (const auto nul = body.find('\0'); nul != std::string_view::npos) {
        return fail("line " + std::to_string(LineOf(body, nul)) +
                    " holds a NUL byte, where the installer would stop reading; remove it");
    }

    // kCp932 with a mark has already failed. With kAuto, ReadsAsUtf8 is given `bytes`, which still
    // holds the mark that `body` no longer has.
    const bool asUtf8 = encoding == ScriptEncoding::kUtf8 || (encoding == ScriptEncoding::kAuto && ReadsAsUtf8(bytes));
    PreparedScript prepared;
    std::string cp932;
    if (asUtf8) {
        std::size_t bad = 0;
        // `bad` is used as a byte offset into the body to give the line number.
        const auto text = DecodeUtf8(body, &bad);
        if (!text) {
            return fail("is not valid UTF-8 (line " + std::to_string(LineOf(body, bad)) +
                        "); save it as UTF-8, or give --script-encoding cp932 for Shift-JIS");
        }
        // On success `cp932` holds the whole converted text. Otherwise the characters without a
        // form are reported and nothing is returned.
        const std::vector<Uncoded> uncoded = WithoutCp932Form(*text, cp932);
        if (!uncoded.empty()) {
            // Bytes that read as ordinary Japanese in Shift-JIS may be meant so.
            const bool maybeShiftJis =
                encoding == ScriptEncoding::kAuto && !bom && IsValidCp932(body) && ReadsAsOrdinaryShiftJis(body);
            // The hint goes with the first error only and shows the first line that held a refused
            // character.
            const int first = uncoded.front().line;
            const std::string hint = maybeShiftJis ? ". If the file is Shift-JIS, where that line reads " +
                                                         ShowCp932(Trim(std::string(LineBytes(body, first)))) +
                                                         ", give --script-encoding cp932"
                                                   : "";
            // Every one of them at once, so that one build shows all there is to replace.
            const std::size_t shown = std::min(uncoded.size(), kMaxUncodedShown);
            for (std::size_t i = 0; i < shown; ++i) {
                problems.Error(fileName + ": line " + std::to_string(uncoded[i].line) + ": the character " +
                               DescribeCodePoint(uncoded[i].character) +
                               " has no code page 932 (Shift-JIS) form, which the installer reads; replace it" +
                               (i == 0 ? hint : ""));
            }
            if (uncoded.size() > shown) {
                problems.Error(fileName + ": " + std::to_string(uncoded.size() - shown) +
                               " more characters without a code page 932 form, from line " +
                               std::to_string(uncoded[shown].line) + " on");
            }
            return std::nullopt;
        }
        // Both readings are valid and the UTF-8 text encodes fully. UTF-8 is kept, and the author
        // is warned but not stopped.
        if (encoding == ScriptEncoding::kAuto && !bom && IsValidCp932(body))
            WarnOfTwoReadings(body, fileName, problems);
        prepared.readAs =
            bom ? "UTF-8 with byte-order mark, converted to code page 932" : "UTF-8, converted to code page 932";
    } else {
        // Reached with kCp932, or with kAuto when the bytes are plain ASCII or not valid UTF-8.
        // The body is copied unchanged because it is already code page 932.
        std::size_t bad = 0;
        if (!IsValidCp932(body, &bad)) {
            return fail("is neither UTF-8 nor Shift-JIS (code page 932) text: line " +
                        std::to_string(LineOf(body, bad)) +
                        " holds a byte that does not decode; save the file as UTF-8");
        }
        cp932.assign(body);
        // Text without high bytes is the same in both encodings, so the summary names it ASCII.
        prepared.readAs = HasHighBytes(body) ? "code page 932" : "ASCII";
    }
    // Line ends are unified after the encoding is settled, for both branches alike.
    prepared.text = Normalise(cp932);
    return prepared;
}

// The settings come from ReadPatchSettings and are copied into the PatchSettings base. The
// remaining fields are gathered here only for the checks.
ScriptModel ReadScriptModel(const std::string& cp932Text) {
    TStringList lines;
    lines.SetText(cp932Text);
    const TTinyCnf reader(lines);
    ScriptModel model;
    static_cast<PatchSettings&>(model) = ReadPatchSettings(reader);
    model.lineCount = lines.Count();
    model.lines = lines.Items();
    std::string version;
    if (reader.GetValue(format::kKeyVersion, version)) model.version = version;
    for (const char* key : {format::kKeyCaption, format::kKeyGameTitle, format::kKeyPatchType, format::kKeyLinkPath,
                            format::kKeySteamAppId, format::kKeyVersion}) {
        // A FindLine result below 0 means the key is absent. A key on the last line has no line
        // after it and is skipped.
        const int line = reader.FindLine(key);
        if (line >= 0 && line + 1 < lines.Count()) model.valueLines.emplace_back(key, lines[line + 1]);
    }
    if (model.outFiles) {
        // Item i is paired with the i-th line after the list key, trimmed, so rawItems lines up
        // index for index with outFiles.
        const int first = reader.FindLine(format::kListOutFiles) + 1;
        for (std::size_t i = 0; i < model.outFiles->size(); ++i)
            model.rawItems.push_back(Trim(lines[first + static_cast<int>(i)]));
    }
    return model;
}

// Parts ("a", "b") give "a/b"; no parts give an empty string.
std::string ItemPath::Relative() const {
    std::string joined;
    for (const std::string& part : parts) joined += (joined.empty() ? "" : "/") + part;
    return joined;
}

std::optional<ItemPath> ParseItemPath(std::string_view cp932Item, std::string& why,
                                      std::vector<std::string>& warnings) {
    // Validity is checked first, so the conversion below meets only bytes that decode, and its
    // result is dereferenced without a test.
    if (!IsValidCp932(cp932Item)) {
        why = "is not valid code page 932 text";
        return std::nullopt;
    }
    const std::u32string text = *DecodeUtf8(Cp932ToUtf8(cp932Item));
    if (text.empty()) {
        why = "is empty: it names no file";
        return std::nullopt;
    }
    // A leading separator of either kind roots the path at the drive.
    if (text.front() == U'\\' || text.front() == U'/') {
        why = "is an absolute path; name the file relative to the target folder";
        return std::nullopt;
    }
    // "C:x" is refused even without a separator, because Windows takes it relative to the current
    // folder of drive C.
    if (text.size() >= 2 && text[1] == U':') {
        why = "is drive-qualified; name the file relative to the target folder";
        return std::nullopt;
    }
    for (char32_t c : text) {
        // Rejects control characters and the characters Windows forbids in names. A colon anywhere
        // past position 1 is caught here.
        if (c < 0x20 || std::u32string_view(U"<>:\"|?*").find(c) != std::u32string_view::npos) {
            why = "contains the character " + DescribeCodePoint(c) + ", which Windows does not allow in a file name";
            return std::nullopt;
        }
    }
    ItemPath path;
    std::u32string part;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != U'\\' && text[i] != U'/') {
            part += text[i];
            continue;
        }
        if (part.empty()) {
            why = "has an empty folder name (two separators in a row, or one at the end)";
            return std::nullopt;
        }
        if (part == U"..") {
            why = "climbs out of the target folder with \"..\"";
            return std::nullopt;
        }
        if (part == U".") {
            why = "has a \".\" folder name; leave it out";
            return std::nullopt;
        }
        // Each part is checked on its own, so "sub/nul.txt" is refused too.
        const std::string name = EncodeUtf8(part);
        if (IsDeviceName(name)) {
            why = "names the Windows device \"" + name + "\", not a file";
            return std::nullopt;
        }
        // A trailing dot or space is allowed with a warning, and the part is kept as written.
        if (part.back() == U'.' || part.back() == U' ') {
            warnings.push_back("\"" + name + "\" ends with a dot or a space, which Windows drops from the name");
        }
        path.parts.push_back(name);
        part.clear();
    }
    return path;
}

std::vector<std::optional<ItemPath>> CheckScriptModel(const ScriptModel& script, const std::string& fileName,
                                                      Problems& problems, const ScriptCheckOptions& options) {
    const std::string at = fileName + ": ";
    // Key spelling and the list end are checked before any values.
    CheckUnknownKeys(script, KnownScriptKeys(), at, problems);
    CheckListEnd(script, at, problems);
    if (!script.caption) problems.Warning(at + "has no " + format::kKeyCaption + "; the installer window will be titled \"" +
                                             format::kDefaultCaption + "\"");
    const int type = script.PatchTypeNumber();
    if (!script.patchType) {
        problems.Warning(at + "has no " + format::kKeyPatchType + "; the installer will write nothing (add " +
                         format::kKeyPatchType + " with the value 1)");
    } else if (type == 0 || (type != 1 && options.allowOtherPatchType)) {
        problems.Warning(at + format::kKeyPatchType + " is " + std::to_string(type) +
                         "; the installer writes files only with patch type 1");
    } else if (type != 1) {
        problems.Error(at + format::kKeyPatchType + " is " + std::to_string(type) +
                       "; the installer knows 1 (write the files) and 0 (write nothing), and with any other type "
                       "its Start button writes nothing and tells the player nothing. Write 1, or give "
                       "--allow-patch-type if this is meant");
    }
    // Only a note: the script works, but where it writes may surprise the author.
    if (type == format::kPatchTypeWrites && !script.linkPath) {
        problems.Note(at + "has no " + format::kKeyLinkPath +
                      ", so the installer does not look for the game: it shows no folder, and "
                      "unless the player picks one, Start writes into the folder the installer was started "
                      "from (often the player's Downloads folder)");
    }
    std::string appId;
    // The parsed id is not kept; only whether the value parses matters here. A valid id without a
    // link path is just a warning.
    if (script.steamAppId && !steam::ParseAppId(*script.steamAppId, appId)) {
        problems.Error(at + format::kKeySteamAppId + " is " + ShowCp932(*script.steamAppId) +
                       "; it takes the game's Steam app id, a number of 1 to 10 digits (the number in the game's "
                       "store address), and the installer ignores anything else");
    } else if (script.steamAppId && !script.linkPath) {
        problems.Warning(at + "has " + format::kKeySteamAppId + " but no " + format::kKeyLinkPath +
                         "; the installer looks for the game only when the script names its shortcut, so give " +
                         format::kKeyLinkPath + " too");
    }
    for (const auto& [key, line] : script.valueLines) {
        // A value line that starts like a key means the value is missing, and the installer takes
        // the key line below as the value.
        if (!line.empty() && (line[0] == '*' || line[0] == '%')) {
            problems.Warning(at + "the line after " + key + " is " + ShowCp932(line) +
                             ", which the installer takes as " + key +
                             "'s value; put the value on the line below the key");
        }
    }
    std::vector<std::optional<ItemPath>> paths;
    // Without a list the result is empty, and only patch type 1 makes that an error.
    if (!script.outFiles) {
        if (type == 1) {
            problems.Error(at +
                           "has no " + format::kListOutFiles +
                           " list, which patch type 1 needs; the installer would stop at start-up. Add " +
                           format::kListOutFiles + ", one file name per line, and a " + format::kListEnd + " line");
        }
        return paths;
    }
    // Maps each folded item name to the index of the first accepted item with that name.
    std::map<std::string, std::size_t> seen;
    for (std::size_t i = 0; i < script.outFiles->size(); ++i) {
        const std::string& item = (*script.outFiles)[i];
        const std::string& raw = script.rawItems[i];
        const std::string label = at + format::kListOutFiles + " item " + std::to_string(i) + " " + ShowCp932(item);
        // An item that starts like a key suggests the list ran on into the keys after it.
        if (!raw.empty() && (raw[0] == '*' || raw[0] == '%')) {
            problems.Warning(label + " looks like a key line; is the " + format::kListEnd + " line that ends the list missing?");
        }
        // An empty slot keeps the result index-aligned with outFiles, for empty and refused items
        // alike.
        if (item.empty()) {
            paths.emplace_back();
            continue;
        }
        std::string why;
        std::vector<std::string> warnings;
        auto path = ParseItemPath(item, why, warnings);
        for (const std::string& w : warnings) problems.Warning(label + ": " + w);
        if (!path) {
            problems.Error(label + " " + why);
            paths.emplace_back();
            continue;
        }
        // Only accepted items enter `seen`, so a refused item is never reported as a duplicate.
        // The message names the earlier index.
        const auto [it, fresh] = seen.emplace(FoldItemName(item), i);
        if (!fresh) {
            problems.Warning(label + " names the same file as item " + std::to_string(it->second) +
                             "; the installer writes both and the later one stays");
        }
        paths.push_back(std::move(path));
    }
    // This warning is given only when no error was reported. If items were refused, their errors
    // already explain why nothing would be written.
    if (type == 1 && std::none_of(paths.begin(), paths.end(), [](const auto& p) { return p.has_value(); }) &&
        !problems.HasErrors()) {
        problems.Warning(at + format::kListOutFiles + " names no file; the installer will write nothing");
    }
    return paths;
}
