// "backup --all" and "backup --hosts FILE": the settings read chain run against many controllers at
// once, at most --jobs of them at a time, one chain object per controller on the one event loop, each
// with a task pool of its own released when it ends (so the worker threads are bounded by --jobs too).
// The files are written once every controller has ended, so that each file name can be chosen
// knowing every serial number of the run.
#include "cli/ChainRunner.h"
#include "cli/CliCommand.h"
#include "cli/SettingsBackup.h"
#include "comm/CommUdp.h"
#include "workflows/Recognition.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace cli {
namespace {

constexpr int kDefaultWaitMs = 2000;
constexpr int kMaxWaitMs = 600000;
constexpr int kDefaultJobs = 16;
constexpr int kMaxJobs = 256;

struct Controller {
    QString host;
    quint16 port = 0;
    QString label() const { return QStringLiteral("%1:%2").arg(host).arg(port); }
};

void usageError(const QString& message) {
    printError(QStringLiteral("nodarix-cli backup: %1").arg(message));
}

bool isHostName(const QString& text) {
    static const QRegularExpression name(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    return text.size() <= 253 && name.match(text).hasMatch();
}

// One line of a hosts file: ADDRESS or ADDRESS:PORT; nothing when it is neither.
std::optional<Controller> controllerOf(const QString& line, quint16 defaultPort) {
    QString host = line;
    quint16 port = defaultPort;
    if (const qsizetype colon = line.lastIndexOf(QLatin1Char(':')); colon >= 0) {
        host = line.left(colon);
        bool ok = false;
        const uint number = line.mid(colon + 1).toUInt(&ok, 10);
        if (!ok || number < 1 || number > 65535 || !line.at(colon + 1).isDigit())
            return std::nullopt;
        port = static_cast<quint16>(number);
    }
    // Digits and dots are an IPv4 address in full dotted form ("127.0.1" is a typing error, not a
    // short form); anything else must be a host name.
    const bool numeric = !host.isEmpty() && host.count(QRegularExpression(QStringLiteral("[0-9.]"))) == host.size();
    QHostAddress address;
    const bool ipv4 = numeric && host.count(QLatin1Char('.')) == 3 && address.setAddress(host) &&
                      address.protocol() == QAbstractSocket::IPv4Protocol;
    if (numeric ? !ipv4 : !isHostName(host))
        return std::nullopt;
    return Controller{ipv4 ? address.toString() : host.toLower(), port};
}

// The controllers of a hosts file; on a bad line or an unreadable file prints why and sets exitCode.
std::optional<std::vector<Controller>> readHosts(const QString& path, quint16 defaultPort, int& exitCode) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        usageError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        exitCode = kExitFailure;
        return std::nullopt;
    }
    std::vector<Controller> controllers;
    QSet<QString> seen;
    int number = 0;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        ++number;
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const auto controller = controllerOf(line, defaultPort);
        const QString why = !controller                         ? QStringLiteral("not ADDRESS[:PORT]")
                            : seen.contains(controller->label()) ? QStringLiteral("listed twice")
                                                                 : QString();
        if (!why.isEmpty()) {
            usageError(QStringLiteral("%1:%2: %3: \"%4\"").arg(path).arg(number).arg(why, line.left(80)));
            exitCode = kExitUsage;
            return std::nullopt;
        }
        seen.insert(controller->label());
        controllers.push_back(*controller);
    }
    if (controllers.empty()) {
        usageError(QStringLiteral("%1 lists no controller").arg(path));
        exitCode = kExitUsage;
        return std::nullopt;
    }
    return controllers;
}

