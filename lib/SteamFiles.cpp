// Reading Steam's key-value texts and Internet shortcuts, taking any bytes.
#include "lib/SteamFiles.h"

#include <cstdint>

#include "rtl/Ascii.h"
#include "rtl/SysUtils.h"

namespace steam {

namespace {

// Only these six ASCII bytes count as space; any other byte, including bytes from 0x80 up, can be
// part of a bare token.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Cuts the text into tokens for the parser.
class Tokenizer {
public:
    // Condition is a skipped [...] mark; Fault is an unterminated quote or mark.
    enum class Kind { Text, Open, Close, Condition, End, Fault };

    explicit Tokenizer(const std::string& text) : text_(text) {}

    // Braces and quotes end a bare token, so a"b" gives Text "a" and then Text "b"; '[' starts a
    // condition only where a token starts.
    Kind Next(std::string& token) {
        SkipSpaceAndComments();
        if (at_ >= text_.size()) return Kind::End;
        const char c = text_[at_];
        if (c == '{') return ++at_, Kind::Open;
        if (c == '}') return ++at_, Kind::Close;
        if (c == '"') return Quoted(token);
        if (c == '[') return Condition();
        token.clear();
        while (at_ < text_.size() && !IsSpace(text_[at_]) && text_[at_] != '"' && text_[at_] != '{' &&
               text_[at_] != '}') {
            token += text_[at_++];
        }
        return Kind::Text;
    }

private:
    // A "//" counts only where a token would start and runs to the LF, which the next pass skips;
    // "a//b" stays one bare token.
    void SkipSpaceAndComments() {
        while (at_ < text_.size()) {
            if (IsSpace(text_[at_])) {
                ++at_;
            } else if (text_.compare(at_, 2, "//") == 0) {
                while (at_ < text_.size() && text_[at_] != '\n') ++at_;
            } else {
                return;
            }
        }
    }

    Kind Quoted(std::string& token) {
        token.clear();
        ++at_;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') return Kind::Text;
            // A backslash as the text's last byte is kept, then the loop ends with the quote
            // unterminated.
            if (c != '\\' || at_ >= text_.size()) {
                token += c;
                continue;
            }
            const char e = text_[at_++];
            switch (e) {
                case 'n': token += '\n'; break;
                case 't': token += '\t'; break;
                case '\\': token += '\\'; break;
                case '"': token += '"'; break;
                default: token += '\\', token += e; break;  // not an escape: both bytes stay
            }
        }
        return Kind::Fault;  // no closing quote
    }

    Kind Condition() {
        // Skips to the first ']' anywhere after, across lines, and drops what lies between.
        const std::size_t close = text_.find(']', at_);
        if (close == std::string::npos) return Kind::Fault;
        at_ = close + 1;
        return Kind::Condition;
    }

