// The layout compiler that the build runs: compile_layout TEXT COMPACT writes the compact form
// of a window's text form description (code page 932), or names the line that is wrong.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "ui/LayoutText.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: compile_layout TEXT COMPACT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "compile_layout: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string compact;
    try {
        compact = CompileLayout(text);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[1], e.Message().c_str());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(compact.data(), static_cast<std::streamsize>(compact.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "compile_layout: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
