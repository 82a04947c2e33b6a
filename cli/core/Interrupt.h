#pragma once
// SIGINT and SIGTERM while a command writes to a controller: the command stops at the next exchange
// boundary (the exchange under way ends as it would, nothing more is sent), says what the controller
// now holds and how to finish, and exits 128 + the signal's number.
#include <QString>
#include <functional>

class TCommTask;

namespace cli {

// Catches SIGINT and SIGTERM from now on instead of ending the process at once.
void catchInterrupts();
// The signal caught (SIGINT or SIGTERM), or 0.
int interruptSignal();
// "SIGINT" or "SIGTERM".
QString interruptName();

// The pools a command talks through; an interrupt makes each stop sending (TCommTask::StopSending),
// also one registered after it.
void watchPool(TCommTask& pool);
void unwatchPool(TCommTask& pool);
// Looks at the signal flag and stops the watched pools when it is set; true once interrupted.
// The command's loops call it between their polls.
bool checkInterrupt();

// What the controller holds and how to finish, said when the command was interrupted; a command that
// knows better than the general text sets it as its work goes on (the latest one counts).
void setInterruptReport(std::function<QString()> report);
// Prints on stderr what the controller holds: nothing sent when no pool was ever watched, else the
// command's report, else `advice` (the command's own general text, may be empty). Returns 128 + signal.
int reportInterrupt(const QString& command, const QString& advice);

} // namespace cli
