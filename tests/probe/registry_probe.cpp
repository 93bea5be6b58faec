// Reads registry values through the registry path reader on a real system: one path a line on
// standard input (code page 932 bytes), one outcome a line out (probe::ReadOutcome).
#include <cstdio>
#include <string>

#include "tests/probe/Outcomes.h"

namespace {

// The next line of standard input without its line break; false at the end.
bool ReadLine(std::string& line) {
    line.clear();
    int c;
    while ((c = std::getchar()) != EOF && c != '\n') line += static_cast<char>(c);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return c != EOF || !line.empty();
}

}  // namespace

int main() {
    std::string path;
    while (ReadLine(path)) std::printf("%s\n", probe::ReadOutcome(path).c_str());
    return 0;
}
