// The editions of the game a patch accepts, as the author keeps them: a small text file in the
// patch folder that `velkinpack edition` writes from an unpatched copy of each edition and
// `velkinpack build` reads into the package.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "script/Problems.h"
#include "script/Script.h"
#include "package/Editions.h"

namespace package {

// The editions of the file's text; nothing, with an error naming the line, when it cannot be
// read as such.
std::optional<std::vector<edition::Edition>> ParseEditions(const std::string& utf8Text, const std::string& fileName,
                                                           Problems& problems);
// The file's text for the editions, which ParseEditions reads back the same.
std::string EditionsText(const std::vector<edition::Edition>& editions);

// A patch folder's editions file, as build and edition read it: absent, or its editions.
struct EditionsFile {
    bool present = false;
    std::vector<edition::Edition> editions;
};
// False, with an error naming the file, when it is larger than an editions file may be or
// cannot be read as one.
bool ReadEditionsFile(const std::string& path, EditionsFile& file, Problems& problems);
// "Download, Disc".
std::string EditionNames(const std::vector<edition::Edition>& editions);

struct EditionOptions {
    std::string source;               // the patch folder, which holds the script and editions.txt
    std::string game;                 // an unpatched copy of the edition
    std::string name;                 // the edition's name
    std::vector<std::string> files;   // more files that identify it, below the game's folder
    std::vector<std::string> absent;  // files the patch writes that this edition lacks
    std::string script;               // empty: SRC/script.txt
    ScriptEncoding encoding = ScriptEncoding::kAuto;
    bool force = false;  // record it despite the warnings (a file that holds its payload is left out)
};

// Records the edition in SRC/editions.txt, in place of an edition of the same name: the size and
// digest of each file the patch writes (a file the copy lacks is an error, unless `absent` names
// it: then it is recorded as absent) and of each file named. Names are found in the copy as the
// player's system finds them, letter case ignored. A file that holds its payload already (a
// patched copy) is never recorded. Writes nothing when it finds an error, or a warning (a
// patched copy, an edition the same as another) unless `force`.
bool RecordEdition(const EditionOptions& options, Problems& problems, std::vector<std::string>& log);

}  // namespace package
