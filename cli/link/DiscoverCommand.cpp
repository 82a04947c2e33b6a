// "discover": the controllers that answer a discovery scan on the local networks, one line each.
#include "cli/Commands.h"
#include "cli/core/Command.h"
#include "comm/CommUdp.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>
#include <cstdio>

namespace cli {
namespace {

const char kHelp[] =
    "Usage: nodarix-cli discover [--wait MS] [--raw] [--json]\n"
    "\n"
    "Broadcasts one discovery request from UDP port 7080 of each own IPv4 address and listens on UDP\n"
    "port 7080 for MS milliseconds (default 2000). Prints one line per answer in order of arrival:\n"
    "ADDRESS<TAB>PORT<TAB>NAME<TAB>MAC (control characters of a name shown as \\xHH, a backslash as\n"
    "\\\\); with --raw each answer's whole entry instead, its fourteen fields joined by \";\", one byte\n"
    "per character.\n"
    "A scan lists at most 512 distinct controllers (address and port) and 1024 answers; how many more\n"
    "answered is said on stderr.\n"
    "--json: one JSON document on stdout once the scan has ended: {\"controllers\": [{\"address\",\n"
    "\"port\", \"name\", \"mac\"}], \"dropped\": answers not listed, \"command\", \"exit\", and \"error\"\n"
    "when the exit status is not 0}; the name as the controller sent it (JSON escapes what is not\n"
    "printable).\n"
    "The global options --host, --port, --password and --timeout do not apply.\n"
    "Exit status: 0 at least one controller answered, 3 none did, 2 usage error.\n";

constexpr int kDefaultWaitMs = 2000;
constexpr int kMaxWaitMs = 600000;

// Writes the bytes unchanged and flushes at once, so each raw answer shows as soon as it arrives
// rather than when the process ends.
void writeOut(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

// Called once per answerReceived signal; with --json nothing is printed per answer, because the
// whole document is built after the scan. The tab line uses the same four fields that the JSON
// below calls address, port, name and mac, and only the name goes through printableField.
void printAnswer(const TCommUdp& udp, qint32 index, bool raw) {
    if (jsonOutput())
        return;
    if (raw) {
        // The entry's characters are the answer's byte values; written back as those bytes.
        writeOut(udp.Entries().at(index).toLatin1() + '\n');
        return;
    }
    const QString line = QStringList{udp.GetScanParam(index, 12), udp.GetScanParam(index, 11),
                                     printableField(udp.GetScanParam(index, 9)), udp.GetScanParam(index, 6)}
                             .join(QLatin1Char('\t'));
    printOut(line + QLatin1Char('\n'));
}

// Reads the arguments by hand. A --wait with no value after it fails the i + 1 check and is
// refused as an unknown argument: "discover --wait" exits 2 with "unknown argument --wait".
int runDiscover(const QStringList& args, const GlobalOptions&) {
    int waitMs = kDefaultWaitMs;
    bool raw = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--raw")) {
            raw = true;
        } else if (a == QLatin1String("--wait") && i + 1 < args.size()) {
            bool ok = false;
            // ++i consumes the value, so it is never read as an argument itself; base 10 rejects
            // "2s" or "0x10", and 0 or 600001 fall outside the range.
            waitMs = args.at(++i).toInt(&ok, 10);
            if (!ok || waitMs < 1 || waitMs > kMaxWaitMs) {
                printError(QStringLiteral("nodarix-cli discover: bad wait \"%1\" (1 to %2 ms)")
                               .arg(args.at(i))
                               .arg(kMaxWaitMs));
                return kExitUsage;
            }
        } else {
            printError(
                QStringLiteral("nodarix-cli discover: unknown argument %1 (see nodarix-cli help discover)")
                    .arg(a));
            return kExitUsage;
        }
    }

    // udp lives on this stack frame until the results below have been read from it.
    TCommUdp udp;
    // Connected before ScanNodarixs starts the scan, so every answer reaches printAnswer, in the
    // order it arrives.
    QObject::connect(&udp, &TCommUdp::answerReceived, &udp,
                     [&udp, raw](qint32 index) { printAnswer(udp, index, raw); });
    // The timer's context is udp, so it cannot fire once udp is gone; exec returns once waitMs has
    // passed.
    QTimer::singleShot(waitMs, &udp, [] { QCoreApplication::quit(); });
    udp.ScanNodarixs();
    QCoreApplication::exec();
    // Answers beyond the scan's limits are counted, not listed, and reported on stderr only after
    // the whole wait.
    if (udp.ScanDropped() > 0)
        printError(
            QStringLiteral("nodarix-cli discover: %1 more answer(s) not listed: a scan lists at most %2 "
                           "controllers and %3 answers")
                .arg(udp.ScanDropped())
                .arg(TCommUdp::kMaxControllers)
                .arg(TCommUdp::kMaxEntries));
    QJsonArray controllers;
    // The JSON document is built from the scan's listed entries after the loop has ended; the port
    // is turned into a JSON number.
    for (qint32 i = 0; i < udp.ScanCount(); ++i)
        controllers.append(QJsonObject{{QStringLiteral("address"), udp.GetScanParam(i, 12)},
                                       {QStringLiteral("port"), udp.GetScanParam(i, 11).toInt()},
                                       {QStringLiteral("name"), udp.GetScanParam(i, 9)},
                                       {QStringLiteral("mac"), udp.GetScanParam(i, 6)}});
    setResult(QStringLiteral("controllers"), controllers);
    setResult(QStringLiteral("dropped"), udp.ScanDropped());
    if (udp.ScanCount() == 0)
        printError(QStringLiteral("nodarix-cli discover: no controller answered"));
    // No answer gives exit 3 (kExitTimeOut), as the help promises; one answer or more gives 0.
    return udp.ScanCount() > 0 ? kExitOk : kExitTimeOut;
}

} // namespace

// The last field accepts every argument list, leaving all checking to runDiscover, which reports
// its own usage errors.
std::vector<Command> discoverCommands() {
    return {Command{
        QStringLiteral("discover"),
        QStringLiteral("[--wait MS] [--raw] [--json]  list the controllers that answer a discovery scan"),
        QString::fromUtf8(kHelp),
        runDiscover,
        false,
        {},
        [](const QStringList&) { return true; },
    }};
}

} // namespace cli
