// The velkinpack command line: build, inspect, extract, verify and edition.
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/Editions.h"
#include "commands/Package.h"
#include "commands/PackageRules.h"
#include "commands/Verify.h"
#include "console/Json.h"
#include "console/Platform.h"
#include "package/Format.h"
#include "pe/Errors.h"
#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"
#include "script/Cp932.h"

namespace {

// Exit statuses: kUsage for a bad command line, kProblems when a command found errors or wrote
// nothing.
constexpr int kOk = 0, kProblems = 1, kUsage = 2;

// Printed for help, and after the message of every usage error caught in RunPacker.
const char kUsageText[] =
    "usage:\n"
    "  velkinpack build SRC -o OUT.exe [--stub STUB.exe] [--script FILE] [--background FILE]\n"
    "                   [--payload N=FILE]... [--script-encoding auto|cp932|utf-8] [--depfile FILE] [--quiet]\n"
    "                   [--file-version 1.2.0.0] [--product-name TEXT] [--company TEXT] [--description TEXT]\n"
    "                   [--icon FILE.ico] [--allow-patch-type] [--strict]\n"
    "                   [--original EDITION=DIR]... [--no-restore] [--level N] [--store]\n"
    "      Makes a patch: SRC holds script.txt, background.bmp and the files that %OutFiles names.\n"
    "      Payloads are compressed; with --original (an unpatched copy of an edition of editions.txt)\n"
    "      each file the copy holds becomes a delta against it, carrying only what changed, and the\n"
    "      patch carries the way back: run again on a folder it patched, the installer offers to undo\n"
    "      it and puts the originals back (--no-restore leaves that out). --level N (1 to 19, default\n"
    "      3) spends more time for a smaller patch; --store keeps payloads as they are.\n"
    "      The identity options set what the patch's file properties show; the rest stays the stub's.\n"
    "      --allow-patch-type builds a script whose *PatchType is neither 0 nor 1. --strict makes every\n"
    "      warning an error, so that a warning stops the build (recommended for scripted builds).\n"
    "      The default stub is "
    "velkinPatch-stub.exe"
    " beside velkinpack.\n"
    "  velkinpack inspect PATCH.exe [--json] [--strict]\n"
    "      Shows the package of a patch (each payload's encoding, and per edition whether the patch can\n"
    "      be undone there and what the way back costs) and every problem found; exit status 1 when\n"
    "      there is an error or a warning (notes do not count). --strict shows warnings as errors, as\n"
    "      build --strict.\n"
    "  velkinpack extract PATCH.exe DIR [--force] [--original EDITION=DIR]...\n"
    "      Writes the package back as a folder that build takes again, giving the same patch: the\n"
    "      script, the picture, the payloads, editions.txt and identity.txt with the icon; a delta\n"
    "      payload is decoded against the unpatched copy of its edition that --original names (give\n"
    "      the originals the patch was built with, for a command that builds the same patch).\n"
    "  velkinpack verify PATCH.exe [GAME_DIR]\n"
    "      Runs the installer's own checks: the payloads against their digests and, with GAME_DIR, the\n"
    "      folder against the editions and every file it would write; says what the installer would\n"
    "      do; on a folder the patch has patched, what its way back would put back and remove. Exit\n"
    "      status 0: it would write (or the patch is applied already); 1: it would not.\n"
    "  velkinpack edition SRC GAME_DIR --name NAME [--file PATH]... [--absent PATH]... [--script FILE] [--force]\n"
    "      Records an edition of the game the patch accepts, from an unpatched copy in GAME_DIR, in\n"
    "      SRC/editions.txt: the files the patch writes and the files named. A file the patch writes\n"
    "      that the copy lacks is an error, unless --absent names it (this edition lacks it: the patch\n"
    "      adds it). Records nothing on a warning (a patched copy, the same files as another edition)\n"
    "      unless --force. Once a patch has editions, the installer writes only into a folder that\n"
    "      holds one of them.\n";

// Thrown for a bad command line; RunPacker turns it into exit status kUsage with the usage text,
// while any other exception there gives kProblems.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Options of one command: "--name value", "--name=value" and flags; the rest are operands.
struct Arguments {
    // Arguments that are not options, in the order given.
    std::vector<std::string> operands;
    // Every value of every value option, repeats kept; a multimap holds equal keys in the order
    // they were inserted, so repeated --payload or --original keep the order given.
    std::multimap<std::string, std::string> values;
    // Flags that appeared; a flag given twice is recorded once.
    std::map<std::string, bool> flags;

