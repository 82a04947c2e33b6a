#pragma once
// The tool's commands, family by family. Each family's folder defines its list; allCommands() puts
// them together for the command line, so a new family is one line here and one in Commands.cpp.
#include "cli/core/Command.h"

#include <vector>

namespace cli {

std::vector<Command> linkCommands();     // version, read, write, flash-upload, ext-save, http, restart
std::vector<Command> discoverCommands(); // discover
std::vector<Command> configCommands();   // config
std::vector<Command> flashCommands();    // flash, firmware
std::vector<Command> settingsCommands(); // backup, restore
std::vector<Command> updateCommands();   // resources, update
std::vector<Command> fleetCommands();    // drift
std::vector<Command> xet16Commands();    // xet16

// Every command of the tool.
std::vector<Command> allCommands();

} // namespace cli
