/*
 * Joins every family's commands in the order the families are listed, moving each command out of
 * its family's vector.
 */
#include "cli/Commands.h"

namespace cli {

std::vector<Command> allCommands() {
    std::vector<Command> all;
    for (auto family : {linkCommands, discoverCommands, configCommands, flashCommands, settingsCommands,
                        updateCommands, fleetCommands, xet16Commands})
        for (Command& command : family())
            all.push_back(std::move(command));
    return all;
}

} // namespace cli
