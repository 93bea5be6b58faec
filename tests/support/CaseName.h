// Names for the cases of parameterised tests, in the tests of the installer and of the packer.
#pragma once

#include <cctype>
#include <string>

// A test name made of a case's description: the words run together, each capitalised, everything
// but letters and digits left out ("in P1, virtual" -> InP1Virtual).
inline std::string CaseName(const std::string& what) {
    std::string name;
    bool capital = true;
    for (unsigned char c : what) {
        if (!std::isalnum(c)) {
            capital = true;
            continue;
        }
        name += static_cast<char>(capital ? std::toupper(c) : c);
        capital = false;
    }
    return name.empty() ? "Empty" : name;
}

// The name of a parameterised test from its case's `what`.
struct NameByWhat {
    template <class Info>
    std::string operator()(const Info& info) const {
        return CaseName(info.param.what);
    }
};
