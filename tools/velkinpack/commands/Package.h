// The patch package inside an installer: building it, looking into it, taking it out again.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/Identity.h"
#include "commands/PackPayloads.h"
#include "pe/PeImage.h"
#include "script/Problems.h"
#include "pe/ResourceTree.h"
#include "script/Script.h"
#include "package/Changes.h"
#include "package/Digests.h"
#include "package/Editions.h"
#include "package/Encodings.h"
#include "package/Format.h"
#include "package/PatchRun.h"

namespace package {

// Names and types as the installer looks them up (package/Format.h).
ResourceKey BackgroundType();
ResourceKey BackgroundName();
ResourceKey ScriptType();
ResourceKey ScriptName();
ResourceKey PayloadType();
ResourceKey PayloadName(int number);
ResourceKey DigestsType();
ResourceKey DigestsName();
ResourceKey EditionsType();
ResourceKey EditionsName();
ResourceKey EncodingsType();
ResourceKey EncodingsName();
ResourceKey ChangesType();
ResourceKey ChangesName();
// The language every package resource is stored under.
ResourceKey PackageLanguage();
// The number of a payload's name (the contract's prefix and digits); `canonical` tells whether
// the installer's "%d" would spell it that way (no leading zeros, within 32 bits).
std::optional<long long> PayloadNumber(const ResourceKey& name, bool* canonical = nullptr);
bool IsPackageResource(const ResourceEntry& entry);
// Whether the tree holds any resource of a patch package.
bool HasPackage(const ResourceTree& tree);

// The mark that every installer stub carries (package/Format.h).
struct StubMark {
    enum State { kAbsent, kDamaged, kPresent } state = kAbsent;
    std::uint32_t contract = 0;  // the version of the contract the stub's installer reads
};
StubMark ReadStubMark(const ResourceTree& tree);
// What a program is, for messages about a file that is no stub: "a Windows program (PE32,
// i686; its properties say "Hoshizora", version 1.0.0.0)".
std::string DescribeProgram(const PeImage& image, const ResourceTree& tree);
// Why the program cannot be a stub for this packer, naming what it is; empty for a stub of
// this packer's contract (a patch it built included).
std::string StubRefusal(const PeImage& image, const ResourceTree& tree);

// The file name of the default stub, looked for beside the packer.
constexpr const char* kStubFileName = "velkinPatch-stub.exe";

struct BuildOptions {
    std::string source;  // the SRC folder
    std::string output;
    std::string stub;                           // empty: kStubFileName beside the packer
    std::string script;                         // empty: SRC/script.txt
    std::string background;                     // empty: SRC/background.bmp
    std::map<long long, std::string> payloads;  // item number -> file, instead of SRC/<item>
    ScriptEncoding encoding = ScriptEncoding::kAuto;
    std::string depfile;  // a make rule listing what the output was built from
    PatchIdentity identity;
    bool allowOtherPatchType = false;  // a *PatchType other than 0 and 1 is meant
    PackSettings pack;                 // how the payloads are stored: --store, --level, --original
};

// Builds the patch; writes the output only when no error was found. `log` receives the
// summary lines for the author.
bool BuildPatch(const BuildOptions& options, Problems& problems, std::vector<std::string>& log);

struct PayloadView {
    long long number = 0;
    std::string resourceName;            // as stored
    std::optional<std::string> item;     // the %OutFiles item (code page 932), if any
    std::optional<ItemPath> path;        // where the installer writes it, if it may
    std::optional<ResourceEntry> entry;  // nothing: missing from the package
    std::string sha256;
    std::string xxh3;  // the digest the installer checks, when asked for digests
    std::optional<encoding::Payload> encoding;  // its record in the encodings table; none: stored
};

struct PackageView {
    std::string file;
    bool readable = false;  // the PE file and its resource tree could be read
    bool patch = false;     // readable, and a stub of ours or a package (an older packer's patch)
    StubMark mark;
    std::shared_ptr<const ByteSource> source;
    PeImage image;
    ResourceTree tree;
    bool signature = false;
    std::uint32_t computedChecksum = 0;
    std::optional<ResourceEntry> script, picture;
    std::string scriptText;
    std::optional<ScriptModel> model;
    int pictureWidth = 0, pictureHeight = 0;
    bool pictureValid = false;
    std::vector<PayloadView> payloads;  // by number: the items' payloads, then any others
    // The digest table: absent (an older packer's patch: the installer checks nothing), or its
    // records; a table that cannot be read is an error.
    bool digestTable = false;
    std::vector<digest::PayloadRecord> digestRecords;
    // The editions of the game the patch accepts; none when it accepts any folder.
    std::vector<edition::Edition> editions;
    // Per edition, its files' places in `files` by folded name (the first of each name).
    std::vector<std::map<std::string, std::size_t>> editionFiles;
    bool editionsUnreadable = false;
    // The encodings table: absent (every payload is stored as it is), or the level it was made at.
    bool encodingsTable = false;
    std::uint32_t encodingLevel = 0;
    // The changes table (a patch built with the editions' originals): per edition what the patch
    // adds and creates, and whether it carries the way back; an unreadable table is an error.
    bool changesTable = false;
    std::vector<changes::EditionChanges> changes;
    Problems problems;
};

// The package's resources as a patch file holds them, for the installer's own checks (PatchRun),
// read when first asked for. Of the payloads only the one asked for last stays in memory: the
// checks use a payload's bytes before they ask for the next.
class PatchFileResources : public PackageResources {
public:
    explicit PatchFileResources(const ResourceTree& tree) : sorted_(tree.Sorted()) {}
    bool Find(const std::string& name, const std::string& type, const unsigned char*& data,
              std::size_t& size) const override;

private:
    std::vector<const ResourceEntry*> sorted_;  // the tree's entries in its order, searched by halves
    mutable std::map<std::string, std::vector<std::uint8_t>> read_;  // by type and name
    mutable std::string payloadKey_;
    mutable std::vector<std::uint8_t> payload_;
};

// Reads the package of a built patch and judges it as the installer would use it.
PackageView InspectPatch(const std::string& path, bool digests);

// Writes the package back as a folder that BuildPatch takes again. Refuses a folder that is
// not empty unless `force`. Returns false when nothing could be extracted. A delta is decoded
// against the original of its edition in `originals`; without one, its file is named as not
// written, with the originals that would write it.
bool ExtractPatch(const std::string& path, const std::string& directory, bool force, Problems& problems,
                  std::vector<std::string>& log, const std::vector<OriginalFolder>& originals = {});

// The encodings table of a package read into the view: each record checked against its payload's
// resource and the editions. Inspect calls it.
void ReadEncodings(PackageView& view);
// The file a payload writes, decoded from its resource into `out` (a variant that needs no
// original, else a delta whose edition's original `originals` gives); the decoded size and digest
// are checked. False, with `why` saying what it needs or what is damaged, when it cannot.
bool DecodePayload(const PackageView& view, const PayloadView& payload, const std::vector<OriginalFolder>& originals,
                   ByteSink& out, std::string& why);

}  // namespace package