    // Parsing starts at `from`, so the command name at index 0 is skipped; an unknown option or a
    // value option with nothing after it throws UsageError.
    Arguments(const std::vector<std::string>& args, std::size_t from, const std::vector<std::string>& valueOptions,
              const std::vector<std::string>& flagOptions) {
        for (std::size_t i = from; i < args.size(); ++i) {
            const std::string& a = args[i];
            // A lone "-", any word not starting with '-', and "--" itself are operands; "--" does
            // not end option parsing.
            if (a.size() < 2 || a[0] != '-' || a == "--") {
                operands.push_back(a);
                continue;
            }
            std::string name = a, value;
            const std::size_t eq = a.find('=');
            const bool inlineValue = eq != std::string::npos;
            // Splits at the first '=', so "--original Download=D:/game" given as
            // "--original=Download=D:/game" keeps "Download=D:/game" as the value.
            if (inlineValue) name = a.substr(0, eq), value = a.substr(eq + 1);
            if (std::find(valueOptions.begin(), valueOptions.end(), name) != valueOptions.end()) {
                // Without "=", the next argument is the value even when it starts with '-':
                // "--level -q" makes "-q" the level.
                if (!inlineValue) {
                    if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
                    value = args[++i];
                }
                values.emplace(name, value);
            } else if (!inlineValue && std::find(flagOptions.begin(), flagOptions.end(), name) != flagOptions.end()) {
                flags[name] = true;
            } else {
                throw UsageError("unknown option " + a);
            }
        }
    }
    // Returns the first value given, or "" when the option is absent; an empty value given as
    // "--name=" therefore looks absent to callers that test empty().
    std::string Value(const std::string& name) const {
        const auto it = values.find(name);
        return it == values.end() ? std::string() : it->second;
    }
    bool Flag(const std::string& name) const { return flags.count(name) != 0; }
};

// The patch's identity: what is not given stays as the stub has it.
void ReadIdentityOptions(const Arguments& a, PatchIdentity& identity) {
    // Each row pairs an option with a pointer to the identity field it sets, so one loop reads all
    // four text options.
    const struct {
        const char* option;
        std::optional<std::string> PatchIdentity::*field;
    } texts[] = {{"--file-version", &PatchIdentity::fileVersion},
                 {"--product-name", &PatchIdentity::productName},
                 {"--company", &PatchIdentity::company},
                 {"--description", &PatchIdentity::description}};
    for (const auto& t : texts) {
        // Only options that were given overwrite a field; one given with an empty value sets an
        // empty string, which is not the same as leaving the stub's text.
        if (a.values.count(t.option) != 0) identity.*t.field = a.Value(t.option);
    }
    // Always assigned: "" when --icon is absent.
    identity.icon = a.Value("--icon");
}

// --store, --level N, --original EDITION=DIR (once per edition) and --no-restore.
void ReadPackOptions(const Arguments& a, package::PackSettings& pack) {
    pack.store = a.Flag("--store");
    // The way back is carried by default; only --no-restore leaves it out.
    pack.restore = !a.Flag("--no-restore");
    if (a.values.count("--level") != 0) {
        const std::string level = a.Value("--level");
        // Only an all-digit string is converted; "-3", "3x" and "" become -1, which falls outside
        // the range and is refused.
        const int n = level.find_first_not_of("0123456789") == std::string::npos ? StrToIntDef(level, -1) : -1;
        if (n < package::kMinLevel || n > package::kMaxLevel)
            throw UsageError("--level takes a number from " + std::to_string(package::kMinLevel) + " to " +
                             std::to_string(package::kMaxLevel));
        pack.level = n;
    }
    auto [from, to] = a.values.equal_range("--original");
    for (auto it = from; it != to; ++it) {
        const std::size_t eq = it->second.find('=');
        // "Download" (no '='), "=D:/game" (no edition) and "Download=" (no folder) are all
        // refused.
        if (eq == std::string::npos || eq == 0 || eq + 1 >= it->second.size())
            throw UsageError("--original takes EDITION=DIR: an edition of editions.txt and an unpatched copy of it");
        const std::string name = it->second.substr(0, eq);
        // Edition names are compared exactly, so "Download" and "download" count as two editions.
        for (const package::OriginalFolder& o : pack.originals) {
            if (o.edition == name) throw UsageError("--original " + name + " is given twice");
        }
        pack.originals.push_back({name, it->second.substr(eq + 1)});
    }
    // Checked after all options are read, so --store with either of the others is refused whatever
    // the order given.
    if (pack.store && (!pack.originals.empty() || a.values.count("--level") != 0))
        throw UsageError("--store keeps every payload as it is: it takes no --original and no --level");
}

void Report(const Problems& problems) {
    for (const Problem& p : problems.All()) {
        // Each problem goes to standard error with the tool's prefix, in the order the problems
        // were added.
        platform::WriteErr("velkinpack: " + p.Text() + "\n");
    }
}

void PrintLog(const std::vector<std::string>& log) {
    // The log goes to standard output, one entry per line.
    for (const std::string& line : log) platform::WriteOut(line + "\n");
}

// The tail of a command that writes files: runs it, prints its log (unless quiet) and its
// problems, and says so when it wrote nothing. Exit status 0 only when it wrote, without an error.
int RunAndReport(const Arguments& a, const std::function<bool(Problems&, std::vector<std::string>&)>& command) {
    Problems problems;
    std::vector<std::string> log;
    bool wrote = false;
    try {
        // An exception from the command, a UsageError included, becomes an ordinary error here, so
        // the exit status is kProblems rather than kUsage.
        wrote = command(problems, log);
    } catch (const std::exception& e) {
        problems.Error(e.what());
    }
    // Quiet hides only the log; problems and the "nothing was written" line are always printed.
    if (!a.Flag("-q") && !a.Flag("--quiet")) PrintLog(log);
    Report(problems);
    if (!wrote) platform::WriteErr("velkinpack: nothing was written\n");
    // Both conditions are needed: a command can write and still report an error.
    return wrote && !problems.HasErrors() ? kOk : kProblems;
}

ScriptEncoding EncodingOption(const std::string& encoding) {
    // Several spellings each name code page 932 and UTF-8; anything else but "" or "auto" is a
    // usage error.
    if (encoding == "cp932" || encoding == "shift-jis" || encoding == "sjis") return ScriptEncoding::kCp932;
    if (encoding == "utf-8" || encoding == "utf8") return ScriptEncoding::kUtf8;
    if (!encoding.empty() && encoding != "auto") throw UsageError("--script-encoding takes auto, cp932 or utf-8");
    return ScriptEncoding::kAuto;
}

int Build(const std::vector<std::string>& args) {
    const Arguments a(args, 1,
                      {"-o", "--output", "--stub", "--script", "--background", "--payload", "--script-encoding",
                       "--depfile", "--file-version", "--product-name", "--company", "--description", "--icon",
                       "--original", "--level"},
                      {"-q", "--quiet", "--allow-patch-type", "--strict", "--store", "--no-restore"});
    package::BuildOptions options;
    // Exactly one operand is taken: the SRC folder.
    if (a.operands.size() != 1) throw UsageError("build takes one SRC folder");
    options.source = a.operands[0];
    // When both -o and --output are given, -o wins.
    options.output = a.Value("-o").empty() ? a.Value("--output") : a.Value("-o");
    if (options.output.empty()) throw UsageError("build needs -o OUT.exe");
    options.stub = a.Value("--stub");
    options.script = a.Value("--script");
    options.background = a.Value("--background");
    options.depfile = a.Value("--depfile");
    ReadIdentityOptions(a, options.identity);
    options.allowOtherPatchType = a.Flag("--allow-patch-type");
    options.encoding = EncodingOption(a.Value("--script-encoding"));
    auto [from, to] = a.values.equal_range("--payload");
    for (auto it = from; it != to; ++it) {
        const std::string& given = it->second;
        const std::size_t eq = given.find('=');
        // "2=voice.dat" gives item 2 and the file "voice.dat"; without '=' the number is -1 and
        // the option is refused.
        const int number = eq == std::string::npos ? -1 : StrToIntDef(given.substr(0, eq), -1);
        // The digit test refuses forms such as "+2=x" that a number conversion could accept; the
        // last test refuses an empty file name.
        if (number < 0 || given.substr(0, eq).find_first_not_of("0123456789") != std::string::npos ||
            eq + 1 >= given.size()) {
            throw UsageError("--payload takes N=FILE, with N the %OutFiles item number counted from 0");
        }
        // The map holds one file per item number, so a second --payload for the same number fails
        // to insert and is refused.
        if (!options.payloads.emplace(number, given.substr(eq + 1)).second)
            throw UsageError("--payload " + std::to_string(number) + " is given twice");
    }

    // Read before the command runs, so a bad --level or --original stops with a usage error and
    // the usage text before anything is built.
    ReadPackOptions(a, options.pack);
    return RunAndReport(a, [&](Problems& problems, std::vector<std::string>& log) {
        // Set before BuildPatch so that every warning it adds is counted as an error and stops the
        // build.
        if (a.Flag("--strict")) problems.Strict();
        return package::BuildPatch(options, problems, log);
    });
}

// An absent value is shown as "(absent)", to tell it from an empty one.
std::string Shown(const std::optional<std::string>& cp932) { return cp932 ? Cp932ToUtf8(*cp932) : "(absent)"; }

// The script's values that inspect shows, in both of its views: the key without its "*", and
// where the script model keeps the value.
const struct {
    // Each key starts with "*"; the JSON view skips that first character.
    const char* key;
    std::optional<std::string> ScriptModel::*value;
} kScriptValues[] = {
    {format::kKeyCaption, &ScriptModel::caption},     {format::kKeyGameTitle, &ScriptModel::gameTitle},
    {format::kKeyPatchType, &ScriptModel::patchType}, {format::kKeyLinkPath, &ScriptModel::linkPath},
    {format::kKeySteamAppId, &ScriptModel::steamAppId}, {format::kKeyVersion, &ScriptModel::version},
};

// A key of the script as the text view lines it up, padded to one column.
std::string KeyColumn(const std::string& key) {
    std::string column = key;
    // Pads to thirteen characters with at least one space after the key: "Caption" becomes 13
    // characters, a 14-character key 15.
    column.resize(std::max<std::size_t>(column.size() + 1, 13), ' ');
    return column;
}

// What the file's properties show: "identity   version 1.3.1.8, product (none), ...".
std::string IdentityLine(const ShownIdentity& id) {
    // An empty text is shown as "(none)" like an absent one; only non-empty texts are quoted.
    auto text = [](const std::optional<std::string>& t) { return t && !t->empty() ? "\"" + *t + "\"" : "(none)"; };
    return "identity   version " + id.fileVersion.value_or("(none)") + ", product " + text(id.productName) +
           ", company " + text(id.company) + ", description " + text(id.description) + ", icon " +
           (id.iconImages == 0 ? "(none)"
                               : std::to_string(id.iconImages) + (id.iconImages == 1 ? " image" : " images")) +
           "\n";
}

// What a variant is, in words: "delta against Download's original (1,234 bytes)".
std::string VariantName(const encoding::Variant& variant, const std::vector<edition::Edition>& editions) {
    // An edition number outside the list is shown as "edition N" instead of a name.
    const std::string edition = variant.edition < editions.size() ? Cp932ToUtf8(editions[variant.edition].name)
                                                                   : "edition " + std::to_string(variant.edition);
    switch (variant.kind) {
        case format::kEncodingZstd: return "compressed";
        case format::kEncodingDelta:
            return "delta against " + edition + "'s original (" + std::to_string(variant.referenceSize) + " bytes)";
        case format::kEncodingRestore: return "way back to " + edition + "'s original";
        // The stored kind, and any kind number not named above, reads "stored".
        default: return "stored";
    }
}

// The lines under a payload that is not stored as it is: the file it writes, and each variant.
std::string EncodingLines(const encoding::Payload& p, const std::vector<edition::Edition>& editions) {
    // The decoded size and XXH3 digest of the file the payload writes, whatever variant the
    // installer picks.
    std::string out = "       writes " + std::to_string(p.decodedSize) + " bytes  xxh3 " + digest::Hex(p.decodedDigest) + "\n";
    for (const encoding::Variant& variant : p.variants) {
        out += "       " + VariantName(variant, editions) + ": " + std::to_string(variant.storedSize) + " bytes";
        // The frame count is shown only for a variant that has frames.
        if (!variant.frames.empty())
            out += " in " + std::to_string(variant.frames.size()) + (variant.frames.size() == 1 ? " frame" : " frames");
        out += "\n";
    }
    return out;
}

// The bytes of every way-back variant: what the way back adds to the patch.
std::uint64_t WayBackBytes(const package::PackageView& v) {
    std::uint64_t bytes = 0;
    for (const package::PayloadView& p : v.payloads) {
        if (!p.encoding) continue;
        for (const encoding::Variant& variant : p.encoding->variants) {
            // Only restore variants count; compressed and delta variants are what the patch
            // writes, not the way back.
            if (variant.kind == format::kEncodingRestore) bytes += variant.storedSize;
        }
    }
    return bytes;
}

// The item of a payload number, as the script names it (UTF-8).
std::string ItemOf(const package::PackageView& v, std::uint32_t number) {
    // Without a model or an %OutFiles list, and for a number past its end, the payload is named
    // "item N".
    const auto& items = v.model && v.model->outFiles ? *v.model->outFiles : std::vector<std::string>{};
    return number < items.size() ? Cp932ToUtf8(items[number]) : "item " + std::to_string(number);
}

// Whether the patch can be undone, per edition, with what it adds and creates there:
//   way back   1 of 2 editions, 1,234 bytes: the installer can undo the patch there
//     Download   way back yes; adds 1 file: voice\v.dat; creates 1 folder: voice
std::string WayBackLines(const package::PackageView& v) {
    // With no changes table, the line appears only when the patch has editions and an encodings
    // table, meaning it was built without originals; otherwise nothing is printed.
    if (!v.changesTable) {
        return v.editions.empty() || !v.encodingsTable
                   ? ""
                   : "way back   none: built without the editions' originals, the patch cannot be undone\n";
    }
    std::size_t carrying = 0;
    // Each wayBack flag adds 0 or 1, giving how many editions can be undone.
    for (const changes::EditionChanges& c : v.changes) carrying += c.wayBack;
    std::string out = "way back   " + std::to_string(carrying) + " of " + std::to_string(v.editions.size()) +
                      (v.editions.size() == 1 ? " edition, " : " editions, ") + package::Bytes(WayBackBytes(v)) +
                      (carrying == 0 ? ": the installer cannot undo the patch\n" : ": the installer can undo the patch there\n");
    // Lists n names after a count, or "nothing": 2 folders give "2 folders: a, b".
    auto listed = [](std::size_t n, const char* one, const char* many, const std::vector<std::string>& names) {
        if (n == 0) return std::string("nothing");
        std::string text = std::to_string(n) + " " + (n == 1 ? one : many) + ":";
        for (std::size_t i = 0; i < names.size(); ++i) text += (i == 0 ? " " : ", ") + names[i];
        return text;
    };
    for (std::size_t e = 0; e < v.editions.size(); ++e) {
        // The changes are matched to an edition by its number, so an edition with no entry is
        // reported as built without its original.
        const auto c = std::find_if(v.changes.begin(), v.changes.end(),
                                    [&](const changes::EditionChanges& c) { return c.edition == e; });
        out += "  " + KeyColumn(Cp932ToUtf8(v.editions[e].name));
        if (c == v.changes.end()) {
            out += "way back no (built without its original)\n";
            continue;
        }
        std::vector<std::string> added, folders;
        for (const std::uint32_t n : c->added) added.push_back(ItemOf(v, n));
        for (const std::string& f : c->folders) folders.push_back(Cp932ToUtf8(f));
        out += std::string("way back ") + (c->wayBack ? "yes" : "no") + "; adds " +
               listed(added.size(), "file", "files", added) + "; creates " +
               listed(folders.size(), "folder", "folders", folders) + "\n";
    }
    return out;
}

void PrintView(const package::PackageView& v) {
    std::string out = v.file + ": ";
    if (!v.readable) {
        platform::WriteOut(out + "cannot be read as a patch\n");
        return;
    }
    // Three cases: a stored checksum of 0 counts as none; one that differs from the computed sum
    // shows both; otherwise it is marked correct.
    std::string checksum = "checksum " + Hex(v.image.checkSum) + " (correct)";
    if (v.image.checkSum == 0) checksum = "no checksum (the file sums to " + Hex(v.computedChecksum) + ")";
    else if (v.image.checkSum != v.computedChecksum)
        checksum = "checksum " + Hex(v.image.checkSum) + " (the file sums to " + Hex(v.computedChecksum) + ")";
    out += v.image.FormatName() + " " + v.image.MachineName() + ", " + std::to_string(v.image.fileSize) + " bytes, " +
           checksum + (v.signature ? ", signed" : ", not signed") + "\n";
    out += IdentityLine(ReadIdentity(v.tree));
    // A readable file that is not a patch still shows its image and identity lines before
    // stopping.
    if (!v.patch) {
        platform::WriteOut(out + "not a patch\n");
        return;
    }
    // An absent mark and a damaged mark give different lines; only a present mark has a contract
    // version to show.
    if (v.mark.state == package::StubMark::kPresent) {
        out += "stub       an installer stub that reads version " + std::to_string(v.mark.contract) +
               " of the patch package\n";
    } else {
        out += std::string("stub       ") +
               (v.mark.state == package::StubMark::kAbsent ? "without the mark of an installer stub (an older packer's patch)\n"
                                                  : "its mark is damaged\n");
    }
    if (v.script && v.model) {
        const ScriptModel& m = *v.model;
        out +=
            "script     " + std::to_string(v.script->data.size) + " bytes, " + std::to_string(m.lineCount) + " lines\n";
        // Inside this loop `v` is the table row, shadowing the view; m.*v.value reads the field
        // the row points at.
        for (const auto& v : kScriptValues) {
            out += "  " + KeyColumn(v.key) + Shown(m.*v.value);
            // The number the installer uses is added only when *PatchType is present.
            if (v.value == &ScriptModel::patchType && m.patchType)
                out += " (patch type " + std::to_string(m.PatchTypeNumber()) + ")";
            out += "\n";
        }
        if (!m.outFiles) {
            out += "  " + KeyColumn(format::kListOutFiles) + "(absent)\n";
        } else {
            out += "  " + KeyColumn(format::kListOutFiles) + std::to_string(m.outFiles->size()) +
                   (m.outFiles->size() == 1 ? " item\n" : " items\n");
            for (std::size_t i = 0; i < m.outFiles->size(); ++i) {
                const std::string& item = (*m.outFiles)[i];
                // An empty item is listed with its number, so the numbering of the items after it
                // stays visible.
                out +=
                    "    " + std::to_string(i) + "  " + (item.empty() ? "(empty: no file)" : Cp932ToUtf8(item)) + "\n";
            }
        }
    } else {
        out += "script     (absent)\n";
    }
    if (v.picture) {
        out += "picture    " + std::to_string(v.picture->data.size) + " bytes";
        // A size is shown only for a valid picture with a known width.
        if (v.pictureValid && v.pictureWidth != 0)
            out += ", " + std::to_string(v.pictureWidth) + " x " + std::to_string(v.pictureHeight);
        out += v.pictureValid ? "\n" : ", not a picture the installer loads\n";
    } else {
        out += "picture    (absent)\n";
    }
    out += "payloads   " + std::to_string(v.payloads.size()) + "\n";
    for (const package::PayloadView& p : v.payloads) {
        out += "  " + std::to_string(p.number) + "  " + p.resourceName + "  " +
               (p.item ? Cp932ToUtf8(*p.item) : "(no item)") + "  ";
        // A payload whose resource entry is missing has no size or digests to show.
        out += p.entry ? std::to_string(p.entry->data.size) + " bytes  sha256 " + p.sha256 : "MISSING";
        if (p.entry && !p.xxh3.empty()) out += "  xxh3 " + p.xxh3;
        out += "\n";
        if (p.encoding) out += EncodingLines(*p.encoding, v.editions);
    }
    if (v.editions.empty()) {
        out += "editions   none: the installer writes into any folder\n";
    } else {
        out += "editions   " + std::to_string(v.editions.size()) + "\n";
        for (const edition::Edition& e : v.editions) {
            out += "  " + Cp932ToUtf8(e.name) + "\n";
            for (const edition::File& f : e.files) {
                out += "    " + Cp932ToUtf8(f.path) + "  " +
                       (f.size == format::kAbsentFileSize
                            ? std::string("absent (the patch adds it)")
                            : std::to_string(f.size) + " bytes  xxh3 " + digest::Hex(f.digest)) +
                       "\n";
            }
        }
    }
    out += WayBackLines(v);
    if (v.encodingsTable) {
        std::size_t encoded = 0;
        // Counts the payloads that carry an encoding record.
        for (const package::PayloadView& p : v.payloads) encoded += p.encoding.has_value();
        out += "encodings  " + std::to_string(encoded) + (encoded == 1 ? " payload" : " payloads") +
               " encoded at level " + std::to_string(v.encodingLevel) + "; the installer decodes them\n";
    }
    out += v.digestTable ? "digests    " + std::to_string(v.digestRecords.size()) +
                               (v.digestRecords.size() == 1 ? " payload" : " payloads") +
                               " recorded; the installer checks them before it writes\n"
                         : "digests    none: the installer checks nothing before it writes (an older packer's patch)\n";
    // Count leaves notes out, so the difference from All() is the number of notes.
    const std::size_t notes = v.problems.All().size() - v.problems.Count();
    out += "problems   " + (v.problems.Count() == 0 ? std::string("none") : std::to_string(v.problems.Count())) +
           (notes == 0   ? ""
            : notes == 1 ? " (and 1 note)"
                         : " (and " + std::to_string(notes) + " notes)") +
           "\n";
    platform::WriteOut(out);
}

// A payload's record: what it writes, and each variant ("stored", "compressed", "delta", "restore").
void EncodingJson(JsonWriter& j, const encoding::Payload& p, const std::vector<edition::Edition>& editions) {
    // Indexed by the variant's kind number, in the order of the kind numbers.
    static const char* const kKinds[] = {"stored", "compressed", "delta", "restore"};
    j.BeginObject().Key("size").Number(static_cast<std::int64_t>(p.decodedSize)).Key("xxh3").String(digest::Hex(p.decodedDigest));
    j.Key("variants").BeginArray();
    for (const encoding::Variant& variant : p.variants) {
        j.BeginObject().Key("kind").String(kKinds[variant.kind]).Key("edition");
        // An edition number outside the list is written as null.
        if (variant.edition < editions.size()) j.String(Cp932ToUtf8(editions[variant.edition].name));
        else j.Null();
        j.Key("referenceSize").Number(static_cast<std::int64_t>(variant.referenceSize));
        j.Key("storedSize").Number(static_cast<std::int64_t>(variant.storedSize));
        j.Key("frames").Number(static_cast<std::int64_t>(variant.frames.size())).EndObject();
    }
    j.EndArray().EndObject();
}

void PrintJson(const package::PackageView& v) {
    JsonWriter j;
    // Writes an absent text as null and a present one converted to UTF-8.
    auto text = [&](const std::optional<std::string>& cp932) {
        if (cp932) j.String(Cp932ToUtf8(*cp932));
        else j.Null();
    };
    j.BeginObject().Key("file").String(v.file).Key("readable").Bool(v.readable);
    // The image, identity, patch and contract fields appear only for a readable file; the fields
    // after this block are always present.
    if (v.readable) {
        j.Key("format").String(v.image.FormatName()).Key("machine").String(v.image.MachineName());
        j.Key("size").Number(static_cast<std::int64_t>(v.image.fileSize));
        j.Key("checksum")
            .BeginObject()
            .Key("stored")
            .Number(v.image.checkSum)
            .Key("computed")
            .Number(v.computedChecksum)
            .EndObject();
        j.Key("signed").Bool(v.signature);
        const ShownIdentity id = ReadIdentity(v.tree);
        j.Key("identity").BeginObject();
        // Each pair maps a JSON key to an identity field, so one loop writes all four, null when
        // absent.
        const std::pair<const char*, const std::optional<std::string>*> texts[] = {{"fileVersion", &id.fileVersion},
                                                                                   {"productName", &id.productName},
                                                                                   {"company", &id.company},
                                                                                   {"description", &id.description}};
        for (const auto& [key, value] : texts) {
            j.Key(key);
            if (*value) j.String(**value);
            else j.Null();
        }
        j.Key("iconImages").Number(id.iconImages).EndObject();
        j.Key("patch").Bool(v.patch).Key("contract");
        // The contract is null unless the stub's mark is present.
        if (v.mark.state == package::StubMark::kPresent) j.Number(v.mark.contract);
        else j.Null();
    }
    j.Key("script");
    if (v.script && v.model) {
        const ScriptModel& m = *v.model;
        j.BeginObject()
            .Key("size")
            .Number(static_cast<std::int64_t>(v.script->data.size))
            .Key("lines")
            .Number(m.lineCount);
        j.Key("values").BeginObject();
        // As in PrintView, `v` here is the table row, not the view.
        for (const auto& v : kScriptValues) {
            j.Key(v.key + 1);  // the JSON field is the key without its "*"
            text(m.*v.value);
        }
        // patchType is the number the installer uses, written beside the raw script values.
        j.EndObject().Key("patchType").Number(m.PatchTypeNumber()).Key("outFiles");
        if (m.outFiles) {
            j.BeginArray();
            for (const std::string& item : *m.outFiles) j.String(Cp932ToUtf8(item));
            j.EndArray();
        } else {
            j.Null();
        }
        j.EndObject();
    } else {
        j.Null();
    }
    j.Key("picture");
    if (v.picture) {
        j.BeginObject()
            .Key("size")
            .Number(static_cast<std::int64_t>(v.picture->data.size))
            .Key("valid")
            .Bool(v.pictureValid);
        // Width and height are written even for a picture that is not valid.
        j.Key("width").Number(v.pictureWidth).Key("height").Number(v.pictureHeight).EndObject();
    } else {
        j.Null();
    }
    j.Key("payloads").BeginArray();
    for (const package::PayloadView& p : v.payloads) {
        j.BeginObject().Key("number").Number(p.number).Key("resource").String(p.resourceName).Key("item");
        text(p.item);
        j.Key("path");
        // The payload's relative path, or null when it has none.
        if (p.path) j.String(p.path->Relative());
        else j.Null();
        j.Key("size");
        if (p.entry) j.Number(static_cast<std::int64_t>(p.entry->data.size));
        else j.Null();
        j.Key("sha256");
        if (p.entry) j.String(p.sha256);
        else j.Null();
        j.Key("xxh3");
        if (p.entry) j.String(p.xxh3);
        else j.Null();
        j.Key("encoding");
        if (p.encoding) EncodingJson(j, *p.encoding, v.editions);
        else j.Null();
        j.EndObject();
    }
    // "digests" is only whether a digest table is present; encodingLevel is null without an
    // encodings table.
    j.EndArray().Key("digests").Bool(v.digestTable).Key("encodingLevel");
    if (v.encodingsTable) j.Number(v.encodingLevel);
    else j.Null();
    j.Key("editions").BeginArray();
    for (const edition::Edition& e : v.editions) {
        j.BeginObject().Key("name").String(Cp932ToUtf8(e.name)).Key("files").BeginArray();
        for (const edition::File& f : e.files) {
            // An absent file has null size and digest, so the record ends early.
            j.BeginObject().Key("path").String(Cp932ToUtf8(f.path)).Key("absent").Bool(f.size == format::kAbsentFileSize);
            if (f.size == format::kAbsentFileSize) {
                j.Key("size").Null().Key("xxh3").Null().EndObject();
                continue;
            }
            j.Key("size").Number(static_cast<std::int64_t>(f.size)).Key("xxh3").String(digest::Hex(f.digest)).EndObject();
        }
        j.EndArray().EndObject();
    }
    j.EndArray().Key("changes");
    if (v.changesTable) {
        j.BeginObject().Key("wayBackBytes").Number(static_cast<std::int64_t>(WayBackBytes(v))).Key("editions").BeginArray();
        for (const changes::EditionChanges& c : v.changes) {
            // Each changes record names its edition through the edition list by number.
            j.BeginObject().Key("name").String(Cp932ToUtf8(v.editions[c.edition].name)).Key("wayBack").Bool(c.wayBack);
            j.Key("added").BeginArray();
            for (const std::uint32_t n : c.added) j.BeginObject().Key("number").Number(n).Key("item").String(ItemOf(v, n)).EndObject();
            j.EndArray().Key("folders").BeginArray();
            for (const std::string& f : c.folders) j.String(Cp932ToUtf8(f));
            j.EndArray().EndObject();
        }
        j.EndArray().EndObject();
    } else {
        j.Null();
    }
    j.Key("problems").BeginArray();
    for (const Problem& p : v.problems.All()) {
        j.BeginObject().Key("severity").String(p.Label()).Key("message").String(p.message).EndObject();
    }
    j.EndArray().EndObject();
    platform::WriteOut(j.Text() + "\n", true);
}

int Inspect(const std::vector<std::string>& args) {
    const Arguments a(args, 1, {}, {"--json", "--strict"});
    if (a.operands.size() != 1) throw UsageError("inspect takes one PATCH.exe");
    package::PackageView view = package::InspectPatch(a.operands[0], true);
    // Applied after inspection, before printing, so every warning found shows and counts as an
    // error.
    if (a.Flag("--strict")) view.problems.Strict();
    if (a.Flag("--json")) {
        PrintJson(view);
    } else {
        PrintView(view);
        // The JSON form carries the problems inside the document; only the text form reports them
        // on standard error.
        Report(view.problems);
    }
    // Warnings count toward failure as errors do; only notes do not.
    return view.problems.Count() == 0 ? kOk : kProblems;
}

int Edition(const std::vector<std::string>& args) {
    const Arguments a(args, 1, {"--name", "--file", "--absent", "--script", "--script-encoding"},
                      {"-q", "--quiet", "--force"});
    // Exactly two operands: SRC and the unpatched game copy.
    if (a.operands.size() != 2) throw UsageError("edition takes SRC and GAME_DIR");
    package::EditionOptions options;
    options.source = a.operands[0];
    options.game = a.operands[1];
    options.name = a.Value("--name");
    if (options.name.empty()) throw UsageError("edition needs --name NAME");
    options.script = a.Value("--script");
    options.encoding = EncodingOption(a.Value("--script-encoding"));
    // Every --file and --absent is kept, in the order given.
    for (auto [it, end] = a.values.equal_range("--file"); it != end; ++it) options.files.push_back(it->second);
    for (auto [it, end] = a.values.equal_range("--absent"); it != end; ++it) options.absent.push_back(it->second);
    options.force = a.Flag("--force");
    return RunAndReport(a, [&](Problems& problems, std::vector<std::string>& log) {
        return package::RecordEdition(options, problems, log);
    });
}

// Exit status: 0 the installer would write (or the patch is applied already), 1 it would write
// nothing or the patch has an error, 2 a usage error.
int Verify(const std::vector<std::string>& args) {
    // verify takes no options, so any option is a usage error.
    const Arguments a(args, 1, {}, {});
    if (a.operands.empty() || a.operands.size() > 2) throw UsageError("verify takes PATCH.exe and, if you like, GAME_DIR");
    Problems problems;
    std::vector<std::string> log;
    // The second operand is optional; without it, "" makes VerifyPatch check the package alone.
    const package::Verdict verdict =
        package::VerifyPatch(a.operands[0], a.operands.size() == 2 ? a.operands[1] : "", problems, log);
    PrintLog(log);
    Report(problems);
    // A patch found applied counts as success, like one that would write; any error in the
    // problems still makes it kProblems.
    return (verdict == package::Verdict::kWouldWrite || verdict == package::Verdict::kAlreadyApplied) &&
                   !problems.HasErrors()
               ? kOk
               : kProblems;
}

int Extract(const std::vector<std::string>& args) {
    // Only --original is accepted, so ReadPackOptions below finds no --store or --level and
    // contributes only the originals.
    const Arguments a(args, 1, {"--original"}, {"--force", "-q", "--quiet"});
    if (a.operands.size() != 2) throw UsageError("extract takes PATCH.exe and DIR");
    package::PackSettings pack;
    ReadPackOptions(a, pack);
    return RunAndReport(a, [&](Problems& problems, std::vector<std::string>& log) {
        return package::ExtractPatch(a.operands[0], a.operands[1], a.Flag("--force"), problems, log, pack.originals);
    });
}

}  // namespace

