#pragma once
// The simulator as a program: reads its command line, prepares its memory (state file, seeds),
// exports or lists what was asked, or serves until SIGINT/SIGTERM.
#include <QStringList>

namespace sim {

// arguments: the whole command line (the program first). Needs a running QCoreApplication; returns
// the exit status: 0 done or stopped by a signal (state saved), 1 cannot listen, 2 bad options, seed
// image or state file.
int runSimulator(const QStringList& arguments);

} // namespace sim
