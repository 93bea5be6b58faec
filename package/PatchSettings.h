// What a patch's script sets, read once by the installer's start-up and by the packer's checks,
// so that the packer judges a script exactly as the installer will use it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "package/Ttinycnf.h"

struct PatchSettings {
    // Each value as the script reader gives it (code page 932); nothing when the key is absent.
    std::optional<std::string> caption, gameTitle, patchType, linkPath, steamAppId;
    // The %OutFiles items, empty ones included; nothing when the list is absent.
    std::optional<std::vector<std::string>> outFiles;

    // What Start does: 0 when *PatchType is absent, else its number (1 when it is none).
    int PatchTypeNumber() const;
    // The window's caption: *Caption, or the layout's own when the script names none.
    std::string CaptionShown() const;
};

PatchSettings ReadPatchSettings(const TTinyCnf& script);