// Why an answer's advertised address is not taken, or nothing when it is. An answer is trusted only
// for the address it came from: one that names another could send the password hash anywhere.
std::optional<QString> untrusted(const QString& advertised, const QString& sender) {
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
std::vector<Controller> discover(int waitMs, quint16 defaultPort) {
    TCommUdp udp;
    QEventLoop loop;
    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
    udp.ScanNodarixs();
    loop.exec();
    std::vector<Controller> controllers;
    QSet<QString> seen;
    int skipped = 0;
    for (qint32 i = 0; i < udp.ScanCount(); ++i) {
        bool ok = false;
        const uint port = udp.GetScanParam(i, 11).toUInt(&ok, 10);
        const Controller c{udp.GetScanParam(i, 12), ok && port >= 1 && port <= 65535 ? quint16(port) : defaultPort};
        if (c.host.isEmpty() || seen.contains(c.label()))
            continue;
        seen.insert(c.label());
        if (const auto why = untrusted(c.host, udp.ScanSender(i))) {
            usageError(QStringLiteral("skipped the answer from %1 advertising %2: %3")
                           .arg(udp.ScanSender(i), c.label(), *why));
            ++skipped;
            continue;
        }
        controllers.push_back(c);
    }
    if (skipped > 0)
        usageError(QStringLiteral("%1 discovery answer(s) skipped").arg(skipped));
    if (udp.ScanDropped() > 0)
        usageError(
            QStringLiteral("%1 more discovery answer(s) not taken: a scan takes at most %2 controllers")
                .arg(udp.ScanDropped())
                .arg(TCommUdp::kMaxControllers));
    return controllers;
}

// A serial number as a file name: whatever bytes the controller sent, nothing that leaves DIR.
QString fileNameOf(const QString& serial) {
    QString name = serial.trimmed();
    for (QChar& c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('-') && c != QLatin1Char('_'))
            c = QLatin1Char('_');
    return name.isEmpty() ? QStringLiteral("no-serial") : name;
}

// One controller of the fleet: its task pool and read chain, the images it fills, and how it ended.
struct Member {
    Member(const Controller& where, const GlobalOptions& options)
        : where(where), pool(std::make_unique<TCommTask>(options.timeoutMs, options.timeoutMs)),
          images(std::make_unique<TSettingsImages>()), reading(version, *images) {}

    Controller where;
    std::unique_ptr<TCommTask> pool; // released once the chain has ended
    TNodarixVersion version{};
    std::unique_ptr<TSettingsImages> images;
    ConfigurationRead reading;
    QString lastStatus;
    int lastQuarter = 0;
    int maximum = 100;
    std::optional<TChainEnd> end;
    QString name; // the file name chosen for its backup
};

class Fleet {
public:
    Fleet(const GlobalOptions& options, QString dir, bool onlyConfigured, int jobs)
        : options(options), dir(std::move(dir)), onlyConfigured(onlyConfigured), jobs(jobs) {}

    int run(const std::vector<Controller>& controllers) {
        waiting.assign(controllers.rbegin(), controllers.rend());
        startMore();
        if (running > 0)
            loop.exec();
        const QStringList byMac = chooseNames();
        for (auto& m : members)
            report(*m);
        QString summary = QStringLiteral("backed up %1 of %2 controllers")
                              .arg(members.size() - failed.size())
                              .arg(members.size());
        if (!failed.isEmpty())
            summary += QStringLiteral("; failed: ") + failed.join(QStringLiteral(", "));
        if (!byMac.isEmpty())
            summary += QStringLiteral("; named by serial and MAC (serial blank or shared): ") +
                       byMac.join(QStringLiteral(", "));
        printOut(summary + QLatin1Char('\n'));
        return worst;
    }

private:
    void startMore() {
        while (running < jobs && !waiting.empty()) {
            members.push_back(std::make_unique<Member>(waiting.back(), options));
            waiting.pop_back();
            ++running;
            start(*members.back());
        }
    }

    void start(Member& m) {
        TSettingsReadChain& chain = m.reading.chain;
        const QString label = m.where.label();
        QObject::connect(&chain, &TChain::status, &context, [&m, label](const QString& text) {
            m.lastStatus = text;
            printError(QStringLiteral("%1  %2").arg(label, text));
        });
        QObject::connect(&chain, &TChain::progressMaximum, &context, [&m](int maximum) {
            m.maximum = maximum > 0 ? maximum : 100;
        });
        QObject::connect(&chain, &TChain::progressPosition, &context, [&m, label](int position) {
            const int quarter = static_cast<int>(qint64(position) * 4 / m.maximum);
            if (quarter > m.lastQuarter && quarter <= 4) {
                m.lastQuarter = quarter;
                printError(QStringLiteral("%1  %2%").arg(label).arg(quarter * 25));
            }
        });
        QObject::connect(&chain, &TChain::finished, &context, [this, &m](TChainEnd end) { ended(m, end); });
        chain.Start(TLinkTarget{[&m]() -> TCommTask& { return *m.pool; }, m.where.host, m.where.port,
                                options.password},
                    onlyConfigured);
    }

    void ended(Member& m, TChainEnd end) {
        m.end = end;
        // Released once this signal has returned: the chain's step is still inside its poll.
        QTimer::singleShot(0, &context, [&m] { m.pool.reset(); });
        --running;
        startMore();
        if (running == 0)
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
    }

    static bool backedUp(const Member& m) { return m.end == TChainEnd::Done || m.end == TChainEnd::Rejected; }

    // Each controller's file name: its serial alone when no other controller has it, in this run or in
    // DIR (a text backup whose manifest names the serial with another MAC); serial and MAC when the
    // serial is blank or shared (the controller whose MAC DIR's SERIAL.ndrx names keeps the serial
    // alone); the address as well when even those are shared. So the same controllers get the same
    // names in every run. Returns the names made of serial and MAC.
    QStringList chooseNames() {
        QHash<QString, int> serials;
        for (const auto& m : members)
            if (backedUp(*m))
                ++serials[SerialText(m->version).trimmed()];
        const QDir folder(dir);
        QHash<QString, QSet<QString>> macsInDir; // serial -> the MACs DIR's manifests name for it
        const QString suffix = QStringLiteral(".ndrx") + QLatin1String(kTextManifestSuffix);
        for (const QString& name : folder.entryList({QStringLiteral("*") + suffix}, QDir::Files)) {
            QString error;
            if (const auto manifest = ReadBackupManifest(folder.filePath(name), error))
                macsInDir[manifest->Identity.Serial.trimmed()].insert(manifest->Identity.Mac);
        }
        QSet<QString> taken;
        QStringList byMac;
        for (auto& m : members) {
            if (!backedUp(*m))
                continue;
            const QString serial = SerialText(m->version).trimmed();
            const QString mac = MacText(m->version);
            QString error;
            const auto existing =
                ReadBackupManifest(folder.filePath(fileNameOf(serial) + QStringLiteral(".ndrx") +
                                                   QLatin1String(kTextManifestSuffix)),
                                   error);
            const bool owner =
                existing && existing->Identity.Serial.trimmed() == serial && existing->Identity.Mac == mac;
            const QSet<QString> others = macsInDir.value(serial) - QSet<QString>{mac};
            const bool shared =
                serial.isEmpty() || (!owner && (!others.isEmpty() || serials.value(serial) > 1));
            QString name = shared ? fileNameOf(serial + QLatin1Char('_') + mac) : fileNameOf(serial);
            if (taken.contains(name))
                name = fileNameOf(name + QLatin1Char('_') + m->where.label());
            if (shared)
                byMac << name;
            taken.insert(name);
            m->name = name;
        }
        return byMac;
    }

    // Writes a controller's files under its name and prints its line.
    void report(Member& m) {
        QString name = QStringLiteral("-");
        QString text = m.lastStatus;
        int code = exitCode(*m.end);
        if (backedUp(m)) {
            name = m.name;
            const QDir folder(dir);
            const BackupFiles written =
                writeBackup(m.reading, *m.images, BackupIdentityOf(m.version, m.where.host, m.where.port),
                            folder.filePath(name + QStringLiteral(".ndrx")), folder.filePath(name));
            for (const QString& error : written.errors)
                printError(QStringLiteral("%1  %2").arg(m.where.label(), error));
            code = written.exitCode;
            text = written.status.isEmpty() ? written.errors.value(0) : written.status;
        }
        m.images.reset();
        printOut(QStringLiteral("%1\t%2\t%3\t%4\n").arg(m.where.label(), name).arg(code).arg(text));
        if (code != kExitOk) {
            failed << QStringLiteral("%1 (exit %2)").arg(m.where.label()).arg(code);
            worst = std::max(worst, code);
        }
    }

    const GlobalOptions& options;
    const QString dir;
    const bool onlyConfigured;
    const int jobs;
    QEventLoop loop;
    QObject context;
    std::vector<Controller> waiting; // the next to start last
    std::vector<std::unique_ptr<Member>> members;
    int running = 0;
    QStringList failed;
    int worst = kExitOk;
};

} // namespace