    // Held by reference, so the text must outlive the tokenizer.
    const std::string& text_;
    std::size_t at_ = 0;
};

// Entries up to the closing brace (or the end at depth 0); false on a fault.
bool ParseEntries(Tokenizer& tokens, int depth, std::vector<KeyValue>& entries) {
    std::string token;
    for (;;) {
        Tokenizer::Kind kind = tokens.Next(token);
        if (kind == Tokenizer::Kind::Condition) continue;
        // End is accepted only at depth 0 and Close only inside a block, so a stray or missing "}"
        // fails.
        if (kind == Tokenizer::Kind::End) return depth == 0;
        if (kind == Tokenizer::Kind::Close) return depth > 0;
        if (kind != Tokenizer::Kind::Text) return false;
        KeyValue entry;
        entry.key = std::move(token);
        // Conditions between key and value are skipped; a key followed by End, Close or Fault
        // fails.
        kind = tokens.Next(token);
        while (kind == Tokenizer::Kind::Condition) kind = tokens.Next(token);
        if (kind == Tokenizer::Kind::Text) {
            entry.value = std::move(token);
        } else if (kind == Tokenizer::Kind::Open) {
            // Root entries are at depth 0, so blocks nest at most 31 levels; opening one at depth
            // 31 fails.
            if (depth + 1 >= kMaxDepth) return false;
            entry.block = true;
            if (!ParseEntries(tokens, depth + 1, entry.children)) return false;
        } else {
            return false;
        }
        entries.push_back(std::move(entry));
    }
}

// The first block entry of that name, letter case ignored; null when there is none.
const KeyValue* FindBlock(const std::vector<KeyValue>& entries, const char* name) {
    for (const KeyValue& e : entries) {
        if (e.block && SameTextAscii(e.key, name)) return &e;
    }
    return nullptr;
}

// The first text entry of that name, letter case ignored; null when there is none.
const std::string* FindText(const std::vector<KeyValue>& entries, const char* name) {
    for (const KeyValue& e : entries) {
        if (!e.block && SameTextAscii(e.key, name)) return &e.value;
    }
    return nullptr;
}

bool AllDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

bool ParseKeyValues(const std::string& text, std::vector<KeyValue>& entries) {
    Tokenizer tokens(text);
    // Parsing into a local vector leaves the caller's entries untouched on failure.
    std::vector<KeyValue> parsed;
    if (!ParseEntries(tokens, 0, parsed)) return false;
    entries = std::move(parsed);
    return true;
}

bool ParseAppId(const std::string& text, std::string& appId) {
    // At most 10 digits keeps the value below 10^10, well inside 64 bits, so the loop cannot
    // overflow before the range check.
    if (!AllDigits(text) || text.size() > 10) return false;
    std::uint64_t value = 0;
    for (char c : text) value = value * 10 + static_cast<unsigned>(c - '0');
    // to_string drops leading zeros, so "00730" gives "730".
    if (value == 0 || value > 0xFFFFFFFFull) return false;
    appId = std::to_string(value);
    return true;
}

bool InternetShortcutUrl(const std::string& fileText, std::string& url) {
    std::string text = fileText;
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    bool inSection = false;
    std::size_t at = 0;
    // The <= lets a last line without LF be read: once at reaches the size, find fails and the
    // rest is read as a line.
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = Trim(text.substr(at, end - at));
        at = end + 1;
        // Any other header ends the section; for "[" alone, the back check fails before substr
        // runs.
        if (!line.empty() && line.front() == '[') {
            inSection = line.back() == ']' && SameTextAscii(Trim(line.substr(1, line.size() - 2)),
                                                                 "InternetShortcut");
            continue;
        }
        const std::size_t equals = line.find('=');
        // The first URL key in a matching section wins, even with an empty value.
        if (!inSection || equals == std::string::npos) continue;
        if (!SameTextAscii(Trim(line.substr(0, equals)), "URL")) continue;
        url = Trim(line.substr(equals + 1));
        return true;
    }
    return false;
}

bool AppIdOfSteamUrl(const std::string& url, std::string& appId) {
    static const char kPrefix[] = "steam://rungameid/";
    constexpr std::size_t kPrefixSize = sizeof kPrefix - 1;
    if (url.size() <= kPrefixSize || !SameTextAscii(url.substr(0, kPrefixSize), kPrefix)) return false;
    return ParseAppId(url.substr(kPrefixSize), appId);
}

bool LibraryFolders(const std::string& vdfText, std::vector<std::string>& folders) {
    std::vector<KeyValue> entries;
    if (!ParseKeyValues(vdfText, entries)) return false;
    const KeyValue* root = FindBlock(entries, "libraryfolders");
    if (!root) return false;
    std::vector<std::string> found;
    for (const KeyValue& e : root->children) {
        if (!AllDigits(e.key)) continue;  // TimeNextStatsReport, ContentStatsID and the like
        // A block gives its "path" text child, a text entry its value; blocks without a path and
        // empty paths are skipped.
        const std::string* path = e.block ? FindText(e.children, "path") : &e.value;
        if (path && !path->empty()) found.push_back(*path);
    }
    folders = std::move(found);
    return true;
}

bool ManifestInstallDir(const std::string& acfText, const std::string& appId, std::string& installDir) {
    std::vector<KeyValue> entries;
    if (!ParseKeyValues(acfText, entries)) return false;
    const KeyValue* state = FindBlock(entries, "AppState");
    if (!state) return false;
    // A manifest without an appid entry is taken for any app; one with an id must match after
    // canonical form, so "0440" matches "440".
    const std::string* id = FindText(state->children, "appid");
    std::string canonical;
    if (id && (!ParseAppId(*id, canonical) || canonical != appId)) return false;
    const std::string* dir = FindText(state->children, "installdir");
    if (!dir || dir->empty() || *dir == "." || *dir == "..") return false;
    for (char c : *dir) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || c == '\\' || c == '/' || c == ':') return false;
    }
    installDir = *dir;
    return true;
}

}  // namespace steam
