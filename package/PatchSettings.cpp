// What a patch's script sets.
#include "package/PatchSettings.h"

#include "package/Format.h"
#include "rtl/SysUtils.h"

// Each scalar key is copied only when the script has it, so a key that is absent stays empty while
// a key present with an empty value holds an empty string.
PatchSettings ReadPatchSettings(const TTinyCnf& script) {
    PatchSettings settings;
    auto value = [&script](const char* key, std::optional<std::string>& out) {
        std::string text;
        if (script.GetValue(key, text)) out = std::move(text);
    };
    value(format::kKeyCaption, settings.caption);
    value(format::kKeyGameTitle, settings.gameTitle);
    value(format::kKeyPatchType, settings.patchType);
    value(format::kKeyLinkPath, settings.linkPath);
    value(format::kKeySteamAppId, settings.steamAppId);
    TStringList items;
    // A present list is copied whole, while an absent list leaves outFiles empty.
    if (script.GetList(format::kListOutFiles, items)) settings.outFiles = items.Items();
    return settings;
}

int PatchSettings::PatchTypeNumber() const {
    // A present value that does not parse as a whole number becomes kPatchTypeNotANumber through
    // StrToIntDef, and an absent one becomes kPatchTypeAbsent.
    return patchType ? StrToIntDef(*patchType, format::kPatchTypeNotANumber) : format::kPatchTypeAbsent;
}

std::string PatchSettings::CaptionShown() const { return caption.value_or(format::kDefaultCaption); }
