#pragma once
// "config diff" and "config graph": the installer's tools over configuration texts, dispatched
// from the "config" command.
#include "cli/core/Command.h"

#include <QStringList>
#include <optional>

namespace cli {

// args: what follows "config diff" / "config graph". Return an ExitCode. A diff of one file
// compares the configuration of the controller the global options name with it.
int runConfigDiff(const QStringList& args, const GlobalOptions& options);
int runConfigGraph(const QStringList& args);
int runConfigHash(const QStringList& args);

// What differs between two configuration texts of the same edition, as config diff lists it.
// Nothing when a text does not read (why is on stderr; status is then 6).
std::optional<QStringList> DiffConfigTexts(const QString& pathA, const QString& textA, const QString& pathB,
                                           const QString& textB, int& status);

} // namespace cli
