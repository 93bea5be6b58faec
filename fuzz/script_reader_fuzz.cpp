// libFuzzer target for the installer's reading of its script: the string list's line rules
// over any bytes, from a stream as the installer loads it, and the script reader TTinyCnf
// asked for values and lists under the product's keys and under every key the lines hold.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "package/Format.h"
#include "package/PatchSettings.h"
#include "package/Ttinycnf.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"

namespace {

// Placed in an output before a call, so the checks can tell an output the call left alone from one
// it wrote.
const std::string kUntouched = "\x01untouched";
// Keys beyond the installer's: the version key, the list end, the bare value and list sigils, a
// key that trims to nothing, and the empty key.
const char* const kOtherKeys[] = {format::kKeyVersion, format::kListEnd, "*", "%", " ", ""};
// Caps how many of the script's own lines are also tried as keys.
constexpr int kLinesAsKeys = 32;

std::vector<std::string> LinesOf(const std::string& text) {
    TStringList lines;
    lines.SetText(text);
    return lines.Items();
}

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

void CheckLineRules(const std::string& text, const std::vector<std::string>& lines) {
    // Only the bytes before the first NUL count; with no NUL, find gives npos and the whole text
    // is kept.
    const std::string read = text.substr(0, text.find('\0'));
    std::string joined;
    for (const std::string& line : lines) {
        Expect(!HasLineBreak(line) && line.find('\0') == std::string::npos, "a line holds a CR, LF or NUL byte");
        joined += line;
    }
    std::string bare;
    std::size_t breaks = 0;
    // Breaks are LF, a CR not followed by LF, and CRLF counted once at its LF. For example,
    // "a\r\nb\rc" has 2 breaks and a tail, so 3 lines, while "a\n" gives 1 line and "" gives 0.
    for (std::size_t i = 0; i < read.size(); ++i) {
        const char c = read[i];
        if (c != '\r' && c != '\n') bare += c;
        if (c == '\n' || (c == '\r' && (i + 1 == read.size() || read[i + 1] != '\n'))) ++breaks;
    }
    Expect(joined == bare, "the lines are not the text up to its NUL without the line breaks");
    const bool tail = !read.empty() && read.back() != '\r' && read.back() != '\n';
    Expect(lines.size() == breaks + (tail ? 1 : 0), "the number of lines does not follow the line breaks");
    // Writing every line back with any of the three endings must split into the same lines, so no
    // ending may add an empty line or merge two.
    for (const char* end : {"\r\n", "\n", "\r"}) {
        std::string again;
        for (const std::string& line : lines) again += line + end;
        Expect(LinesOf(again) == lines, "the lines written back with a break after each read differently");
    }
}

void CheckStreams(const std::string& text, const std::vector<std::string>& lines) {
    TBytesStream whole(text);
    TStringList loaded;
    // The sentinel makes the equality below also show that LoadFromStream replaces what the list
    // held.
    loaded.Add(kUntouched);
    loaded.LoadFromStream(whole);
    Expect(loaded.Items() == lines, "loading from a stream differs from the text's lines");
    Expect(whole.Position() == whole.Size(), "loading left the stream short of its end");

    // A second load from halfway in (7 bytes: offset 3) must read only from the stream's position
    // on.
    const std::size_t middle = text.size() / 2;
    TBytesStream tail(text);
    tail.SetPosition(middle);
    loaded.LoadFromStream(tail);
    Expect(loaded.Items() == LinesOf(text.substr(middle)), "loading from the stream's position differs");
}

void CheckValue(const TTinyCnf& cnf, const TStringList& lines, const std::string& key) {
    std::string value = kUntouched;
    const bool found = cnf.GetValue(key, value);
    if (!found) {
        Expect(value == kUntouched, "GetValue changed the value of a key it did not find");
    } else {
        // A found key, trimmed, must start with '*' and match the line FindLine gives under
        // AnsiCompareText.
        const std::string trimmed = Trim(key);
        Expect(!trimmed.empty() && trimmed[0] == '*', "GetValue found a key that is no value key");
        const int at = cnf.FindLine(trimmed);
        Expect(at >= 0 && AnsiCompareText(lines[at], trimmed) == 0, "GetValue found a key that no line holds");
        // The value comes from the line after the key, so it is no longer than that line trimmed;
        // a key on the last line must give an empty value.
        const std::string next = at + 1 < lines.Count() ? Trim(lines[at + 1]) : std::string();
        Expect(!HasLineBreak(value) && value.size() <= next.size(), "the value is not taken from the next line");
    }
    // Lookup must not depend on letter case: for these keys the AsciiUpperText form must give the
    // same result and value.
    if (!HasHighBytes(key)) {
        std::string upper = kUntouched;
        Expect(cnf.GetValue(AsciiUpperText(key), upper) == found && upper == value, "the key's letter case matters");
    }
}

void CheckList(const TTinyCnf& cnf, const TStringList& lines, const std::string& key) {
    TStringList list;
    list.Add(kUntouched);
    if (!cnf.GetList(key, list)) {
        Expect(list.Count() == 1 && list[0] == kUntouched, "GetList changed the list of a key it did not find");
        return;
    }
    // A list key, trimmed, starts with '%'; its items run from the line after the key to the line
    // FindListEnd gives.
    const std::string trimmed = Trim(key);
    Expect(!trimmed.empty() && trimmed[0] == '%', "GetList found a key that is no list key");
    const int at = cnf.FindLine(trimmed);
    Expect(at >= 0, "GetList found a key that no line holds");
    const int end = cnf.FindListEnd(at);
    Expect(end >= at && end <= lines.Count(), "the list ends outside the lines");
    Expect(list.Count() == std::max(0, end - at - 1), "the list does not hold the lines up to its end");
    for (int i = 0; i < list.Count(); ++i) {
        Expect(list[i].size() <= Trim(lines[at + 1 + i]).size(), "a list item is not taken from its line");
    }
}

// The settings that start-up and the packer read are what the reader gives for each key.
void CheckSettings(const TTinyCnf& cnf) {
    // Each optional setting must be set exactly when GetValue finds its key, and then hold that
    // value.
    const PatchSettings settings = ReadPatchSettings(cnf);
    const std::pair<const char*, const std::optional<std::string>*> values[] = {
        {format::kKeyCaption, &settings.caption},
        {format::kKeyGameTitle, &settings.gameTitle},
        {format::kKeyPatchType, &settings.patchType},
        {format::kKeyLinkPath, &settings.linkPath}};
    for (const auto& [key, value] : values) {
        std::string read;
        const bool found = cnf.GetValue(key, read);
        Expect(found == value->has_value() && (!found || read == **value), "a setting differs from its key's value");
    }
    TStringList items;
    const bool listed = cnf.GetList(format::kListOutFiles, items);
    Expect(listed == settings.outFiles.has_value() && (!listed || items.Items() == *settings.outFiles),
           "the out-file list differs from the reader's");
    const int type = settings.PatchTypeNumber();
    Expect(settings.patchType || type == format::kPatchTypeAbsent, "an absent patch type is not 0");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SetLeadBytes(Cp932LeadBytes());
    const std::string text(reinterpret_cast<const char*>(data), size);
    TStringList lines;
    lines.SetText(text);
    CheckLineRules(text, lines.Items());
    CheckStreams(text, lines.Items());

    const TTinyCnf cnf(lines);
    // Keys tried are the installer's, kOtherKeys, then up to kLinesAsKeys of the script's lines
    // untrimmed, each through both the value and the list checks.
    std::vector<std::string> keys(std::begin(format::kInstallerKeys), std::end(format::kInstallerKeys));
    keys.insert(keys.end(), std::begin(kOtherKeys), std::end(kOtherKeys));
    for (int i = 0; i < lines.Count() && i < kLinesAsKeys; ++i) keys.push_back(lines[i]);
    for (const std::string& key : keys) {
        CheckValue(cnf, lines, key);
        CheckList(cnf, lines, key);
    }
    CheckSettings(cnf);
    // Unescape may only shorten a line, and a line with no '&' must come back unchanged.
    for (const std::string& line : lines.Items()) {
        const std::string plain = TTinyCnf::Unescape(line);
        Expect(plain.size() <= line.size(), "unescaping made a text longer");
        Expect(line.find('&') != std::string::npos || plain == line, "unescaping changed a text without entities");
    }
    return 0;
}
