#pragma once
// "update --hosts FILE|--all": the update of many controllers, in waves that stop at the first
// failure, with a state file that lets a second run finish what the first left.
#include "cli/core/Command.h"
#include "cli/settings/SettingsBackup.h"

namespace cli {

// The fleet's own options (--hosts, --all, --wait, --jobs, --canary, --max-failures, --state).
QStringList fleetUpdateFlags();
QStringList fleetUpdateValued();

// fleet: the fleet's options; updateArgs: the update's own options, given to each controller's
// update; resumeArgs: those of them that go with update --resume. Returns the exit status (0 all
// updated, 10 some failed or were not started).
int runFleetUpdate(const ParsedOptions& fleet, const QStringList& updateArgs, const QStringList& resumeArgs,
                   bool rehearse, const GlobalOptions& options);

} // namespace cli
