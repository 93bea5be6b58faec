// The patch's own identity as the file's properties show it: file version, product name,
// company, description and icon. What the author leaves out stays as the stub has it.
#pragma once

#include <cstdint>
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

// Checks what the author gave; the errors name the option (`optionPrefix` and the option's
// name: "--file-version", or "FOLDER/identity.txt: file-version").
std::optional<PreparedIdentity> PrepareIdentity(const PatchIdentity& identity, Problems& problems,
                                                const std::string& optionPrefix = "--");

// Rewrites the version block and the icon group in the stub's tree. Throws PeFormatError when
// the stub's own version block or icon group is damaged.
void ApplyIdentity(const PreparedIdentity& identity, ResourceTree& tree, std::vector<std::string>& log);

// What the file's properties show of a tree, for inspect.
struct ShownIdentity {
    std::optional<std::string> fileVersion, productName, company, description;
    int iconImages = 0;  // images of the first icon group
};
ShownIdentity ReadIdentity(const ResourceTree& tree);

// The file of a patch folder that holds the identity the patch's properties show, one line per
// value ("file-version 2.0.1.0", "product-name", "company", "description", "icon FILE.ico"):
// extract writes it, build reads it.
constexpr char kIdentityFile[] = "identity.txt";
constexpr std::uint64_t kMaxIdentityFileBytes = 64u << 10;
// The identity of the file's text, the icon's path joined to `folder`; nothing, with an error
// naming the line, when it cannot be read as such.
std::optional<PatchIdentity> ParseIdentityFile(const std::string& utf8Text, const std::string& fileName,
                                               const std::string& folder, Problems& problems);
// The file's text for what a patch shows, with `iconFile` (below the folder) for its icon, if any.
std::string IdentityFileText(const ShownIdentity& shown, const std::string& iconFile);
// Adds to `identity` what the folder's identity file asks for that the stub's tree does not show
// already and the options have not set: building on the stub a patch was made from gives its
// identity back, byte for byte.
void AddFolderIdentity(const PreparedIdentity& folder, const ResourceTree& stub, PreparedIdentity& identity);

