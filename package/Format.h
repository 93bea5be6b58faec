/* The patch package as the installer reads it and the packer writes it: resource names and
   types, the payload naming rule, the script's keys and what their absence means, the window
   the picture is made for, and the limits. The one place that spells any of them; the
   installer, the packer, the fuzz targets, the benchmarks and the resource scripts of the
   test packages all include it.

   The first part is plain preprocessor text, so that a resource script (bare names) and C code
   can use it too; the rest is for C++. */
#ifndef VP_PACKAGE_FORMAT_H
#define VP_PACKAGE_FORMAT_H

/* Resource names and types, as bare words for resource scripts. Names and types are texts,
   looked up in the installer's own module under the neutral language. */
#define VP_BACKGROUND_NAME RESOURCE_BACKGROUND
#define VP_BACKGROUND_TYPE BMP
#define VP_SCRIPT_NAME RESOURCE_SCRIPT
#define VP_SCRIPT_TYPE TEXT
#define VP_PAYLOAD_TYPE BIN
/* Payload number i is named this prefix followed by i in decimal, without leading zeros. */
#define VP_PAYLOAD_PREFIX RESOURCE_FILE
#define VP_PAYLOAD_NAME(number) VP_PASTE_(VP_PAYLOAD_PREFIX, number)
/* The size and digest of every payload, which the installer checks before it writes anything. */
#define VP_DIGESTS_NAME RESOURCE_DIGESTS
#define VP_DIGESTS_TYPE DIGESTS
/* The editions of the game the patch accepts, when the author named any. */
#define VP_EDITIONS_NAME RESOURCE_EDITIONS
#define VP_EDITIONS_TYPE EDITIONS
/* The mark that every installer stub carries among its own resources (neutral language), by
   which the packer tells its stub from any other program: the magic "VPSM", then the version
   of this contract that the stub's installer reads (4 bytes, little-endian). The version
   changes whenever the package changes in a way that an older installer would misread. */
#define VP_STUB_MARK_NAME VELKINPATCH_STUB
#define VP_STUB_MARK_TYPE STUBMARK
#define VP_CONTRACT_VERSION 1
#define VP_STUB_MARK_DATA { "VPSM", VP_PASTE_(VP_CONTRACT_VERSION, L) }
/* How each payload is encoded, when any is stored otherwise than whole and raw. */
#define VP_ENCODINGS_NAME RESOURCE_ENCODINGS
#define VP_ENCODINGS_TYPE ENCODINGS
/* What the patch changes in each edition's folder besides the files it replaces, when it was
   built with the editions' originals: the files it adds, the folders it creates, the way back. */
#define VP_CHANGES_NAME RESOURCE_CHANGES
#define VP_CHANGES_TYPE CHANGES
/* The installer's icon group: the window shows it, and the packer puts an author's icon in its
   place. */
#define VP_ICON_NAME MAINICON

#define VP_PASTE_(a, b) VP_PASTE2_(a, b)
#define VP_PASTE2_(a, b) a##b
#define VP_TEXT(word) VP_TEXT_(word)
#define VP_TEXT_(word) #word

#if defined(__cplusplus) && !defined(RC_INVOKED)

#include <cstdint>
#include <string>

