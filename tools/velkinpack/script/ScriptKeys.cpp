// Checking the key lines of a script.
#include "script/ScriptKeys.h"

#include <iterator>

#include "package/Format.h"

#include <algorithm>

#include "rtl/Ascii.h"
#include "rtl/SysUtils.h"

namespace {

// Lines starting with * are followed by one value line, and lines starting with % begin a list, as
// CheckUnknownKeys steps over them.
bool IsKeyLine(const std::string& line) { return !line.empty() && (line[0] == '*' || line[0] == '%'); }

// The whole line is compared, so a key followed by a space or TAB does not match. CheckUnknownKeys
// relies on this to spot such lines.
bool SameKey(const std::string& a, const std::string& b) { return AnsiCompareText(a, b) == 0; }

// No trail byte of code page 932 is a blank, so this cuts no character.
std::string WithoutTrailingBlanks(std::string text) {
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.pop_back();
    return text;
}

// Edits (insert, delete, replace, swap two neighbours) from one text to the other.
std::size_t Distance(const std::string& a, const std::string& b) {
    const std::size_t n = a.size(), m = b.size();
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
    for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}

// Index of the first line that is exactly the key, or -1.
int FindKey(const ScriptModel& script, const std::string& key) {
    for (std::size_t i = 0; i < script.lines.size(); ++i) {
        if (SameKey(script.lines[i], key)) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

const std::vector<std::string>& KnownScriptKeys() {
    // What the installer reads, and the key kept for the author's own record.
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> known(std::begin(format::kInstallerKeys), std::end(format::kInstallerKeys));
        known.push_back(format::kKeyVersion);
        return known;
    }();
    return keys;
}

std::string NearestKey(const std::string& key, const std::vector<std::string>& knownKeys) {
    // Far-off keys are no misspelling: at most two edits (one for a short name).
    const std::string folded = AsciiLowerText(key);
    std::string nearest;
    // `best` starts one above the edits allowed, and only a strictly smaller distance replaces it.
    // Ties therefore keep the earlier known key, and an empty result means none was close enough.
    // "*captoin" (8 bytes) may be 2 edits off; a 5-byte key only 1.
    std::size_t best = folded.size() >= 6 ? 3 : 2;
    for (const std::string& known : knownKeys) {
        const std::size_t gap =
            folded.size() > known.size() ? folded.size() - known.size() : known.size() - folded.size();
        if (gap >= best) continue;  // too far, and no table of a long line's size
        const std::size_t d = Distance(folded, AsciiLowerText(known));
        if (d < best) best = d, nearest = known;
    }
    return nearest;
}

void CheckUnknownKeys(const ScriptModel& script, const std::vector<std::string>& knownKeys, const std::string& at,
                      Problems& problems) {
    const std::vector<std::string>& lines = script.lines;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // The list end line is a marker, not a key.
        if (!IsKeyLine(line) || SameKey(line, format::kListEnd)) continue;
        const bool known =
            std::any_of(knownKeys.begin(), knownKeys.end(), [&](const std::string& k) { return SameKey(line, k); });
        if (!known) {
            const std::string where = at + "line " + std::to_string(i + 1) + ": ";
            const std::string trimmed = WithoutTrailingBlanks(line);
            const std::string nearest = NearestKey(trimmed, knownKeys);
            const std::string shown = ShowCp932(line);
            // A known key that equals the line without its trailing blanks has distance 0, which
            // means the line is that key with something after it.
            if (!nearest.empty() && SameKey(trimmed, nearest)) {
                problems.Warning(where + shown +
                                 " has a space or TAB after the key, so the installer does not read it as " + nearest +
                                 "; remove what follows the key");
            } else if (!nearest.empty()) {
                problems.Warning(where + shown + " is not a key the installer reads; did you mean " + nearest + "?");
            } else {
                problems.Warning(where + shown + " is not a key the installer reads, which ignores it");
            }
        }
        // The value or the list items are skipped so their text is never taken for keys. A list
        // stops before its end line, which the next pass skips. Without an end line, the rest of
        // the script is the list.
        if (line[0] == '*') {
            ++i;  // its value, whatever it holds
        } else {
            while (i + 1 < lines.size() && !SameKey(lines[i + 1], format::kListEnd)) ++i;  // its items
        }
    }
}

void CheckListEnd(const ScriptModel& script, const std::string& at, Problems& problems) {
    // With no list there is nothing to check. Otherwise the warning gives the 1-based line of the
    // list key.
    const int list = FindKey(script, format::kListOutFiles);
    if (list < 0) return;
    for (std::size_t i = static_cast<std::size_t>(list) + 1; i < script.lines.size(); ++i) {
        if (SameKey(script.lines[i], format::kListEnd)) return;
    }
    const std::string end = format::kListEnd;
    problems.Warning(at + format::kListOutFiles + " on line " + std::to_string(list + 1) + " has no " + end +
                     " line after it, so every line to the end of the script is a file to write; end the list with a " +
                     end + " line");
}