// Returns the process exit status; each command reads its own options from args.
int RunPacker(const std::vector<std::string>& args) {
    // Scripts are code page 932 whatever the system's own code page is.
    SetLeadBytes(Cp932LeadBytes());
    // A fatal error of the installer's libraries (memory that ran out, say) is the packer's
    // error like any other: it ends the command with its message.
    SetFatalErrorHandler([](const Exception& error) { throw std::runtime_error(error.Message()); });
    try {
        // With no arguments the usage text is printed and the status is kUsage; asking for help
        // gives kOk.
        if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
            platform::WriteOut(kUsageText);
            return args.empty() ? kUsage : kOk;
        }
        if (args[0] == "--version") {
            // VELKINPACK_VERSION is a string literal joined to the text at compile time.
            platform::WriteOut("velkinpack " VELKINPACK_VERSION "\n");
            return kOk;
        }
        if (args[0] == "build") return Build(args);
        if (args[0] == "inspect") return Inspect(args);
        if (args[0] == "extract") return Extract(args);
        if (args[0] == "edition") return Edition(args);
        if (args[0] == "verify") return Verify(args);
        // An unknown command is a usage error, so the usage text follows its message.
        throw UsageError("unknown command " + args[0]);
    } catch (const UsageError& e) {
        // The usage text is printed after the message of every usage error.
        platform::WriteErr(std::string("velkinpack: ") + e.what() + "\n" + kUsageText);
        return kUsage;
    } catch (const std::exception& e) {
        // Exceptions thrown outside RunAndReport end here as errors with status kProblems, the
        // fatal errors rethrown by the handler above included.
        platform::WriteErr(std::string("velkinpack: error: ") + e.what() + "\n");
        return kProblems;
    }
}
