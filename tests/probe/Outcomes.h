// The outcomes of the registry path reader and of the install locator as one line of text each,
// the same for the Windows probes and for the unit tests that run the probes' case files
// (registry_cases.txt, locator_cases.txt) against the in-memory machine.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "lib/Tqmfile.h"
#include "lib/Tqmregistry.h"
#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"

namespace probe {

// Bytes outside printable ASCII as \xHH; both bytes of a double-byte character are escaped,
// whatever the value of the trail byte.
inline std::string Escaped(const std::string& text) {
    std::string out;
    for (std::size_t p = 1; p <= text.size(); ++p) {
        const unsigned char b = static_cast<unsigned char>(text[p - 1]);
        if (b >= 0x20 && b < 0x7F && ByteType(text, p) == mbSingleByte) {
            out += static_cast<char>(b);
            continue;
        }
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", b);
        out += hex;
    }
    return out;
}

// ReadRegistryString of the path: "true" or "false" and the value in brackets ("-" when it was
// left untouched), or "raise" and the message of the error it reports.
inline std::string ReadOutcome(const std::string& path) {
    const std::string untouched = "\x01untouched";
    std::string value = untouched;
    std::optional<Exception> error;
    const bool ok = ReadRegistryString(path, value, error);
    if (error) return "raise " + Escaped(error->Message()) + (value == untouched ? "" : " (value changed)");
    return std::string(ok ? "true " : "false ") + (value == untouched ? "-" : "[" + Escaped(value) + "]");
}

// FindProgramShortcut of the link path and ResolveShortcut of what it found: the result, the
// diagnostics and the path (the Programs folders written <P1> and <P2>), then "; resolve =>",
// the result and the target.
inline std::string FindOutcome(const std::string& linkPath, const std::string& p1, const std::string& p2) {
    auto shown = [&](const std::string& path) {
        for (const auto& [folder, name] : {std::pair{p1, "<P1>"}, std::pair{p2, "<P2>"}}) {
            if (!folder.empty() && path.rfind(folder, 0) == 0) return name + path.substr(folder.size());
        }
        return path;
    };
    TqmFile locator;
    std::string found = "-";
    std::uint32_t diagnostics = 0xFFFFFFFF;
    std::optional<Exception> error;
    const bool ok = locator.FindProgramShortcut(linkPath, found, diagnostics, error);
    if (error) return "raise " + Escaped(error->Message());
    char code[16];
    std::snprintf(code, sizeof code, "0x%03X", static_cast<unsigned>(diagnostics));
    std::string outcome = std::string(ok ? "true " : "false ") + code + " " + shown(found);
    if (!ok) return outcome;
    char target[os::kMaxPath];
    std::strcpy(target, "-");
    os::FindData data{};
    const bool resolved = locator.ResolveShortcut(found.c_str(), target, data);
    return outcome + "; resolve => " + (resolved ? "true " : "false ") + target;
}

}  // namespace probe
