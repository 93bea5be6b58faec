// Finding an installed face for the layout's font, and making the font.
#include "ui/win32/Fonts.h"

#include <string>
#include <string_view>
#include <vector>

#include "rtl/win32/Text.h"
#include "ui/win32/Dpi.h"

namespace ui_backend {

namespace {

int CALLBACK FoundFace(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool FaceInstalled(std::wstring_view face, BYTE charset) {
    if (face.empty() || face.size() >= LF_FACESIZE) return false;
    LOGFONTW lf{};
    lf.lfCharSet = charset;
    face.copy(lf.lfFaceName, LF_FACESIZE - 1);
    bool found = false;
    const ScopedWindowDc screen = GetWindowDc(nullptr);
    EnumFontFamiliesExW(screen.Get().dc, &lf, FoundFace, reinterpret_cast<LPARAM>(&found), 0);
    return found;
}

// The layout's face when it is installed, else the first installed Japanese face we know,
// else whatever the system gives for the character set.
std::wstring FindFace(const std::wstring& wanted, BYTE charset) {
    if (FaceInstalled(wanted, charset)) return wanted;
    for (const wchar_t* face :
         {L"MS PGothic", L"IPAPGothic", L"IPAGothic", L"MS UI Gothic", L"Meiryo UI", L"VL PGothic", L"Takao PGothic"}) {
        if (FaceInstalled(face, charset)) return face;
    }
    return std::wstring();
}

// FindFace once per face and character set: every control of the window names the same one,
// and each look asks the system for its fonts. A window has a font or two, so a list will do.
const std::wstring& ResolveFace(const TFont& font) {
    struct Found {
        std::string name;
        int charset;
        std::wstring face;
    };
    static std::vector<Found> found;
    for (const Found& f : found) {
        if (f.name == font.Name && f.charset == font.Charset) return f.face;
    }
    found.push_back(
        {font.Name, font.Charset, FindFace(WideText(font.Name, kProductCodePage), static_cast<BYTE>(font.Charset))});
    return found.back().face;
}

}  // namespace

ScopedGdiObject<HFONT> MakeFont(const TFont& font, int dpi) {
    LOGFONTW lf{};
    lf.lfHeight = Scaled(font.Height, dpi);
    lf.lfWeight = FW_NORMAL;
    lf.lfUnderline = font.Underline ? TRUE : FALSE;
    lf.lfCharSet = static_cast<BYTE>(font.Charset);
    lf.lfQuality = DEFAULT_QUALITY;
    ResolveFace(font).copy(lf.lfFaceName, LF_FACESIZE - 1);
    return ScopedGdiObject<HFONT>(CreateFontIndirectW(&lf));
}

}  // namespace ui_backend
