// How build packs the payloads: the originals of --original checked against their editions, each
// payload read once and encoded (or stored), and the resources that carry them with the digest
// and encodings tables, whose digests come from the very bytes the patch gets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "commands/Encode.h"
#include "package/Changes.h"
#include "package/Editions.h"
#include "pe/ResourceTree.h"
#include "script/Problems.h"

namespace package {

// A payload file as the build found it.
struct PayloadFile {
    int number;
    std::string path;
    std::uint64_t size;
    std::string item;  // the %OutFiles item (code page 932)
};

// --original EDITION=DIR: an unpatched copy of a recorded edition.
struct OriginalFolder {
    std::string edition;  // the name as given (UTF-8)
    std::string folder;
};

struct PackSettings {
    bool store = false;    // every payload whole and raw, as before encodings
    bool restore = true;   // with originals: the way back to them (--no-restore leaves it out)
    int level = kDefaultLevel;
    std::vector<OriginalFolder> originals;
};

// A path of the editions (code page 932, backslashes) as a file below `folder`.
std::string GameFileBelow(const std::string& folder, const std::string& cp932Path);

// What the originals give the payloads: per payload number, the originals of the editions that
// record its file, in the editions' order; the changes table (a record per edition given, by
// rising edition); and per payload number the originals that its way back puts back.
struct OriginalSet {
    std::vector<std::pair<int, std::vector<Original>>> byPayload;
    std::vector<changes::EditionChanges> changes;
    std::vector<std::pair<int, std::vector<Original>>> wayBack;
    const std::vector<Original>* For(int number) const;
    const std::vector<Original>* WayBackFor(int number) const;
};

// Checks each --original folder against its edition: the edition is recorded, and the folder holds
// every file the edition records, with its size and digest. Reads each file once; those the
// patch replaces are indexed for their deltas. False, with an error naming the edition and the
// file, when one does not match. Then works out what the patch changes in each copy besides the
// files it replaces (the items whose file the copy lacks, and the folders they need that the copy
// lacks) and, with `restore`, which editions get the way back: not one that records a file the
// patch replaces differently from another edition while no other file tells the two apart (a
// patched folder of the one looks like one of the other), nor one whose copy holds a file the
// patch replaces that the edition does not record; each is a warning. The way back puts back the
// originals of those editions through the last item that names each file (what the patch leaves
// there).
bool CheckOriginals(const std::vector<OriginalFolder>& folders, const std::vector<edition::Edition>& editions,
                    const std::string& editionsFile, const std::vector<PayloadFile>& payloads, OriginalSet& out,
                    Problems& problems, std::vector<std::string>& log, bool restore = true);

// Adds the payloads' resources to the tree, with the digest table and, when a payload is not
// stored as it is, the encodings table, and the changes table when originals were given.
// `editionCount` editions are recorded; a payload is also compressed for the folders of editions
// without an original of its file, and carries the way back to the originals that `originals`
// gives for it.
void AddPayloads(ResourceTree& tree, const std::vector<PayloadFile>& payloads, const OriginalSet& originals,
                 std::size_t editionCount, const PackSettings& settings, std::vector<std::string>& log);

}  // namespace package