namespace format {

constexpr char kBackgroundName[] = VP_TEXT(VP_BACKGROUND_NAME);
constexpr char kBackgroundType[] = VP_TEXT(VP_BACKGROUND_TYPE);
constexpr char kScriptName[] = VP_TEXT(VP_SCRIPT_NAME);
constexpr char kScriptType[] = VP_TEXT(VP_SCRIPT_TYPE);
constexpr char kPayloadType[] = VP_TEXT(VP_PAYLOAD_TYPE);
constexpr char kPayloadPrefix[] = VP_TEXT(VP_PAYLOAD_PREFIX);
constexpr char kDigestsName[] = VP_TEXT(VP_DIGESTS_NAME);
constexpr char kDigestsType[] = VP_TEXT(VP_DIGESTS_TYPE);
// The digest table: the magic "VPDG", its version, the number of records (each little-endian,
// 4 bytes), then per payload, by rising number: the number (4 bytes), the size (8 bytes) and the
// XXH3-128 digest of its bytes (16 bytes, the canonical big-endian form). A table of another
// size, magic or version, or out of order, is damage: the installer never takes it for no check.
constexpr char kDigestsMagic[] = "VPDG";
constexpr std::uint32_t kDigestsVersion = 1;
constexpr std::size_t kDigestsHeaderBytes = 12;
constexpr std::size_t kDigestRecordBytes = 28;
constexpr char kEditionsName[] = VP_TEXT(VP_EDITIONS_NAME);
constexpr char kEditionsType[] = VP_TEXT(VP_EDITIONS_TYPE);
// The editions table: the magic "VPED", its version and the number of editions (4 bytes each,
// little-endian); per edition its name (2 bytes of length, then code page 932 bytes) and the
// number of its files (4 bytes); per file its path below the game's folder (2 bytes of length,
// code page 932, backslashes between folders), its size (8 bytes) and the XXH3-128 digest of
// its bytes (16 bytes). A table that does not end exactly after its last file is damage.
// A file of size kAbsentFileSize (digest all zero) is one that the edition lacks and the patch
// adds: the folder must not hold it, unless it holds its payload (a run that stopped half-way).
constexpr char kEditionsMagic[] = "VPED";
constexpr std::uint32_t kEditionsVersion = 1;
constexpr std::uint64_t kAbsentFileSize = ~std::uint64_t{0};
// The file the packer keeps the editions in, in the patch folder beside the script, and the
// bytes beyond which a file is not taken for one.
constexpr char kEditionsFile[] = "editions.txt";
constexpr std::uint64_t kMaxEditionsFileBytes = 1ull << 20;
constexpr char kStubMarkName[] = VP_TEXT(VP_STUB_MARK_NAME);
constexpr char kStubMarkType[] = VP_TEXT(VP_STUB_MARK_TYPE);
constexpr char kStubMarkMagic[] = "VPSM";
constexpr std::uint32_t kContractVersion = VP_CONTRACT_VERSION;
constexpr std::size_t kStubMarkBytes = 8;
constexpr char kEncodingsName[] = VP_TEXT(VP_ENCODINGS_NAME);
constexpr char kEncodingsType[] = VP_TEXT(VP_ENCODINGS_TYPE);
// The encodings table (all numbers little-endian): the magic "VPEN", its version, the zstd level
// the packer encoded at (for the author's record: a build at that level makes the same bytes) and
// the number of payload records (4 bytes each); per payload, by rising number: the number (4),
// the decoded file's size (8) and XXH3-128 digest (16), and the number of its variants (4); per
// variant: its kind (4), the edition (4: an index into the editions table, or kNoEdition), the
// reference's size (8) and digest (16), the result's size (8) and digest (16), where its stored
// bytes lie in the payload's resource (offset 8, size 8) and the number of its frames (4); per
// frame: its stored size (4), its decoded size (4), and the range of the reference it takes as
// its prefix (offset 8, size 4). One resource holds all variants of a payload, back to back from
// offset 0 in table order, so the digest table covers every stored byte. A payload without a
// record is stored; a package without the table is a package of stored payloads.
//
// A variant's result is the payload's decoded file, except for a way back, whose reference is
// the decoded file and whose result is the edition's original. A stored variant has no frames.
// The frames' stored sizes add up to the variant's, their decoded sizes to the result's, and each
// decodes alone: a zstd frame with the frame's reference range (none for kEncodingZstd) as its
// prefix. A delta serves every edition whose recorded file has the reference's size and digest
// (editions with the same original share one); `edition` names the first. A table that breaks
// any of this, or does not end after its last frame, is damage.
constexpr char kEncodingsMagic[] = "VPEN";
constexpr std::uint32_t kEncodingsVersion = 1;
constexpr std::size_t kEncodingsHeaderBytes = 16;
constexpr std::size_t kEncodingRecordBytes = 32;
constexpr std::size_t kEncodingVariantBytes = 76;
constexpr std::size_t kEncodingFrameBytes = 20;
// Variant kinds: the bytes as they are; zstd frames alone; zstd frames against a range of an
// edition's original; zstd frames from the patched file back to an edition's original.
constexpr std::uint32_t kEncodingStored = 0;
constexpr std::uint32_t kEncodingZstd = 1;
constexpr std::uint32_t kEncodingDelta = 2;
constexpr std::uint32_t kEncodingRestore = 3;
constexpr std::uint32_t kNoEdition = 0xFFFFFFFF;
// The installer decodes one frame at a time into a buffer of its decoded size, with one range of
// the reference mapped: these bound its memory (private and mapped) whatever the file's size.
// 8 MiB frames keep the buffer well within 16 MiB of private memory (4 MiB frames made the bench's
// delta 2 % larger); 32 MiB of the original leave room for the packer to widen a frame's range
// over edits that shift what follows (its margins of 1 MiB sufficed on the bench).
constexpr std::uint32_t kMaxFrameBytes = 8u << 20;
constexpr std::uint32_t kMaxReferenceBytes = 32u << 20;
constexpr char kChangesName[] = VP_TEXT(VP_CHANGES_NAME);
constexpr char kChangesType[] = VP_TEXT(VP_CHANGES_TYPE);
// The changes table (all numbers little-endian): the magic "VPCH", its version and the number of
// records (4 bytes each); per record, by rising edition: the edition (4: an index into the editions
// table), its flags (4: kChangesWayBack when the patch carries the way back to that edition's
// original), the number of items the patch adds to the edition's folder (4) and their numbers (4
// each, rising), and the number of folders the patch creates there (4) and each folder's path below
// the game's folder (2 bytes of length, then code page 932 with backslashes between folders),
// parents before their children. The way back puts back, for every file the patch replaces, the
// edition's original (a way-back variant of the encodings table whose result is the file the
// edition records), removes the added files and then the folders the patch created, once empty.
// A table that breaks any of this, or does not end after its last record, is damage.
constexpr char kChangesMagic[] = "VPCH";
constexpr std::uint32_t kChangesVersion = 1;
constexpr std::uint32_t kChangesWayBack = 1;
constexpr char kIconName[] = VP_TEXT(VP_ICON_NAME);
// The language the package's resources are stored under: neutral.
constexpr int kPackageLanguage = 0;

// The resource of payload `number`: "RESOURCE_FILE" followed by the number as "%d" writes it.
inline std::string PayloadResourceName(int number) { return kPayloadPrefix + std::to_string(number); }

// The script's value keys (the value is the next line) and its list key (items up to "%%").
// Keys are found with letter case ignored.
constexpr char kKeyCaption[] = "*Caption";      // the window caption; absent: kDefaultCaption
constexpr char kKeyGameTitle[] = "*GameTitle";  // the game's name in the folder chooser's prompt
constexpr char kKeyPatchType[] = "*PatchType";  // what Start does; the rule is below
constexpr char kKeyLinkPath[] = "*LinkPath";    // the game's shortcut below the Programs folders
// The game's Steam app id (digits), for a Steam copy without Start-menu entries: tried after both
// Programs folders, when *LinkPath found nothing.
constexpr char kKeySteamAppId[] = "*SteamAppId";
constexpr char kListOutFiles[] = "%OutFiles";  // item i is written from payload i
constexpr char kListEnd[] = "%%";
// Keys that the installer reads, in the order start-up reads them.
constexpr const char* kInstallerKeys[] = {kKeyCaption,  kKeyGameTitle,  kKeyPatchType,
                                          kKeyLinkPath, kKeySteamAppId, kListOutFiles};
// Kept in scripts for the author's own record; the installer never reads it.
constexpr char kKeyVersion[] = "*Version";

// The window's caption when the script names none: the layout's own.
constexpr char kDefaultCaption[] = "FormMain";
// *PatchType: absent is 0; a value that is no number is 1. Only this type writes files; 0 and
// any other number write nothing.
constexpr int kPatchTypeAbsent = 0;
constexpr int kPatchTypeNotANumber = 1;
constexpr int kPatchTypeWrites = 1;

// The main window's client area at 96 DPI, which the picture is painted into from its top-left
// corner.
constexpr int kWindowWidth = 600;
constexpr int kWindowHeight = 300;

// The 32-bit installer maps its whole image, payloads included, and Windows maps an image only
// below 2 GiB. On 64-bit Windows the installer (large-address-aware) takes its libraries and
// heaps from above 2 GiB, so 1.75 GiB of image still start; 32-bit Windows gives the whole
// program 2 GiB, and an image over 1 GiB may find no room there beside the system's libraries,
// the folder dialog and the heaps. The packer refuses the first and warns from the second.
constexpr std::uint64_t kMaxImageBytes = 1792ull << 20;
constexpr std::uint64_t kWarnImageBytes = 1024ull << 20;
// The installer holds the picture in memory.
constexpr std::uint64_t kMaxPictureBytes = 64ull << 20;
// Bytes beyond which a file is not taken for a script.
constexpr std::uint64_t kMaxScriptBytes = 1ull << 20;

// What the installer says when a run fails, which the packer quotes to authors (code page 932):
// 修正に失敗しました
constexpr char kPatchFailedText[] = "\x8F\x43\x90\xB3\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD";

}  // namespace format

#endif /* C++ */
#endif /* VP_PACKAGE_FORMAT_H */
