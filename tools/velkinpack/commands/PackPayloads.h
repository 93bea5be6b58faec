// How build packs the payloads: the originals of --original checked against their editions, each
// payload read once and encoded (or stored), and the resources that carry them with the digest
// and encodings tables, whose digests come from the very bytes the patch gets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "commands/Encode.h"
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
    bool store = false;  // every payload whole and raw, as before encodings
    int level = kDefaultLevel;
    std::vector<OriginalFolder> originals;
};

// A path of the editions (code page 932, backslashes) as a file below `folder`.
std::string GameFileBelow(const std::string& folder, const std::string& cp932Path);

// What the originals give the payloads: per payload number, the originals of the editions that
// record its file, in the editions' order.
struct OriginalSet {
    std::vector<std::pair<int, std::vector<Original>>> byPayload;
    const std::vector<Original>* For(int number) const;
};

// Checks each --original folder against its edition: the edition is recorded, and the folder holds
// every file the edition records, with its size and digest. Reads each file once; those the
// patch replaces are indexed for their deltas. False, with an error naming the edition and the
// file, when one does not match.
bool CheckOriginals(const std::vector<OriginalFolder>& folders, const std::vector<edition::Edition>& editions,
                    const std::string& editionsFile, const std::vector<PayloadFile>& payloads, OriginalSet& out,
                    Problems& problems, std::vector<std::string>& log);

// Adds the payloads' resources to the tree, with the digest table and, when a payload is not
// stored as it is, the encodings table. `editionCount` editions are recorded; a payload is also
// compressed for the folders of editions without an original of its file.
void AddPayloads(ResourceTree& tree, const std::vector<PayloadFile>& payloads, const OriginalSet& originals,
                 std::size_t editionCount, const PackSettings& settings, std::vector<std::string>& log);

}  // namespace package
