// The editions file of a patch folder, and recording an edition from a copy of the game.
#include "commands/Editions.h"

#include <algorithm>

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

const char kHeader[] =
    "# The editions of the game this patch accepts, written by velkinpack edition and read by\n"
    "# velkinpack build. Per edition: a line \"edition NAME\", then one line per file that\n"
    "# identifies it: its size, its XXH3-128 digest and its path in the game's folder.\n";

// The UTF-8 text as code page 932; false when it has no such form.
bool ToCp932(const std::string& utf8, std::string& cp932) {
    const auto text = DecodeUtf8(utf8);
    std::size_t bad = 0;
    return text && EncodeCp932(*text, cp932, bad);
}

// A path below the game's folder, checked as the installer's item names are; code page 932 with
// backslashes. Empty, with the reason in `why`, when it cannot be one.
std::string GamePath(const std::string& utf8, std::string& why) {
    std::string cp932;
    if (!ToCp932(utf8, cp932)) {
        why = "has a character without a code page 932 (Shift-JIS) form";
        return {};
    }
    std::vector<std::string> warnings;
    const auto path = ParseItemPath(cp932, why, warnings);
    if (!path) return {};
    std::replace(cp932.begin(), cp932.end(), '/', '\\');
    return cp932;
}

bool IsHex(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::optional<std::vector<edition::Edition>> ParseEditions(const std::string& utf8Text, const std::string& fileName,
                                                           Problems& problems) {
    std::vector<edition::Edition> editions;
    int number = 0;
    std::size_t start = 0;
    auto fail = [&](const std::string& why) -> std::optional<std::vector<edition::Edition>> {
        problems.Error(fileName + " line " + std::to_string(number) + ": " + why);
        return std::nullopt;
    };
    while (start < utf8Text.size()) {
        const std::size_t end = std::min(utf8Text.find('\n', start), utf8Text.size());
        const std::string raw = utf8Text.substr(start, end - start);
        start = end + 1;
        ++number;
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("edition", 0) == 0 && (line.size() == 7 || line[7] == ' ' || line[7] == '\t')) {
            const std::string name = Trim(line.substr(7));
            std::string cp932;
            if (name.empty()) return fail("the edition has no name");
            if (!ToCp932(name, cp932))
                return fail("the name \"" + name + "\" has a character without a code page 932 form");
            for (const auto& e : editions) {
                if (e.name == cp932) return fail("a second edition named \"" + name + "\"");
            }
            if (!editions.empty() && editions.back().files.empty())
                return fail("the edition before names no file; record it again with velkinpack edition");
            editions.push_back({cp932, {}});
            continue;
        }
        if (editions.empty()) return fail("a file before the first \"edition NAME\" line");
        const std::size_t space1 = line.find_first_of(" \t");
        const std::size_t hexStart = space1 == std::string::npos ? space1 : line.find_first_not_of(" \t", space1);
        const std::size_t space2 = hexStart == std::string::npos ? hexStart : line.find_first_of(" \t", hexStart);
        const std::size_t pathStart = space2 == std::string::npos ? space2 : line.find_first_not_of(" \t", space2);
        if (pathStart == std::string::npos)
            return fail("expected \"SIZE DIGEST PATH\" or \"edition NAME\", found \"" + line + "\"");
        const std::string size = line.substr(0, space1), hex = line.substr(hexStart, space2 - hexStart);
        if (size.empty() || size.size() > 19 || size.find_first_not_of("0123456789") != std::string::npos)
            return fail("the size \"" + size + "\" is no number of bytes");
        if (hex.size() != 32 || !IsHex(hex)) return fail("the digest \"" + hex + "\" is not 32 lower-case hex digits");
        std::string why;
        const std::string path = GamePath(line.substr(pathStart), why);
        if (path.empty()) return fail("the path \"" + line.substr(pathStart) + "\" " + why);
        edition::File file{path, std::stoull(size), {}};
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
    std::string text = kHeader;
    for (const auto& e : editions) {
        text += "edition " + Cp932ToUtf8(e.name) + "\n";
        for (const auto& f : e.files)
            text += "  " + std::to_string(f.size) + " " + digest::Hex(f.digest) + " " + Cp932ToUtf8(f.path) + "\n";
    }
    return text;
}

bool RecordEdition(const EditionOptions& options, Problems& problems, std::vector<std::string>& log) {
    const std::string scriptPath = options.script.empty() ? JoinPath(options.source, "script.txt") : options.script;
    const std::string editionsPath = JoinPath(options.source, format::kEditionsFile);
    if (!os::FsStat(options.game).directory) {
        problems.Error(options.game + ": no such folder; give the folder of an unpatched copy of the game");
        return false;
    }
    std::string name;
    if (options.name.empty() || !ToCp932(options.name, name)) {
        problems.Error("--name \"" + options.name + "\": give the edition a name with a code page 932 form");
        return false;
    }
    if (!CheckSmallFile(scriptPath, format::kMaxScriptBytes, "a script", "name it with --script FILE", problems))
        return false;
    const std::vector<std::uint8_t> bytes = ReadWholeFile(scriptPath);
    const auto prepared = PrepareScript(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                        options.encoding, scriptPath, problems);
    if (!prepared) return false;
    const ScriptModel model = ReadScriptModel(prepared->text);

    edition::Edition recorded{name, {}};
    auto add = [&](const std::string& cp932Path, const std::string& relativeUtf8) {
        for (const auto& f : recorded.files) {
            if (FoldItemName(f.path) == FoldItemName(cp932Path)) return;
        }
        edition::File file{cp932Path, 0, {}};
        file.digest = Xxh3OfFile(JoinPath(options.game, relativeUtf8), file.size);
        recorded.files.push_back(std::move(file));
        log.push_back("file       " + relativeUtf8 + ", " + Bytes(recorded.files.back().size) + ", xxh3 " +
                      digest::Hex(recorded.files.back().digest));
    };
    for (const std::string& item : model.outFiles.value_or(std::vector<std::string>{})) {
        std::string why;
        std::vector<std::string> warnings;
        const auto path = ParseItemPath(item, why, warnings);
        if (!path) continue;
        const os::FileInfo info = os::FsStat(JoinPath(options.game, path->Relative()));
        if (!info.exists || info.directory) {
            log.push_back("not there  " + path->Relative() + " (a file the patch adds: it identifies no edition)");
            continue;
        }
        std::string cp932 = item;
        std::replace(cp932.begin(), cp932.end(), '/', '\\');
        add(cp932, path->Relative());
    }
    for (const std::string& file : options.files) {
        std::string why;
        const std::string cp932 = GamePath(file, why);
        if (cp932.empty()) {
            problems.Error("--file " + file + " " + why);
            continue;
        }
        std::string relative = Cp932ToUtf8(cp932);
        std::replace(relative.begin(), relative.end(), '\\', '/');
        const os::FileInfo info = os::FsStat(JoinPath(options.game, relative));
        if (!info.exists || info.directory) {
            problems.Error("--file " + file + ": " + JoinPath(options.game, relative) + " is no file of the game");
            continue;
        }
        add(cp932, relative);
    }
    if (problems.HasErrors()) return false;
    if (recorded.files.empty()) {
        problems.Error(options.game +
                       " holds none of the files the patch replaces; name the files that identify this edition "
                       "(the game's program, its main archive) with --file PATH");
        return false;
    }

    std::vector<edition::Edition> editions;
    if (os::FsStat(editionsPath).exists) {
        const std::vector<std::uint8_t> old = ReadWholeFile(editionsPath);
        const auto parsed = ParseEditions(std::string(old.begin(), old.end()), editionsPath, problems);
        if (!parsed) return false;
        editions = *parsed;
    }
    const auto same = std::find_if(editions.begin(), editions.end(), [&](const auto& e) { return e.name == name; });
    if (same != editions.end()) {
        *same = recorded;
        log.push_back("replaced   the edition " + options.name + " in " + editionsPath);
    } else {
        editions.push_back(recorded);
        log.push_back("added      the edition " + options.name + " to " + editionsPath + " (" +
                      std::to_string(editions.size()) + (editions.size() == 1 ? " edition)" : " editions)"));
    }
    const std::string text = EditionsText(editions);
    auto out = files::OutputFile::Create(editionsPath);
    out->Write(text.data(), text.size());
    out->Commit();
    return true;
}

}  // namespace package
