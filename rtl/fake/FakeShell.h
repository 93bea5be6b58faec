// The in-memory shell of the native build: special folders, environment variables, shortcut
// files in the fake file system, whether the system is Wine, and faults on demand.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "rtl/Shell.h"

namespace fake {

class Shell {
public:
    static Shell& Get();

    // No folders, no variables, no faults, Windows rather than Wine.
    void Reset();

    // A special folder with a file-system path, one without (a virtual folder), or none at all
    // (the default).
    void SetFolder(int csidl, std::string path);
    void SetFolderWithoutPath(int csidl);
    void RemoveFolder(int csidl);
    // Every folder asked for, in order.
    const std::vector<int>& FolderRequests() const { return folderRequests_; }

    // Environment variables for %NAME% references; names compare without regard to case.
    void SetVariable(const std::string& name, std::string value);
    // The expansion fails as a whole.
    bool expandFails = false;

    // The bytes of a shell link to the target, for fake::FileSystem::AddFile; an empty target
    // makes a link without a file-system target. Any other file fails to load as a link.
    static std::string ShortcutFile(const std::string& target);

    // Whether the program runs under Wine.
    bool underWine = false;

    // Backend side.
    struct Folder {
        bool hasPath;
        std::string path;
    };
    const Folder* FindFolder(int csidl);
    std::string Expand(const std::string& text) const;
    static const std::string kShortcutMagic;

private:
    std::map<int, Folder> folders_;
    std::vector<std::pair<std::string, std::string>> variables_;
    std::vector<int> folderRequests_;
};

}  // namespace fake
