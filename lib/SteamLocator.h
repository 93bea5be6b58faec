// Finding the folder of a game that Steam installed, by its app id: Steam's root from the
// registry (and, under Wine, from the usual places in the Linux home folder), its libraries
// from libraryfolders.vdf, the game's folder from its appmanifest_<id>.acf. Nothing found,
// nothing readable and anything malformed all mean "not found"; nothing is shown.
#pragma once

#include <string>
#include <vector>

// The game's folder, with one trailing delimiter, for an app id (see steam::ParseAppId); the
// folder must exist. `folder` is untouched when it is not found.
bool FindSteamAppFolder(const std::string& appId, std::string& folder);

// The game's folder when the file at `shortcutPath` is an Internet shortcut whose URL is
// steam://rungameid/<id>; false for any other file or URL, or when the lookup finds nothing.
bool FindSteamShortcutFolder(const std::string& shortcutPath, std::string& folder);

// Where the lookup looks for Steam, in order, as folders without a trailing delimiter.
std::vector<std::string> SteamRoots();
