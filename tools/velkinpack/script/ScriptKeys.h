// The key lines of a script against the keys that are read: misspelt and unknown keys, and a
// list without the %% line that ends it.
#pragma once

#include <string>
#include <vector>

#include "script/Problems.h"
#include "script/Script.h"

// The keys the installer reads, and *Version, which the packer shows.
const std::vector<std::string>& KnownScriptKeys();

// Warns about every key line (a "*" or "%" in the first column) that is none of `knownKeys`
// (compared as the installer compares them, ignoring letter case), naming the line and the
// nearest known key when one is close. A key's value line and a list's items are no key lines.
// `at` begins every message.
void CheckUnknownKeys(const ScriptModel& script, const std::vector<std::string>& knownKeys, const std::string& at,
                      Problems& problems);

// The known key nearest to `key` (letter case ignored), or "" when none is close.
std::string NearestKey(const std::string& key, const std::vector<std::string>& knownKeys);

// Warns when the %OutFiles list has no %% line after it.
void CheckListEnd(const ScriptModel& script, const std::string& at, Problems& problems);