int runFleetBackup(const Parsed& p, const GlobalOptions& options) {
    const bool all = p.flags.contains(QStringLiteral("--all"));
    const QString hosts = p.values.value(QStringLiteral("--hosts"));
    const QString dir = p.values.value(QStringLiteral("-o"));
    if (all == p.values.contains(QStringLiteral("--hosts"))) {
        usageError(QStringLiteral("give either --all or --hosts FILE"));
        return kExitUsage;
    }
    if (p.values.contains(QStringLiteral("--images"))) {
        usageError(QStringLiteral("--images does not go with --all or --hosts: the images go into DIR/SERIAL/"));
        return kExitUsage;
    }
    if (dir.isEmpty()) {
        usageError(QStringLiteral("-o DIR is needed"));
        return kExitUsage;
    }
    int jobs = kDefaultJobs;
    if (p.values.contains(QStringLiteral("--jobs"))) {
        bool ok = false;
        jobs = p.values.value(QStringLiteral("--jobs")).toInt(&ok, 10);
        if (!ok || jobs < 1 || jobs > kMaxJobs) {
            usageError(QStringLiteral("--jobs takes 1 to %1 controllers at once").arg(kMaxJobs));
            return kExitUsage;
        }
    }
    int waitMs = kDefaultWaitMs;
    if (p.values.contains(QStringLiteral("--wait"))) {
        bool ok = false;
        waitMs = p.values.value(QStringLiteral("--wait")).toInt(&ok, 10);
        if (!all || !ok || waitMs < 1 || waitMs > kMaxWaitMs) {
            usageError(QStringLiteral("--wait goes with --all, 1 to %1 ms").arg(kMaxWaitMs));
            return kExitUsage;
        }
    }

    std::vector<Controller> controllers;
    if (!all) {
        int failure = kExitOk;
        const auto listed = readHosts(hosts, options.port, failure);
        if (!listed)
            return failure;
        controllers = *listed;
    }
    if (!QDir().mkpath(dir)) {
        usageError(QStringLiteral("cannot create the folder %1").arg(dir));
        return kExitFailure;
    }
    if (all) {
        controllers = discover(waitMs, options.port);
        if (controllers.empty()) {
            usageError(QStringLiteral("no controller answered the discovery scan"));
            return kExitTimeOut;
        }
    }
    Fleet fleet(options, dir, !p.flags.contains(QStringLiteral("--all-cells")), jobs);
    return fleet.run(controllers);
}

} // namespace cli
