// velkinpack verify: the installer's own checks before its first write, run on a built patch and,
// when given, on a copy of the game's folder, and what the installer would do.
#pragma once

#include <string>
#include <vector>

#include "script/Problems.h"

namespace package {

enum class Verdict {
    kWouldWrite,      // the installer would write the files (or, without a game folder: the package is whole)
    kAlreadyApplied,  // it would say that the patch is applied already, and write nothing
    kWouldRefuse,     // it would write nothing: damaged package, another edition, a file it cannot write
    kUnreadable,      // the patch cannot be read as one
};

// `log` receives what the installer would do, file by file; `problems` what is wrong with the
// package itself.
Verdict VerifyPatch(const std::string& patch, const std::string& gameFolder, Problems& problems,
                    std::vector<std::string>& log);

}  // namespace package
