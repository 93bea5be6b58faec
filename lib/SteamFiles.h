// Reading the text files by which Steam tells where it put a game: Internet shortcuts (.url),
// the list of its libraries (libraryfolders.vdf) and a game's manifest (appmanifest_<id>.acf).
// The files come from outside: every reader takes any bytes, and what it cannot read is a false
// result with its outputs left as they were.
#pragma once

#include <string>
#include <vector>

namespace steam {

// One entry of Steam's key-value text: a key with either a text value or a block of entries.
struct KeyValue {
    std::string key;
    std::string value;
    bool block = false;
    std::vector<KeyValue> children;
};

// Blocks nested deeper than this make the text unreadable.
constexpr int kMaxDepth = 32;

// Parses Steam's key-value text: keys and values quoted (with the escapes \\ \" \n \t) or bare,
// blocks in braces, // comments, [$CONDITION] marks after an entry (ignored). False on any
// structural fault: an unterminated text, a key without a value, an unbalanced brace, too deep.
bool ParseKeyValues(const std::string& text, std::vector<KeyValue>& entries);

// A Steam app id given as text: 1 to 10 decimal digits, a value from 1 to 4294967295. Gives it
// in plain decimal (no leading zeros).
bool ParseAppId(const std::string& text, std::string& appId);

// The URL of an Internet shortcut file: the URL key of its [InternetShortcut] section (section
// and key in any letter case, the value trimmed).
bool InternetShortcutUrl(const std::string& fileText, std::string& url);

// The app id of a URL steam://rungameid/<id> (scheme and command in any letter case).
bool AppIdOfSteamUrl(const std::string& url, std::string& appId);

// The library folders that a libraryfolders.vdf lists, in its order and as written: numbered
// entries whose value is the path (the older format) or numbered blocks with a "path" entry
// (the newer one). False when the text is unreadable or has no libraryfolders block.
bool LibraryFolders(const std::string& vdfText, std::vector<std::string>& folders);

// The folder name below steamapps\common that an app manifest gives for the app: the
// "installdir" of its AppState block. False when the text is unreadable, names another app,
// or the name is no plain folder name (empty, ".", "..", or holding a path delimiter, a colon
// or a control character).
bool ManifestInstallDir(const std::string& acfText, const std::string& appId, std::string& installDir);

}  // namespace steam
