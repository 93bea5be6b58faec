// UI driver of the end-to-end tests: starts one Windows program, then answers line commands on
// stdin about that program's windows with one line of JSON each on stdout (tests/e2e/README.md).
#include "rtl/win32/WinApi.h"

#include <map>
#include <string>

#include "Arguments.h"
#include "Commands.h"
#include "Errors.h"
#include "Json.h"
#include "Target.h"

namespace uidriver {

std::string LastErrorText(const char* what) {
    DWORD code = GetLastError();
    char buffer[512] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                   MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), buffer, sizeof buffer, nullptr);
    std::string text = std::string(what) + " failed (error " + std::to_string(code) + ")";
    // The system text is in the ANSI code page; keep only its ASCII so the JSON stays UTF-8.
    std::string ascii;
    for (char c : std::string(buffer)) {
        if (c >= 0x20 && c < 0x7F) ascii += c;
    }
    return ascii.empty() ? text : text + ": " + ascii;
}

namespace {

const std::map<std::string, Command> kCommands = {
    {"start", CmdStart},
    {"wait-exit", CmdWaitExit},
    {"windows", CmdWindows},
    {"wait-window", CmdWaitWindow},
    {"controls", CmdControls},
    {"wait-dialog", CmdWaitDialog},
    {"wait-gone", CmdWaitGone},
    {"press", CmdPress},
    {"click", CmdClick},
    {"set-text", CmdSetText},
    {"close", CmdClose},
    {"syscommand", CmdSyscommand},
    {"key", CmdKey},
    {"cursor", CmdCursor},
    {"color", CmdColor},
    {"tree", CmdTree},
    {"tree-select", CmdTreeSelect},
    {"sync", CmdSync},
    {"kill", CmdKill},
    {"hold", CmdHold},
    {"release", CmdRelease},
    {"font", CmdFont},
    {"dpi", CmdDpi},
    {"dpi-changed", CmdDpiChanged},
};

std::string Execute(Target& target, const std::string& line) {
    try {
        Args args(Tokenize(line));
        if (args.Size() == 0) Fail("empty command");
        auto command = kCommands.find(args.At(0));
        if (command == kCommands.end()) Fail("unknown command: " + args.At(0));
        return command->second(target, args);
    } catch (const CommandError& error) {
        return JsonObject().Str("error", error.message).Done();
    } catch (const std::exception& error) {
        return JsonObject().Str("error", std::string("bad argument: ") + error.what()).Done();
    }
}

void WriteLine(HANDLE out, const std::string& json) {
    std::string line = json + "\n";
    DWORD written = 0;
    WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace

}  // namespace uidriver

int main() {
    using namespace uidriver;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    Target target;
    std::string pending;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        pending.append(buffer, got);
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line == "quit") {
                target.Kill();
                return 0;
            }
            WriteLine(out, Execute(target, line));
        }
    }
    target.Kill();
    return 0;
}
