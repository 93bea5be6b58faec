// The editions file of a patch folder, and recording an edition from a copy of the game.
#include "commands/Editions.h"

#include <algorithm>
#include <tuple>

#include "script/Cp932.h"
#include "commands/PackageRules.h"
#include "commands/Files.h"
#include "pe/Utf8.h"
#include "package/Format.h"
#include "package/ItemName.h"
#include "rtl/FileSystem.h"
#include "rtl/SysUtils.h"

namespace package {
namespace {

// Reads and writes the editions file of a patch folder, a text file listing per edition the files
// that identify an unpatched copy of the game, and records an edition from such a copy.
// ParseEditions and EditionsText are each other's reverse: one turns the text into editions with
// code page 932 paths and 16-byte digests, the other writes them back after this header.
// RecordEdition loads the script to learn which files the patch writes, hashes those in the given
// copy, adds any named with --file, and replaces or appends the edition by name before rewriting
// the whole file.
const char kHeader[] =
    "# The editions of the game this patch accepts, written by velkinpack edition and read by\n"
    "# velkinpack build. Per edition: a line \"edition NAME\", then one line per file that\n"
    "# identifies it: its size, its XXH3-128 digest and its path in the game's folder, or\n"
    "# \"absent\" and the path of a file the edition lacks (the patch adds it).\n";

// A path below the game's folder, checked as the installer's item names are; code page 932 with
// backslashes. Empty, with the reason in `why`, when it cannot be one.
std::string GamePath(const std::string& utf8, std::string& why) {
    // The conversion comes first, since the item-name checks work on code page 932 bytes.
    std::string cp932;
    if (!Utf8ToCp932(utf8, cp932)) {
        why = "has a character without a code page 932 (Shift-JIS) form";
        return {};
    }
    std::vector<std::string> warnings;
    // The parsed path serves only as a check; the result is the converted text itself with forward
    // slashes turned into backslashes.
    const auto path = ParseItemPath(cp932, why, warnings);
    if (!path) return {};
    std::replace(cp932.begin(), cp932.end(), '/', '\\');
    return cp932;
}

bool IsHex(const std::string& text) {
    // Only digits and lower-case a to f pass; an empty string passes too, so callers check the
    // length.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A path the author gave below the game's folder, as the editions record it.
struct GivenPath {
    std::string given;     // as typed
    std::string relative;  // UTF-8, "/" between folders
    std::string cp932;     // code page 932, backslashes between folders
    // `folded` is what matches against recorded and written items.
    std::string folded;    // as the installer compares names
};

// The paths of an option, "./Hoshizora.exe" and "movie/../data.xp3" as the files they name;
// an error for each that names no file below the game's folder.
std::vector<GivenPath> GivenPaths(const std::string& option, const std::vector<std::string>& given,
                                  Problems& problems) {
    std::vector<GivenPath> paths;
    for (const std::string& text : given) {
        std::vector<std::string> parts;
        std::string part, why;
        // A path starting with a slash or backslash skips the splitting, and GamePath gets its
        // text unchanged.
        const bool absolute = !text.empty() && (text[0] == '/' || text[0] == '\\');
        // The loop runs to size() inclusive so the last part, with no separator after it, is
        // handled like the others.
        for (std::size_t i = 0; i <= text.size() && !absolute; ++i) {
            if (i < text.size() && text[i] != '/' && text[i] != '\\') {
                part += text[i];
                continue;
            }
            // Parts are resolved as typed, without looking at the disk: movie/../data.xp3 gives
            // data.xp3 and ./a//b gives a/b, while ../x and a/../../x climb out and are refused.
            if (part == ".." && parts.empty()) why = "climbs out of the game's folder with \"..\"";
            else if (part == "..") parts.pop_back();
            else if (!part.empty() && part != ".") parts.push_back(part);
            part.clear();
        }
        std::string relative;
        for (const std::string& p : parts) relative += (relative.empty() ? "" : "/") + p;
        // After a splitting error GamePath is not called, and the empty result leads to the same
        // report.
        const std::string cp932 = why.empty() ? GamePath(absolute ? text : relative, why) : "";
        if (cp932.empty()) {
            problems.Error(option + " " + text + " " + why);
            continue;
        }
        paths.push_back({text, relative, cp932, FoldItemName(cp932)});
    }
    return paths;
}

// Whether two editions name the same files with the same bytes, in any order.
bool SameFiles(const edition::Edition& a, const edition::Edition& b) {
    // Each edition becomes a sorted list of folded path, size and digest, so order does not matter
    // but a file listed twice does.
    auto key = [](const edition::Edition& e) {
        std::vector<std::tuple<std::string, std::uint64_t, digest::Digest>> files;
        for (const edition::File& f : e.files) files.emplace_back(FoldItemName(f.path), f.size, f.digest);
        std::sort(files.begin(), files.end());
        return files;
    };
    return key(a) == key(b);
}

}  // namespace

std::optional<std::vector<edition::Edition>> ParseEditions(const std::string& utf8Text, const std::string& fileName,
                                                           Problems& problems) {
    std::vector<edition::Edition> editions;
    // `number` counts every line read, blank and comment lines too, starting at 1, so messages
    // give the line as an editor shows it.
    int number = 0;
    std::size_t start = 0;
    auto fail = [&](const std::string& why) -> std::optional<std::vector<edition::Edition>> {
        problems.Error(fileName + " line " + std::to_string(number) + ": " + why);
        return std::nullopt;
    };
    while (start < utf8Text.size()) {
        // The last line needs no newline: find returns npos, min caps it at the size, and `start`
        // then moves past the end, ending the loop.
        const std::size_t end = std::min(utf8Text.find('\n', start), utf8Text.size());
        const std::string raw = utf8Text.substr(start, end - start);
        start = end + 1;
        ++number;
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == '#') continue;
        // The word must be the whole line or be followed by a space or tab, so a line starting
        // with "editions" is not taken as an edition line; a bare "edition" fails for its empty
        // name.
        if (line.rfind("edition", 0) == 0 && (line.size() == 7 || line[7] == ' ' || line[7] == '\t')) {
            const std::string name = Trim(line.substr(7));
            std::string cp932;
            if (name.empty()) return fail("the edition has no name");
            if (!Utf8ToCp932(name, cp932))
                return fail("the name \"" + name + "\" has a character without a code page 932 form");
            // Names are compared after conversion to code page 932.
            for (const auto& e : editions) {
                if (e.name == cp932) return fail("a second edition named \"" + name + "\"");
            }
            // An edition must name a file before the next one starts; the last edition is checked
            // after the loop.
            if (!editions.empty() && editions.back().files.empty())
                return fail("the edition before names no file; record it again with velkinpack edition");
            editions.push_back({cp932, {}});
            continue;
        }
        if (editions.empty()) return fail("a file before the first \"edition NAME\" line");
        // "absent" needs whitespace and something after it; the rest, trimmed, is the path.
        if (line.rfind("absent", 0) == 0 && line.size() > 6 && (line[6] == ' ' || line[6] == '\t')) {
            const std::string given = Trim(line.substr(7));
            std::string why;
            const std::string path = GamePath(given, why);
            if (path.empty()) return fail("the path \"" + given + "\" " + why);
            // An absent file takes the kAbsentFileSize marker as its size and a default digest.
            editions.back().files.push_back({path, format::kAbsentFileSize, {}});
            continue;
        }
        // The line splits at its first two runs of spaces or tabs and the path is all that
        // follows, so it may hold spaces: in 12 DIGEST data/a b.xp3 the path is data/a b.xp3.
        const std::size_t space1 = line.find_first_of(" \t");
        // A missing field carries npos through the later finds, so every short line ends at the
        // one check on pathStart.
        const std::size_t hexStart = space1 == std::string::npos ? space1 : line.find_first_not_of(" \t", space1);
        const std::size_t space2 = hexStart == std::string::npos ? hexStart : line.find_first_of(" \t", hexStart);
        const std::size_t pathStart = space2 == std::string::npos ? space2 : line.find_first_not_of(" \t", space2);
        if (pathStart == std::string::npos)
            return fail("expected \"SIZE DIGEST PATH\" or \"edition NAME\", found \"" + line + "\"");
        const std::string size = line.substr(0, space1), hex = line.substr(hexStart, space2 - hexStart);
        // At most 19 digits keeps the number below 10^19, inside the 64-bit range, so stoull
        // cannot overflow.
        if (size.empty() || size.size() > 19 || size.find_first_not_of("0123456789") != std::string::npos)
            return fail("the size \"" + size + "\" is no number of bytes");
        if (hex.size() != 32 || !IsHex(hex)) return fail("the digest \"" + hex + "\" is not 32 lower-case hex digits");
        std::string why;
        const std::string path = GamePath(line.substr(pathStart), why);
        if (path.empty()) return fail("the path \"" + line.substr(pathStart) + "\" " + why);
        edition::File file{path, std::stoull(size), {}};
        // The 32 hex digits become 16 bytes, two digits each, in the order written.
        for (std::size_t i = 0; i < 16; ++i)
            file.digest[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
        editions.back().files.push_back(std::move(file));
    }
    if (!editions.empty() && editions.back().files.empty()) {
        problems.Error(fileName + ": the edition \"" + Cp932ToUtf8(editions.back().name) +
                       "\" names no file; record it again with velkinpack edition");
        return std::nullopt;
    }
    return editions;
}

std::string EditionsText(const std::vector<edition::Edition>& editions) {
    // Writes what ParseEditions reads: the header, each edition line, then its files indented by
    // two spaces, an absent one as absent PATH and others as SIZE HEX PATH, with names and paths
    // back in UTF-8.
    std::string text = kHeader;
    for (const auto& e : editions) {
        text += "edition " + Cp932ToUtf8(e.name) + "\n";
        for (const auto& f : e.files) {
            text += "  " + (f.size == format::kAbsentFileSize ? std::string("absent")
                                                              : std::to_string(f.size) + " " + digest::Hex(f.digest)) +
                    " " + Cp932ToUtf8(f.path) + "\n";
        }
    }
    return text;
}

bool ReadEditionsFile(const std::string& path, EditionsFile& file, Problems& problems) {
    // `file` is reset first, so a missing file leaves `present` false with no editions and still
    // returns true.
    file = {};
    if (!os::FsStat(path).exists) return true;
    if (!CheckSmallFile(path, format::kMaxEditionsFileBytes, "an editions file", "record editions with velkinpack edition",
                        problems)) {
        return false;
    }
    const std::vector<std::uint8_t> text = ReadWholeFile(path);
    auto parsed = ParseEditions(std::string(text.begin(), text.end()), path, problems);
    if (!parsed) return false;
    file = {true, std::move(*parsed)};
    return true;
}

std::string EditionNames(const std::vector<edition::Edition>& editions) {
    std::string names;
    // Names are joined with a comma and a space; no editions give an empty string.
    for (const auto& e : editions) names += (names.empty() ? "" : ", ") + Cp932ToUtf8(e.name);
    return names;
}

bool RecordEdition(const EditionOptions& options, Problems& problems, std::vector<std::string>& log) {
    const std::string scriptPath = options.script.empty() ? JoinPath(options.source, "script.txt") : options.script;
    const std::string editionsPath = JoinPath(options.source, format::kEditionsFile);
    const os::FileInfo game = os::FsStat(options.game);
    // The copy of the game must be a folder; a file in its place gets its own message.
    if (!game.directory) {
        problems.Error(options.game + (game.exists ? ": is a file, not a folder" : ": no such folder") +
                       "; give the folder of an unpatched copy of the game");
        return false;
    }
    std::string name;
    // An empty name and one without a code page 932 form are refused alike.
    if (options.name.empty() || !Utf8ToCp932(options.name, name)) {
        problems.Error("--name \"" + options.name + "\": give the edition a name with a code page 932 form");
        return false;
    }
    if (!CheckSmallFile(scriptPath, format::kMaxScriptBytes, "a script", "name it with --script FILE", problems))
        return false;
    const std::vector<std::uint8_t> bytes = ReadWholeFile(scriptPath);
    // The script is prepared and read as build reads it, so the items here are the ones build
    // packs.
    const auto prepared = PrepareScript(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                        options.encoding, scriptPath, problems);
    if (!prepared) return false;
    const ScriptModel model = ReadScriptModel(prepared->text);
    EditionsFile file;
    // An editions file that exists but cannot be read stops here, so it is never overwritten.
    if (!ReadEditionsFile(editionsPath, file, problems)) return false;
    // Bad --file and --absent paths are reported and the run goes on, collecting more errors until
    // the HasErrors check below.
    const std::vector<GivenPath> named = GivenPaths("--file", options.files, problems);
    const std::vector<GivenPath> absent = GivenPaths("--absent", options.absent, problems);

    edition::Edition recorded{name, {}};
    std::vector<std::string> held;  // files of the patch that the copy holds already
    auto isRecorded = [&](const std::string& folded) {
        return std::any_of(recorded.files.begin(), recorded.files.end(),
                           [&](const edition::File& f) { return FoldItemName(f.path) == folded; });
    };
    auto record = [&](edition::File f, const std::string& relative) {
        log.push_back("file       " + relative + ", " + Bytes(f.size) + ", xxh3 " + digest::Hex(f.digest));
        recorded.files.push_back(std::move(f));
    };
    auto saidAbsent = [&](const std::string& folded) {
        return std::any_of(absent.begin(), absent.end(), [&](const GivenPath& a) { return a.folded == folded; });
    };

    // Every file the patch writes, as the copy holds it; one the copy lacks only when the author
    // says that this edition lacks it (the patch adds it), since a missing file the patch replaces
    // would leave that file unchecked.
    std::vector<std::string> written;  // folded
    FolderListings listings;           // the copy's and the patch folder's, each folder listed once
    // An item whose path does not parse is skipped here without a message.
    for (const std::string& item : model.outFiles.value_or(std::vector<std::string>{})) {
        std::string why;
        std::vector<std::string> warnings;
        const auto path = ParseItemPath(item, why, warnings);
        if (!path) continue;
        std::string cp932 = item;
        std::replace(cp932.begin(), cp932.end(), '/', '\\');
        const std::string folded = FoldItemName(cp932), relative = path->Relative();
        // An item written twice, compared folded, is handled once.
        if (std::find(written.begin(), written.end(), folded) != written.end()) continue;
        written.push_back(folded);
        const std::string found = SystemPathOf(options.game, relative, &listings);
        if (!os::FsStat(found).exists) {
            if (!saidAbsent(folded)) {
                problems.Error(options.game + " has no " + relative +
                               ", a file the patch writes; record the edition from a whole unpatched copy, or give "
                               "--absent " + relative + " if this edition lacks the file (the patch adds it)");
                continue;
            }
            // A file the author says is absent is recorded with the absent marker instead of a
            // digest.
            recorded.files.push_back({cp932, format::kAbsentFileSize, {}});
            log.push_back("absent     " + relative + " (the edition lacks it: the patch adds it)");
            continue;
        }
        if (os::FsStat(found).directory) {
            problems.Error(found + " is a folder, where the patch writes a file");
            continue;
        }
        edition::File f{cp932, 0, {}};
        // f.size is filled in by Xxh3OfFile as it hashes the file.
        f.digest = Xxh3OfFile(found, f.size);
        // The payload that build packs for the item, where it is there to compare.
        const std::string payload = SystemPathOf(options.source, relative, &listings);
        const os::FileInfo packed = os::FsStat(payload);
        std::uint64_t payloadSize = 0;
        // A payload in the patch folder with the same size and digest means this copy already
        // holds the patched file; it goes to `held` and is never recorded. The size is compared
        // first, so a mismatch skips the second hash.
        if (packed.exists && !packed.directory && packed.size == f.size && Xxh3OfFile(payload, payloadSize) == f.digest) {
            held.push_back(relative);
            continue;
        }
        // Reached only for a file that exists and differs from the payload, so --absent
        // contradicts it.
        if (saidAbsent(folded)) {
            problems.Error("--absent " + relative + ": " + found +
                           " is there, so this edition has the file; leave out --absent " + relative);
            continue;
        }
        record(std::move(f), relative);
    }
    for (const GivenPath& a : absent) {
        // An --absent name must be one of the written items; it says nothing about other files.
        if (std::find(written.begin(), written.end(), a.folded) == written.end()) {
            problems.Error("--absent " + a.given + ": the patch writes no such file; --absent names a file of " +
                           format::kListOutFiles + " that this edition lacks");
        }
    }
    for (const GivenPath& n : named) {
        // A --file already recorded, or one the patch writes (held ones included), is skipped, so
        // written items are never hashed twice or recorded past the held check.
        if (isRecorded(n.folded) || std::find(written.begin(), written.end(), n.folded) != written.end()) continue;
        const std::string found = SystemPathOf(options.game, n.relative, &listings);
        const std::string at = "--file " + n.given + ": " + JoinPath(options.game, n.relative);
        if (!os::FsStat(found).exists) problems.Error(at + " does not exist");
        else if (os::FsStat(found).directory) problems.Error(at + " is a folder, not a file");
        else {
            edition::File f{n.cp932, 0, {}};
            f.digest = Xxh3OfFile(found, f.size);
            record(std::move(f), n.relative);
        }
    }
    // Any error so far stops before the editions file is touched.
    if (problems.HasErrors()) return false;

    const std::string forced = options.force ? "" : " (or give --force to record it all the same)";
    // Held files only warn here; the return after the twin check refuses them unless --force is
    // given, and even then they stay out of the edition.
    for (const std::string& relative : held) {
        problems.Warning(options.game + ": this copy already holds the patch's " + relative +
                         "; record an unpatched copy" +
                         (options.force ? "; the file is left out of the edition"
                                        : " (or give --force to record the edition without that file)"));
    }
    // At least one file must be recorded with real contents; an edition made only of absent files
    // cannot tell a copy apart.
    const bool identifies = std::any_of(recorded.files.begin(), recorded.files.end(),
                                        [](const edition::File& f) { return f.size != format::kAbsentFileSize; });
    if (!identifies) {
        problems.Error(options.game +
                       " holds none of the files the patch replaces; name the files that identify this edition "
                       "(the game's program, its main archive) with --file PATH");
        return false;
    }
    bool twin = false;  // another edition holds the same files
    for (const edition::Edition& e : file.editions) {
        // An edition of the same name is skipped, since it is replaced below.
        if (e.name != name && SameFiles(e, recorded)) {
            twin = true;
            problems.Warning("the edition \"" + options.name + "\" holds the same files as the edition \"" +
                             Cp932ToUtf8(e.name) +
                             "\", so the installer takes a folder of the one for both; record each edition from a "
                             "copy of it" + forced);
        }
    }
    // Without --force, the warnings about twins and held files become a refusal.
    if (!options.force && (twin || !held.empty())) return false;

    std::vector<edition::Edition>& editions = file.editions;
    // An edition of the same name is replaced in place, keeping its position; otherwise the new
    // one goes last.
    const auto same = std::find_if(editions.begin(), editions.end(), [&](const auto& e) { return e.name == name; });
    if (same != editions.end()) {
        *same = recorded;
        log.push_back("replaced   the edition " + options.name + " in " + editionsPath);
    } else {
        editions.push_back(recorded);
        log.push_back("added      the edition " + options.name + " to " + editionsPath + " (" +
                      std::to_string(editions.size()) + (editions.size() == 1 ? " edition)" : " editions)"));
    }
    // The whole file is written anew from the parsed editions, so comments added by hand are not
    // kept.
    const std::string text = EditionsText(editions);
    auto out = files::OutputFile::Create(editionsPath);
    out->Write(text.data(), text.size());
    out->Commit();
    return true;
}

}  // namespace package
