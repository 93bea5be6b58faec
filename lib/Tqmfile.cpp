// Finding where a Windows program is installed by way of its Start-menu shortcut.
#include "lib/Tqmfile.h"

#include <cstring>

#include "lib/Tqmregistry.h"

struct TqmFile::Step {
    int csidl;
    const char* registryValue;
    std::uint32_t fromRegistry;
    std::uint32_t registryFailed;
    std::uint32_t missing;
};

bool TqmFile::GetSpecialFolder(int csidl, AnsiString& path) { return os::SpecialFolderPath(csidl, path); }

bool TqmFile::ExpandEnvironment(AnsiString& path) { return os::ExpandEnvironmentText(path, path); }

bool TqmFile::LoadPersistFile(const AnsiString& fileName, os::ShortcutTarget& link) {
    return os::ReadShellLink(fileName, link);
}

bool TqmFile::FindInPrograms(const Step& step, const AnsiString& linkPath, AnsiString& path, std::uint32_t& diagnostics,
                             std::optional<Exception>& error) {
    AnsiString folder;
    // A folder of no text is no folder: joined, it would send the search to the root of the
    // current drive.
    bool found = GetSpecialFolder(step.csidl, folder) && !folder.empty();
    if (!found) {
        diagnostics |= step.fromRegistry;
        found = ReadRegistryString(step.registryValue, folder, error);
        if (error) return false;
        ExpandEnvironment(folder);
        found = found && !folder.empty();
        if (!found) diagnostics |= step.registryFailed;
    }
    if (!found) return false;
    // The link path is relative to the folder even when it begins with a backslash.
    const bool rooted = !linkPath.empty() && linkPath.front() == '\\';
    const AnsiString name = rooted ? linkPath.substr(1) : linkPath;
    AnsiString candidate = IncludeTrailingPathDelimiter(folder) + name;
    if (!name.empty() && FileExists(candidate)) {
        path = std::move(candidate);
        return true;
    }
    diagnostics |= step.missing;
    return false;
}

bool TqmFile::FindProgramShortcut(AnsiString linkPath, AnsiString& foundPath, std::uint32_t& diagnostics,
                                  std::optional<Exception>& error) {
    static constexpr Step kUser{os::kCsidlPrograms, kUserProgramsValue, kUserFromRegistry, kUserRegistryFailed,
                                kUserMissing};
    static constexpr Step kCommon{os::kCsidlCommonPrograms, kCommonProgramsValue, kCommonFromRegistry,
                                  kCommonRegistryFailed, kCommonMissing};
    diagnostics = 0;
    AnsiString path;
    const bool found = FindInPrograms(kUser, linkPath, path, diagnostics, error) ||
                       (!error && FindInPrograms(kCommon, linkPath, path, diagnostics, error));
    if (!found) return false;
    foundPath = std::move(path);
    return true;
}

bool TqmFile::ResolveShortcut(const char* shortcutPath, char (&targetPath)[os::kMaxPath], os::FindData& findData) {
    os::ShortcutTarget link;
    if (!LoadPersistFile(shortcutPath, link)) return false;
    // The shell gives a target that fits the buffer with its terminator.
    std::memcpy(targetPath, link.path.c_str(), link.path.size() + 1);
    findData = link.findData;
    return true;
}
