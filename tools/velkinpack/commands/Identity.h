// The patch's own identity as the file's properties show it: file version, product name,
// company, description and icon. What the author leaves out stays as the stub has it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pe/Icon.h"
#include "script/Problems.h"
#include "pe/ResourceTree.h"
#include "pe/VersionInfo.h"

struct PatchIdentity {
    std::optional<std::string> fileVersion;                        // "1.2.0.0", as given
    std::optional<std::string> productName, company, description;  // UTF-8
    std::string icon;                                              // an .ico file; empty: the stub's icon
};

struct PreparedIdentity {
    std::optional<FileVersion> version;
    std::optional<std::string> productName, company, description;
    std::optional<std::vector<IconImage>> icon;
    bool Empty() const { return !version && !productName && !company && !description && !icon; }
};

// Checks what the author gave; the errors name the option.
std::optional<PreparedIdentity> PrepareIdentity(const PatchIdentity& identity, Problems& problems);

// Rewrites the version block and the icon group in the stub's tree. Throws PeFormatError when
// the stub's own version block or icon group is damaged.
void ApplyIdentity(const PreparedIdentity& identity, ResourceTree& tree, std::vector<std::string>& log);

// What the file's properties show of a tree, for inspect.
struct ShownIdentity {
    std::optional<std::string> fileVersion, productName, company, description;
    int iconImages = 0;  // images of the first icon group
};
ShownIdentity ReadIdentity(const ResourceTree& tree);
