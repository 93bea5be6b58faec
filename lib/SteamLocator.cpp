// Finding a Steam game's folder through Steam's own files.
#include "lib/SteamLocator.h"

#include <algorithm>

#include "lib/SteamFiles.h"
#include "lib/Tqmregistry.h"
#include "rtl/Exceptions.h"
#include "rtl/FileSystem.h"
#include "rtl/Shell.h"
#include "rtl/SmallFile.h"
#include "rtl/SysUtils.h"

namespace {

// Steam's files are small; anything larger is not one of them.
constexpr std::size_t kMaxSteamFile = 4u << 20;

// Where Steam writes its root: the per-user value first, then the machine's (32-bit view).
const char* const kRootValues[] = {
    "HKEY_CURRENT_USER\\Software\\Valve\\Steam\\SteamPath",
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Valve\\Steam\\InstallPath",
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Valve\\Steam\\InstallPath",
};

// Steam's usual places in a Linux home folder.
const char* const kLinuxHomeRoots[] = {"\\.steam\\steam", "\\.local\\share\\Steam"};

// A folder path as Steam writes it (UTF-8, either delimiter; a Linux path under Wine) in the
// system's form without a trailing delimiter; false when it is no absolute path the system can
// reach.
bool SystemFolder(std::string text, std::string& folder) {
    std::replace(text.begin(), text.end(), '/', '\\');
    const char drive = text.empty() ? '\0' : static_cast<char>(text[0] | 0x20);
    const bool dos = text.size() >= 3 && drive >= 'a' && drive <= 'z' && text[1] == ':' && text[2] == '\\';
    const bool unixPath = !text.empty() && text[0] == '\\' && (text.size() < 2 || text[1] != '\\');
    if (unixPath && !os::RunningUnderWine()) return false;
    if (!dos && !unixPath) return false;
    if (unixPath) text = "Z:" + text;
    std::string ansi;
    if (!os::Utf8ToAnsi(text, ansi)) return false;
    while (ansi.size() > 3 && ansi.back() == '\\' && ByteType(ansi, ansi.size()) == mbSingleByte) ansi.pop_back();
    folder = std::move(ansi);
    return true;
}

// A registry value, or nothing when it is missing or cannot be read.
bool ReadValue(const char* path, std::string& value) {
    std::string text;
    std::optional<Exception> error;  // a value of another type is no Steam root
    if (!ReadRegistryString(path, text, error) || text.empty()) return false;
    value = std::move(text);
    return true;
}

// Under Wine, the Linux home folder as Wine names it through Z: (WINEHOMEDIR is "\??\Z:\...").
bool LinuxHome(std::string& home) {
    if (!os::RunningUnderWine()) return false;
    std::string text;
    if (!os::ExpandEnvironmentText("%WINEHOMEDIR%", text)) return false;
    if (text.rfind("\\??\\", 0) == 0) text.erase(0, 4);
    if (text.size() < 3 || text[1] != ':' || text[2] != '\\') return false;
    home = std::move(text);
    return true;
}

bool SameFolder(const std::string& a, const std::string& b) { return FoldCompareText(a, b) == 0; }

void AddOnce(std::vector<std::string>& folders, const std::string& folder) {
    for (const std::string& known : folders) {
        if (SameFolder(known, folder)) return;
    }
    folders.push_back(folder);
}

// The libraries of one Steam root: the root itself, then what its libraryfolders.vdf lists.
void AddLibraries(const std::string& root, std::vector<std::string>& libraries) {
    AddOnce(libraries, root);
    std::string text;
    std::vector<std::string> listed;
    if (!ReadSmallFile(root + "\\steamapps\\libraryfolders.vdf", kMaxSteamFile, text)) return;
    if (!steam::LibraryFolders(text, listed)) return;
    for (const std::string& entry : listed) {
        std::string folder;
        if (SystemFolder(entry, folder)) AddOnce(libraries, folder);
    }
}

// The game's folder in one library, when its manifest is there and readable and the folder
// exists.
bool FindInLibrary(const std::string& library, const std::string& appId, std::string& folder) {
    const std::string steamapps = library + "\\steamapps\\";
    std::string text, installDir, name;
    if (!ReadSmallFile(steamapps + "appmanifest_" + appId + ".acf", kMaxSteamFile, text)) return false;
    if (!steam::ManifestInstallDir(text, appId, installDir)) return false;
    if (!os::Utf8ToAnsi(installDir, name)) return false;
    const std::string path = steamapps + "common\\" + name;
    if (!os::FsStat(path).directory) return false;
    folder = IncludeTrailingPathDelimiter(path);
    return true;
}

}  // namespace

std::vector<std::string> SteamRoots() {
    std::vector<std::string> roots;
    for (const char* value : kRootValues) {
        std::string text, folder;
        if (ReadValue(value, text) && SystemFolder(text, folder)) AddOnce(roots, folder);
    }
    std::string home;
    if (LinuxHome(home)) {
        while (home.size() > 3 && home.back() == '\\') home.pop_back();
        for (const char* place : kLinuxHomeRoots) AddOnce(roots, home + place);
    }
    return roots;
}

bool FindSteamAppFolder(const std::string& appId, std::string& folder) {
    std::string id;
    if (!steam::ParseAppId(appId, id)) return false;
    std::vector<std::string> libraries;
    for (const std::string& root : SteamRoots()) AddLibraries(root, libraries);
    for (const std::string& library : libraries) {
        if (FindInLibrary(library, id, folder)) return true;
    }
    return false;
}

bool FindSteamShortcutFolder(const std::string& shortcutPath, std::string& folder) {
    std::string text, url, appId;
    if (!ReadSmallFile(shortcutPath, kMaxSteamFile, text)) return false;
    if (!steam::InternetShortcutUrl(text, url) || !steam::AppIdOfSteamUrl(url, appId)) return false;
    return FindSteamAppFolder(appId, folder);
}
