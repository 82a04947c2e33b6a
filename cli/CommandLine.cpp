/*
 * Reads the global options that come before the command name, answers help and version, and then
 * hands the remaining arguments to the named command. The password starts from NODARIX_PASSWORD
 * and can be replaced once, by either --password or --password-file. Read-only commands run
 * directly. Writing commands first get interrupt handling, and all but fleet runs also take a
 * per-controller lock before they run. Every dispatched result passes through printResult, and an
 * interrupt replaces the command's own status.
 */
#include "cli/CommandLine.h"

#include "cli/core/ControllerLock.h"
#include "cli/core/Interrupt.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextStream>
#include <algorithm>
#include <optional>

namespace cli {
namespace {

// Takes the list by value because it sorts its own copy by name.
QString usage(std::vector<Command> commands) {
    QString text;
    QTextStream out(&text);
    out << "Usage: nodarix-cli [global options] COMMAND [arguments]\n\n"
           "Global options (controller commands):\n"
           "  --host ADDRESS     controller address or name (default 192.168.0.177)\n"
           "  --port PORT        controller TCP port (default 7080)\n"
           "  --password TEXT    control password (default 8052); visible to every user of the computer\n"
           "                     while the command runs, prefer one of these two:\n"
           "  --password-file FILE  the control password from the first line of FILE\n"
           "                     (environment variable NODARIX_PASSWORD: the password when neither is "
           "given)\n"
           "  --timeout MS       connect and read time-out in milliseconds (default 5000)\n"
           "  -h, --help         this help;  --version  the tool's version\n\nCommands:\n";
    std::sort(commands.begin(), commands.end(),
              [](const Command& a, const Command& b) { return a.name < b.name; });
    // A synopsis is "ARGUMENTS  description"; the descriptions are lined up in one column.
    static const QRegularExpression gap(QStringLiteral("\\s{2,}"));
    for (const auto& c : commands) {
        // A synopsis that starts with blanks has no arguments, only a description.
        const QString synopsis =
            c.synopsis.front().isSpace() ? QStringLiteral("  ") + c.synopsis.trimmed() : c.synopsis.trimmed();
        // The first run of two or more blanks splits the arguments from the description; "FILE [-o
        // DIR]  Writes it" gives the usage "NAME FILE [-o DIR]".
        const auto match = gap.match(synopsis);
        const QString usageText =
            (c.name + QLatin1Char(' ') + (match.hasMatch() ? synopsis.left(match.capturedStart()) : synopsis))
                .trimmed();
        const QString description = match.hasMatch() ? synopsis.mid(match.capturedEnd()) : QString();
        // Usage texts up to 36 characters are padded to 38, so with the 2-space indent every
        // description starts at column 40. A longer usage text puts its description on the next
        // line, indented the same 40 columns.
        if (description.isEmpty())
            out << "  " << usageText << '\n';
        else if (usageText.size() <= 36)
            out << "  " << usageText.leftJustified(38) << description << '\n';
        else
            out << "  " << usageText << "\n" << QString(40, QLatin1Char(' ')) << description << '\n';
    }
    out << "\n\"nodarix-cli help COMMAND\" shows a command's own help.\n"
           "Exit status: 0 done, 1 local failure, 2 usage error or refused input, 3 controller does not "
           "answer,\n"
           "4 unrecognised reply, 5 wrong reply or refused, 6 configuration text error, 7 flash image build "
           "failed,\n"
           "8 the controller holds other bytes than were written (--verify, and the check at the end\n"
           "of an update, which also finds another firmware version), 9 the controller cannot be updated\n"
           "(version, programming jumper or edition) or is not the one a backup was made of,\n"
           "10 a fleet update that did not update every controller (some failed or were not started),\n"
           "11 a backup does not match its manifest, 130 or 143 a writing command was stopped by SIGINT or\n"
           "SIGTERM (at an exchange boundary; it says what the controller holds and how to finish).\n"
           "Commands that write to a controller (restore, update, resources upload, write, flash-upload,\n"
           "ext-save, xet16, http, restart) hold a lock per controller address and port; a second one waits\n"
           "up to its time-out for the first to end, then is refused (exit 2).\n\n"
           "An update that fails after it cleared the configuration names its backup folder and prints\n"
           "the command that finishes it from there: nodarix-cli --host ADDRESS update --resume BACKUP_DIR.\n"
           "\"nodarix-cli update --rehearse\" shows what an update would do, writing nothing.\n"
           "--json (discover, version, backup, restore, update, drift, config diff): one JSON document on\n"
           "stdout describing the result, also on failure; its fields are named in each command's help.\n";
    return text;
}

const Command* findCommand(const std::vector<Command>& commands, const QString& name) {
    for (const auto& c : commands)
        if (c.name == name)
            return &c;
    return nullptr;
}

// The first line of a file, without its line end; nothing when the file cannot be read.
std::optional<QString> firstLineOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        printError(QStringLiteral("nodarix-cli: cannot read the password file %1: %2")
                       .arg(path, file.errorString()));
        return std::nullopt;
    }
    // The read is capped, so a file without line ends is not taken whole; an empty file gives an
    // empty password.
    QByteArray line = file.readLine(4096);
    // Strips both LF and CR so that a Windows line end does not become part of the password.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

// Only base-10 text is taken. value is written even when it is above max, so callers must check
// the result.
bool parseNumber(const QString& text, quint64 max, quint64& value) {
    bool ok = false;
    value = text.toULongLong(&ok, 10);
    return ok && value <= max;
}

} // namespace

