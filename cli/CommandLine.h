#pragma once
// nodarix-cli's command line: the global options, help, and the dispatch to one command under the
// controller's lock and the interrupt handling a writing command needs.
#include "cli/core/Command.h"

#include <QStringList>
#include <vector>

namespace cli {

// args: the arguments after the program's name. Returns the process's exit status.
int runCommandLine(QStringList args, const std::vector<Command>& commands);

} // namespace cli
