// What building, inspecting and extracting a patch share.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "script/Problems.h"
#include "pe/ResourceTree.h"
#include "package/Digests.h"

namespace package {

// Joins with the separator the folder already uses (a Windows path keeps its backslashes).
std::string JoinPath(const std::string& folder, const std::string& relative);
// Folders' entries by their folded names (FoldItemName), each folder listed once: for many
// look-ups in one copy of the game.
class FolderListings {
public:
    // The entry of the system's `folder` that the installer's rule takes for `cp932Name`, or "".
    std::string Find(const std::string& folder, const std::string& cp932Name);

private:
    std::map<std::string, std::map<std::string, std::string>> byFolder_;
};
// The path of this system at which Windows would find `relative` (UTF-8, "/" between folders)
// below `folder`: where this system's names differ by letter case too, each name that is not
// there as given is the entry that the installer's rule (FoldItemName) takes for it, if any.
// With `listings`, the folders listed are kept there for the next look-up.
std::string SystemPathOf(const std::string& folder, const std::string& relative, FolderListings* listings = nullptr);
// "1,234 bytes"; "12 MiB".
std::string Bytes(std::uint64_t n);
std::string Mib(std::uint64_t n);

// A file that the caller has found to be small enough to hold in memory.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path);
// False, with an error, when the file is missing or larger than `limit`.
bool CheckSmallFile(const std::string& path, std::uint64_t limit, const std::string& what, const std::string& fix,
                    Problems& problems);
// Judges a picture as the installer loads it; returns true when it will load.
bool CheckPicture(const std::vector<std::uint8_t>& bytes, const std::string& label, Problems& problems, int& width,
                  int& height);

// Why a patch over the image limit is refused and what to do, after the figure.
std::string OverImageLimit();
// An error for an image over the limit, a warning for one that 32-bit Windows may not start.
void CheckImageSize(std::uint64_t imageBytes, Problems& problems);

// "TYPE NAME" of a resource, for messages.
std::string Describe(const ResourceEntry& e);
// The SHA-256 of the bytes, in hexadecimal.
std::string DigestOf(const DataRef& data);
// The XXH3-128 digest that the installer checks, of the bytes or of a whole file.
digest::Digest Xxh3Of(const DataRef& data);
digest::Digest Xxh3OfFile(const std::string& path, std::uint64_t& size);
// Both digests of the bytes, read once.
std::pair<std::string, digest::Digest> DigestsOf(const DataRef& data);
// The one entry of a package resource, with a warning when it is not stored as the packer does.
std::optional<ResourceEntry> FindPackageEntry(const ResourceTree& tree, const ResourceKey& type,
                                              const ResourceKey& name, const std::string& file, Problems& problems);

}  // namespace package
