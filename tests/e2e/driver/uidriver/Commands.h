// The UI driver's commands: each takes the program under test and the command's words and gives
// its one-line JSON answer, or fails with a CommandError. tests/e2e/README.md lists them.
#pragma once

#include <string>

#include "Arguments.h"
#include "Target.h"

namespace uidriver {

using Command = std::string (*)(Target& target, const Args& args);

// The program and its windows (ProgramCommands.cpp).
std::string CmdStart(Target& target, const Args& args);
std::string CmdWaitExit(Target& target, const Args& args);
std::string CmdKill(Target& target, const Args& args);
std::string CmdWindows(Target& target, const Args& args);
std::string CmdWaitWindow(Target& target, const Args& args);
std::string CmdControls(Target& target, const Args& args);
std::string CmdWaitDialog(Target& target, const Args& args);
std::string CmdWaitGone(Target& target, const Args& args);
std::string CmdSync(Target& target, const Args& args);
std::string CmdHold(Target& target, const Args& args);
std::string CmdRelease(Target& target, const Args& args);

// What a user does (InputCommands.cpp).
std::string CmdPress(Target& target, const Args& args);
std::string CmdClick(Target& target, const Args& args);
std::string CmdSetText(Target& target, const Args& args);
std::string CmdClose(Target& target, const Args& args);
std::string CmdSyscommand(Target& target, const Args& args);
std::string CmdKey(Target& target, const Args& args);
std::string CmdCursor(Target& target, const Args& args);
std::string CmdColor(Target& target, const Args& args);

// The folder dialog's tree (TreeCommands.cpp).
std::string CmdTree(Target& target, const Args& args);
std::string CmdTreeSelect(Target& target, const Args& args);

// Sizes on screens of other DPIs (DpiCommands.cpp).
std::string CmdFont(Target& target, const Args& args);
std::string CmdDpi(Target& target, const Args& args);
std::string CmdDpiChanged(Target& target, const Args& args);

}  // namespace uidriver
