/*
 * Chooses the controllers a fleet command works on and runs them through a bounded pool.
 * selectFleet checks --all, --hosts, --jobs and --wait and reads a hosts file at once, while
 * discoverFleet fills the list for --all later with a UDP scan that takes the whole wait, so a
 * caller can refuse its other options before spending that wait. runFleetPool then starts at most
 * jobs items on a local event loop, each reporting its end through the callback it is given.
 * Hosts-file problems exit with usage status, an unreadable file with failure.
 */
#include "cli/fleet/FleetRun.h"

#include "cli/core/Command.h"
#include "comm/CommUdp.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <memory>

namespace cli {

void fleetError(const QString& command, const QString& message) {
    printError(QStringLiteral("nodarix-cli %1: %2").arg(command, message));
}

namespace {

// The --wait ceiling, 600000 ms being ten minutes.
constexpr int kMaxWaitMs = 600000;
constexpr int kMaxJobs = 256;

bool isHostName(const QString& text) {
    // Each dot-separated label is 1 to 63 letters, digits or hyphens, with no hyphen at either
    // end; the whole name is at most 253 characters.
    static const QRegularExpression name(QStringLiteral(
        "^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    return text.size() <= 253 && name.match(text).hasMatch();
}

// One line of a hosts file: ADDRESS or ADDRESS:PORT; nothing when it is neither.
std::optional<FleetController> controllerOf(const QString& line, quint16 defaultPort) {
    QString host = line;
    quint16 port = defaultPort;
    if (const qsizetype colon = line.lastIndexOf(QLatin1Char(':')); colon >= 0) {
        host = line.left(colon);
        bool ok = false;
        const uint number = line.mid(colon + 1).toUInt(&ok, 10);
        // !ok is tested first, so when the colon ends the line the empty number fails before
        // line.at reads past the end; the digit test makes the port start with a digit.
        if (!ok || number < 1 || number > 65535 || !line.at(colon + 1).isDigit())
            return std::nullopt;
        port = static_cast<quint16>(number);
    }
    // Digits and dots are an IPv4 address in full dotted form ("127.0.1" is a typing error, not a
    // short form); anything else must be a host name.
    const bool numeric =
        !host.isEmpty() && host.count(QRegularExpression(QStringLiteral("[0-9.]"))) == host.size();
    QHostAddress address;
    const bool ipv4 = numeric && host.count(QLatin1Char('.')) == 3 && address.setAddress(host) &&
                      address.protocol() == QAbstractSocket::IPv4Protocol;
    if (numeric ? !ipv4 : !isHostName(host))
        return std::nullopt;
    // IPv4 hosts take QHostAddress's text and names are lowercased, so readHosts catches "Plc1"
    // and "plc1" as one controller listed twice.
    return FleetController{ipv4 ? address.toString() : host.toLower(), port};
}

// The controllers of a hosts file; on a bad line or an unreadable file prints why and sets exitCode.
std::optional<std::vector<FleetController>> readHosts(const QString& command, const QString& path,
                                                      quint16 defaultPort, int& exitCode) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fleetError(command, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        exitCode = kExitFailure;
        return std::nullopt;
    }
    std::vector<FleetController> controllers;
    QSet<QString> seen;
    int number = 0;
    // number counts blank and comment lines too, so a message cites the file's own line; trimmed()
    // also drops a carriage return before each newline.
    for (const QByteArray& raw : file.readAll().split('\n')) {
        ++number;
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const auto controller = controllerOf(line, defaultPort);
        const QString why = !controller                          ? QStringLiteral("not ADDRESS[:PORT]")
                            : seen.contains(controller->label()) ? QStringLiteral("listed twice")
                                                                 : QString();
        if (!why.isEmpty()) {
            fleetError(command,
                       QStringLiteral("%1:%2: %3: \"%4\"").arg(path).arg(number).arg(why, line.left(80)));
            // A bad or repeated line refuses the whole file rather than skipping it.
            exitCode = kExitUsage;
            return std::nullopt;
        }
        seen.insert(controller->label());
        controllers.push_back(*controller);
    }
    // A file of only blanks and comments is refused like a bad line.
    if (controllers.empty()) {
        fleetError(command, QStringLiteral("%1 lists no controller").arg(path));
        exitCode = kExitUsage;
        return std::nullopt;
    }
    return controllers;
}

// Why an answer's advertised address is not taken, or nothing when it is. An answer is trusted only
// for the address it came from: one that names another could send the password hash anywhere.
std::optional<QString> untrusted(const QString& advertised, const QString& sender) {
    // An advertised host name is no valid QHostAddress, so it passes the address tests and is
    // refused only by the exact text comparison with the sender.
    const QHostAddress address(advertised);
    if (address.isLoopback())
        return QStringLiteral("a loopback address");
    if (address == QHostAddress(QHostAddress::AnyIPv4))
        return QStringLiteral("the unspecified address");
    if (address == QHostAddress(QHostAddress::Broadcast))
        return QStringLiteral("the broadcast address");
    if (address.isMulticast())
        return QStringLiteral("a multicast address");
    if (advertised != sender)
        return QStringLiteral("not the address it was sent from");
    return std::nullopt;
}

// The controllers that answer a discovery scan within waitMs, each address and port once; answers
// that cannot be trusted are listed on stderr and left out.
std::vector<FleetController> discover(const QString& command, int waitMs, quint16 defaultPort) {
    TCommUdp udp;
    QEventLoop loop;
    // The timer is armed before the scan, so the loop always runs the full waitMs and every answer
    // is collected before it returns.
    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
    udp.ScanNodarixs();
    loop.exec();
    std::vector<FleetController> controllers;
    QSet<QString> seen;
    int skipped = 0;
    for (qint32 i = 0; i < udp.ScanCount(); ++i) {
        bool ok = false;
        const uint port = udp.GetScanParam(i, 11).toUInt(&ok, 10);
        const FleetController c{udp.GetScanParam(i, 12),
                                ok && port >= 1 && port <= 65535 ? quint16(port) : defaultPort};
        // Duplicates are dropped before the trust check, so an untrusted answer repeated is
        // reported and counted once.
        if (c.host.isEmpty() || seen.contains(c.label()))
            continue;
        seen.insert(c.label());
        if (const auto why = untrusted(c.host, udp.ScanSender(i))) {
            fleetError(command, QStringLiteral("skipped the answer from %1 advertising %2: %3")
                                    .arg(udp.ScanSender(i), c.label(), *why));
            ++skipped;
            continue;
        }
        controllers.push_back(c);
    }
    if (skipped > 0)
        fleetError(command, QStringLiteral("%1 discovery answer(s) skipped").arg(skipped));
    if (udp.ScanDropped() > 0)
        fleetError(command, QStringLiteral(
                                "%1 more discovery answer(s) not taken: a scan takes at most %2 controllers")
                                .arg(udp.ScanDropped())
                                .arg(TCommUdp::kMaxControllers));
    return controllers;
}

} // namespace

std::optional<FleetSelection> selectFleet(const QString& command, const ParsedOptions& p, quint16 defaultPort,
                                          int defaultJobs, int& exitCode) {
    FleetSelection selection;
    selection.all = p.flags.contains(QStringLiteral("--all"));
    selection.jobs = defaultJobs;
    // Preset to usage status so every early return below reports it; readHosts may set failure
    // instead, and only a full success resets it to OK.
    exitCode = kExitUsage;
    // True when both or neither are given.
    if (selection.all == p.values.contains(QStringLiteral("--hosts"))) {
        fleetError(command, QStringLiteral("give either --all or --hosts FILE"));
        return std::nullopt;
    }
    if (p.values.contains(QStringLiteral("--jobs"))) {
        bool ok = false;
        selection.jobs = p.values.value(QStringLiteral("--jobs")).toInt(&ok, 10);
        if (!ok || selection.jobs < 1 || selection.jobs > kMaxJobs) {
            fleetError(command, QStringLiteral("--jobs takes 1 to %1 controllers at once").arg(kMaxJobs));
            return std::nullopt;
        }
    }
    if (p.values.contains(QStringLiteral("--wait"))) {
        bool ok = false;
        selection.waitMs = p.values.value(QStringLiteral("--wait")).toInt(&ok, 10);
        // --wait is refused without --all, even when its number is valid.
        if (!selection.all || !ok || selection.waitMs < 1 || selection.waitMs > kMaxWaitMs) {
            fleetError(command, QStringLiteral("--wait goes with --all, 1 to %1 ms").arg(kMaxWaitMs));
            return std::nullopt;
        }
    }
    if (!selection.all) {
        const auto listed =
            readHosts(command, p.values.value(QStringLiteral("--hosts")), defaultPort, exitCode);
        if (!listed)
            return std::nullopt;
        selection.controllers = *listed;
    }
    exitCode = kExitOk;
    return selection;
}

// On false the callers return time-out status; a hosts-file selection passes unchanged.
bool discoverFleet(const QString& command, FleetSelection& selection, quint16 defaultPort) {
    if (!selection.all)
        return true;
    selection.controllers = discover(command, selection.waitMs, defaultPort);
    if (selection.controllers.empty()) {
        fleetError(command, QStringLiteral("no controller answered the discovery scan"));
        return false;
    }
    return true;
}

std::size_t runFleetPool(std::size_t count, int jobs, const FleetStart& start,
                         const std::function<bool()>& stopStarting) {
    // The locals are captured by reference, which holds because loop.exec blocks until the last
    // item has ended; timers still pending go with context on return.
    QEventLoop loop;
    QObject context;
    std::size_t next = 0;
    int running = 0;
    // Each end is taken up from the event loop, so that an item that ends within its own start
    // does not start the next one inside it.
    std::function<void()> startMore = [&] {
        // With count 5 and jobs 2, items 0 and 1 start; each end starts the next, and after the
        // fifth end running reaches 0 and the loop quits. A count of 0 quits at the first call.
        // stopStarting only stops new starts, running items still finish.
        while (running < jobs && next < count && !(stopStarting && stopStarting())) {
            const std::size_t index = next++;
            ++running;
            // The flag makes done idempotent: a second call for the same item neither decrements
            // running again nor starts an extra item.
            auto ended = std::make_shared<bool>(false);
            start(index, [&, ended] {
                if (*ended)
                    return;
                *ended = true;
                // Deferred to the loop, so a done called inside start does not recurse into
                // startMore while its while loop is still running.
                QTimer::singleShot(0, &context, [&] {
                    --running;
                    startMore();
                });
            });
        }
        if (running == 0)
            loop.quit();
    };
    QTimer::singleShot(0, &context, [&] { startMore(); });
    loop.exec();
    // The number of items started, which is below count when stopStarting ended the starts early.
    return next;
}

} // namespace cli
