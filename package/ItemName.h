// The one rule by which two names of files below the game's folder are the same file: the names
// of the out-file list, of the editions and of the packer's checks are compared in this form.
#pragma once

#include <string>

// `name` (code page 932, below the target folder) as the installer compares it: "/" and "\" are
// one folder delimiter and a run of them counts as one, and letter case is ignored as the file
// system ignores it (ASCII letters, and the full-width Latin, Greek and Cyrillic letters of
// code page 932). Two names name the same file exactly when their folded forms are equal.
std::string FoldItemName(const std::string& name);
