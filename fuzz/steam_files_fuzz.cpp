// libFuzzer target for the readers of Steam's files: key-value text (libraryfolders.vdf,
// appmanifest_<id>.acf) and Internet shortcuts (.url). The input is an app id up to a NUL byte,
// then the text, handed to every reader.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "lib/SteamFiles.h"

namespace {

// Preset into each output before a call; finding it afterwards shows that a refusing call left the
// output alone.
const std::string kUntouched = "\x01untouched";

// Escapes only backslash and quote; tabs and newlines go in raw, and the tokenizer's quoted form
// keeps such bytes as they are.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The entries written back in quoted form, one per line.
std::string Written(const std::vector<steam::KeyValue>& entries) {
    std::string out;
    for (const steam::KeyValue& e : entries) {
        out += Quoted(e.key);
        out += e.block ? "\n{\n" + Written(e.children) + "}\n" : "\t" + Quoted(e.value) + "\n";
    }
    return out;
}

// Compares two entry trees field by field and in order, recursing into children.
bool Same(const std::vector<steam::KeyValue>& a, const std::vector<steam::KeyValue>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].key != b[i].key || a[i].block != b[i].block || a[i].value != b[i].value) return false;
        if (!Same(a[i].children, b[i].children)) return false;
    }
    return true;
}

// Counts nested block levels: text entries alone give 0, one block gives 1, and a block inside a
// block gives 2.
int Depth(const std::vector<steam::KeyValue>& entries) {
    int depth = 0;
    for (const steam::KeyValue& e : entries) {
        if (e.block) depth = std::max(depth, 1 + Depth(e.children));
    }
    return depth;
}

// A canonical app id: 1 to 10 digits without a leading zero.
bool Canonical(const std::string& appId) {
    // After the string form, ParseAppId must return it unchanged, which also rules out ten-digit
    // values above 4294967295.
    if (appId.empty() || appId.size() > 10 || appId[0] == '0') return false;
    for (char c : appId) {
        if (c < '0' || c > '9') return false;
    }
    std::string again;
    return steam::ParseAppId(appId, again) && again == appId;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const std::string idText = input.Field('\0');
    const std::string text = input.Rest();

    std::vector<steam::KeyValue> entries;
    const bool parsed = steam::ParseKeyValues(text, entries);
    if (parsed) {
        // The parser refuses to open a block at kMaxDepth, so at most 31 levels can come back.
        Expect(Depth(entries) < steam::kMaxDepth, "a block deeper than the limit was read");
        std::vector<steam::KeyValue> again;
        // Written quotes every key and value, so parsing it again must give the same tree.
        Expect(steam::ParseKeyValues(Written(entries), again), "entries written back do not parse");
        Expect(Same(entries, again), "entries written back parse to other entries");
    } else {
        // entries started empty and the parser fills a local vector, so a failed parse must leave
        // it empty.
        Expect(entries.empty(), "a failed parse gave entries");
    }

    std::vector<std::string> folders = {kUntouched};
    const bool listed = steam::LibraryFolders(text, folders);
    Expect(listed || (folders.size() == 1 && folders[0] == kUntouched), "a failed library list changed its output");
    // LibraryFolders runs ParseKeyValues first, so it can only succeed on text that parses.
    Expect(!listed || parsed, "a library list was read from text that does not parse");
    for (const std::string& folder : folders) Expect(!folder.empty(), "an empty library folder");

    std::string appId = kUntouched;
    const bool idRead = steam::ParseAppId(idText, appId);
    Expect(idRead ? Canonical(appId) : appId == kUntouched, "an app id is not canonical, or a refused one was set");

    std::string installDir = kUntouched;
    // A refused id is still passed as written, so the manifest's own id check meets ids that are
    // not canonical.
    if (steam::ManifestInstallDir(text, idRead ? appId : idText, installDir)) {
        Expect(parsed, "a manifest was read from text that does not parse");
        Expect(!installDir.empty() && installDir != "." && installDir != "..", "an install folder that is no name");
        for (char c : installDir) {
            const auto b = static_cast<unsigned char>(c);
            Expect(b >= 0x20 && b != 0x7F && c != '\\' && c != '/' && c != ':', "an install folder that leaves");
        }
    } else {
        Expect(installDir == kUntouched, "a refused manifest changed its output");
    }

    std::string url = kUntouched;
    if (steam::InternetShortcutUrl(text, url)) {
        // The shortcut reader splits lines at LF, so the URL cannot hold one.
        Expect(url.find('\n') == std::string::npos, "a URL runs over its line");
        std::string urlAppId = kUntouched;
        if (steam::AppIdOfSteamUrl(url, urlAppId)) Expect(Canonical(urlAppId), "a URL's app id is not canonical");
        else Expect(urlAppId == kUntouched, "a refused URL changed its app id");
    } else {
        Expect(url == kUntouched, "a file without a URL changed its output");
    }
    return 0;
}
