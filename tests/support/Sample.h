// The sample patch as the build makes it (resources/sample.py, into VP_SAMPLE_DIR), for the
// tests of the installer and of the packer.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

// The sample's script: 18 lines, code page 932, CR LF after every line.
inline const std::string& SampleScript() {
    static const std::string script = [] {
        std::ifstream in(VP_SAMPLE_DIR "/script.txt", std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }();
    return script;
}

// Its caption: "Sorvane 修正プログラム ver 1.1".
inline const std::string kSampleCaption = "Sorvane \x8F\x43\x90\xB3\x83\x76\x83\x8D\x83\x4F\x83\x89\x83\x80 ver 1.1";