int runCommandLine(QStringList args, const std::vector<Command>& commands) {
    GlobalOptions options;
    // The environment is not shown by ps to other users, the command line is.
    if (qEnvironmentVariableIsSet("NODARIX_PASSWORD"))
        options.password = qEnvironmentVariable("NODARIX_PASSWORD");
    bool passwordGiven = false;

    // Options are read only before the command name: the first argument without a leading dash
    // ends the loop. Every option except help and version takes the next argument as its value,
    // even when that value starts with a dash.
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("-"))) {
        const QString opt = args.takeFirst();
        if (opt == QLatin1String("-h") || opt == QLatin1String("--help")) {
            printOut(usage(commands));
            return kExitOk;
        }
        if (opt == QLatin1String("--version")) {
            printOut(QStringLiteral("nodarix-cli %1\n").arg(QLatin1String(NODARIX_TOOL_VERSION)));
            return kExitOk;
        }
        if (args.isEmpty()) {
            printError(QStringLiteral("nodarix-cli: option %1 needs a value").arg(opt));
            return kExitUsage;
        }
        const QString value = args.takeFirst();
        quint64 number = 0;
        if (opt == QLatin1String("--host")) {
            if (value.trimmed().isEmpty()) {
                printError(QStringLiteral("nodarix-cli: --host needs a non-empty address"));
                return kExitUsage;
            }
            options.host = value;
        } else if (opt == QLatin1String("--port")) {
            // Zero is rejected here; parseNumber caps the value at 65535, so the cast cannot wrap.
            if (!parseNumber(value, 65535, number) || number == 0) {
                printError(QStringLiteral("nodarix-cli: bad port \"%1\" (1 to 65535)").arg(value));
                return kExitUsage;
            }
            options.port = static_cast<quint16>(number);
        } else if (opt == QLatin1String("--password") || opt == QLatin1String("--password-file")) {
            // One flag covers both forms, so giving either form twice, or both, is a usage error.
            if (passwordGiven) {
                printError(
                    QStringLiteral("nodarix-cli: give the password once, by --password or --password-file"));
                return kExitUsage;
            }
            passwordGiven = true;
            if (opt == QLatin1String("--password")) {
                options.password = value;
            } else if (const auto line = firstLineOf(value)) {
                options.password = *line;
            } else {
                // An unreadable password file is a local failure (exit 1), not a usage error;
                // firstLineOf has already printed why.
                return kExitFailure;
            }
        } else if (opt == QLatin1String("--timeout")) {
            if (!parseNumber(value, 600000, number) || number == 0) {
                printError(QStringLiteral("nodarix-cli: bad time-out \"%1\" (1 to 600000 ms)").arg(value));
                return kExitUsage;
            }
            options.timeoutMs = static_cast<quint32>(number);
        } else {
            printError(QStringLiteral("nodarix-cli: unknown option %1 (see nodarix-cli --help)").arg(opt));
            return kExitUsage;
        }
    }
    if (args.isEmpty()) {
        // With no command, the full usage goes to stderr with the usage status.
        printError(usage(commands));
        return kExitUsage;
    }
    const QString name = args.takeFirst();
    if (name == QLatin1String("help")) {
        if (args.isEmpty()) {
            printOut(usage(commands));
            return kExitOk;
        }
        // "help COMMAND" prints that command's help; any further arguments are ignored.
        const Command* c = findCommand(commands, args.first());
        if (!c) {
            printError(QStringLiteral("nodarix-cli: unknown command \"%1\"").arg(args.first()));
            return kExitUsage;
        }
        printOut(c->help);
        return kExitOk;
    }
    const Command* command = findCommand(commands, name);
    if (!command) {
        printError(QStringLiteral("nodarix-cli: unknown command \"%1\" (see nodarix-cli --help)").arg(name));
        return kExitUsage;
    }
    // --help or -h anywhere among the command's arguments wins over running the command.
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        printOut(command->help);
        return kExitOk;
    }
    // The command's json predicate sees the arguments with --json still present. Only when it
    // accepts them is --json removed, so run never receives it, and JSON output is started.
    if (command->json && command->json(args) && args.removeAll(QStringLiteral("--json")) > 0)
        startJsonOutput();
    if (!command->writes)
        return printResult(name, command->run(args, options));
    // Interrupt handling is installed before the lock is taken, so a signal that arrives while
    // waiting for another holder is also reported as an interrupt.
    catchInterrupts();
    // Fleet runs skip the single-controller lock and run directly.
    if (command->fleet && command->fleet(args))
        return printResult(name, command->run(args, options));
    ControllerLock lock;
    // A lock that is not acquired gives exit 2, the refusal named in the usage text, unless an
    // interrupt caused it.
    if (!lock.acquire(options))
        return printResult(name,
                           interruptSignal() ? reportInterrupt(name, command->onInterrupt) : kExitUsage);
    const int status = command->run(args, options);
    // An interrupt during the run replaces whatever status the command returned.
    return printResult(name, interruptSignal() ? reportInterrupt(name, command->onInterrupt) : status);
}

} // namespace cli
