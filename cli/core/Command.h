#pragma once
// One sub-command of nodarix-cli. Each family of commands (link, config, flash, settings, update, fleet,
// extension module) lists its own (cli/Commands.h), so that the command line stays a dispatcher.
#include "cli/core/Output.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace cli {

// Process exit codes shared by every command.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailure = 1,         // local failure (file cannot be written, ...)
    kExitUsage = 2,           // bad option, unknown command, refused input; nothing was sent
    kExitTimeOut = 3,         // statResTimeOut
    kExitUnknown = 4,         // statResUnkn
    kExitError = 5,           // statResErr
    kExitConfig = 6,          // configuration reader failed
    kExitFlashBuild = 7,      // flash image could not be built
    kExitVerify = 8,          // what the controller holds differs from what was written
    kExitRefused = 9,         // the controller cannot be worked on (version, jumper or edition)
    kExitPartial = 10,        // a fleet run in which some controllers failed or were not started
    kExitBackupMismatch = 11, // a backup does not match its manifest, or has none
};

// Options that precede the command name and apply to every controller command.
struct GlobalOptions {
    QString host = QStringLiteral("192.168.0.177");
    quint16 port = 7080;
    QString password = QStringLiteral("8052");
    quint32 timeoutMs = 5000;
};

struct Command {
    QString name;     // "version", "config", ...
    QString synopsis; // one line for the command list, after the name
    QString help;     // full help text shown by "nodarix-cli help NAME" and "NAME --help"
    // args: everything after the command name. Returns an ExitCode.
    std::function<int(const QStringList& args, const GlobalOptions& options)> run;
    // It writes to a controller: it runs under the controller's lock, and SIGINT and SIGTERM stop it
    // at the next exchange boundary.
    bool writes = false;
    // Said when such a command is interrupted after it began sending (empty: the general text).
    QString onInterrupt = {};
    // Whether these arguments (after the command name) may take --json: the result as one JSON
    // document on stdout. Null: never.
    std::function<bool(const QStringList& args)> json = {};
    // Whether these arguments name many controllers: then each controller's own run takes its lock
    // and stops at an interrupt, and the command only passes the interrupt on. Null: never.
    std::function<bool(const QStringList& args)> fleet = {};
};

} // namespace cli
