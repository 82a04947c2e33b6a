// The fleet commands that read every controller of a list or of a discovery scan as backup does:
// "backup --all|--hosts FILE" writes their backups, "drift" compares them with the last backups.
// The settings read chain runs against many controllers at once, at most --jobs of them at a time,
// one chain object per controller on the one event loop, each with a task pool of its own released
// when it ends (so the worker threads are bounded by --jobs too). The backup files are written once
// every controller has ended, so that each file name can be chosen knowing every serial of the run.
#include "cli/Commands.h"
#include "cli/config/ConfigTools.h"
#include "cli/core/ChainRunner.h"
#include "cli/core/Command.h"
#include "cli/core/Files.h"
#include "cli/fleet/FleetRun.h"
#include "cli/settings/SettingsBackup.h"
#include "workflows/Recognition.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace cli {
namespace {

constexpr int kDefaultJobs = 16;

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
    Member(const FleetController& where, const GlobalOptions& options)
        : where(where), pool(std::make_unique<TCommTask>(options.timeoutMs, options.timeoutMs)),
          images(std::make_unique<TSettingsImages>()), reading(version, *images) {}

    FleetController where;
    std::unique_ptr<TCommTask> pool; // released once the chain has ended
    TNodarixVersion version{};
    std::unique_ptr<TSettingsImages> images;
    ConfigurationRead reading;
    QString lastStatus;
    int lastQuarter = 0;
    int maximum = 100;
    std::optional<TChainEnd> end;
    QString name; // the file name chosen for its backup

    bool read() const { return end == TChainEnd::Done || end == TChainEnd::Rejected; }
    TBackupIdentity identity() const { return BackupIdentityOf(version, where.host, where.port); }
};

using Members = std::vector<std::unique_ptr<Member>>;

// Reads every controller with the settings read chain, at most `jobs` at once; status texts and
// quarters of the progress on stderr, each led by the controller's ADDRESS:PORT.
Members readFleet(const std::vector<FleetController>& controllers, const GlobalOptions& options,
                  bool onlyConfigured, int jobs) {
    Members members;
    for (const FleetController& c : controllers)
        members.push_back(std::make_unique<Member>(c, options));
    QObject context;
    runFleetPool(members.size(), jobs, [&](std::size_t index, std::function<void()> done) {
        Member& m = *members[index];
        TSettingsReadChain& chain = m.reading.chain;
        const QString label = m.where.label();
        QObject::connect(&chain, &TChain::status, &context, [&m, label](const QString& text) {
            m.lastStatus = text;
            printError(QStringLiteral("%1  %2").arg(label, text));
        });
        QObject::connect(&chain, &TChain::progressMaximum, &context,
                         [&m](int maximum) { m.maximum = maximum > 0 ? maximum : 100; });
        QObject::connect(&chain, &TChain::progressPosition, &context, [&m, label](int position) {
            const int quarter = static_cast<int>(qint64(position) * 4 / m.maximum);
            if (quarter > m.lastQuarter && quarter <= 4) {
                m.lastQuarter = quarter;
                printError(QStringLiteral("%1  %2%").arg(label).arg(quarter * 25));
            }
        });
        QObject::connect(&chain, &TChain::finished, &context, [&m, &context, done](TChainEnd end) {
            m.end = end;
            // Released once this signal has returned: the chain's step is still inside its poll.
            QTimer::singleShot(0, &context, [&m] { m.pool.reset(); });
            done();
        });
        chain.Start(TLinkTarget{[&m]() -> TCommTask& { return *m.pool; }, m.where.host, m.where.port,
                                options.password},
                    onlyConfigured);
    });
    return members;
}

class FleetBackup {
public:
    FleetBackup(QString dir, Members& members) : dir(std::move(dir)), members(members) {}

    int run() {
        const QStringList byMac = chooseNames();
        QJsonArray entries;
        for (auto& m : members)
            entries.append(report(*m));
        QString summary = QStringLiteral("backed up %1 of %2 controllers")
                              .arg(members.size() - failed.size())
                              .arg(members.size());
        if (!failed.isEmpty())
            summary += QStringLiteral("; failed: ") + failed.join(QStringLiteral(", "));
        if (!byMac.isEmpty())
            summary += QStringLiteral("; named by serial and MAC (serial blank or shared): ") +
                       byMac.join(QStringLiteral(", "));
        printOut(summary + QLatin1Char('\n'));
        setResult(QStringLiteral("controllers"), entries);
        setResult(QStringLiteral("backed_up"),
                  static_cast<int>(members.size()) - static_cast<int>(failed.size()));
        setResult(QStringLiteral("total"), static_cast<int>(members.size()));
        return worst;
    }

private:
    static bool backedUp(const Member& m) { return m.read(); }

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
    QJsonObject report(Member& m) {
        QString name = QStringLiteral("-");
        QString text = m.lastStatus;
        int code = exitCode(m.end.value_or(TChainEnd::Failure));
        QJsonObject entry{{QStringLiteral("controller"), m.where.label()}};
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
            entry = controllerJson(m.identity());
            const QJsonObject backup =
                backupJson(folder.filePath(name + QStringLiteral(".ndrx")), m.images->Settings, written);
            for (auto field = backup.begin(); field != backup.end(); ++field)
                entry.insert(field.key(), field.value());
        }
        m.images.reset();
        printOut(QStringLiteral("%1\t%2\t%3\t%4\n").arg(m.where.label(), name).arg(code).arg(text));
        if (code != kExitOk) {
            failed << QStringLiteral("%1 (exit %2)").arg(m.where.label()).arg(code);
            worst = std::max(worst, code);
        }
        entry.insert(QStringLiteral("name"), name);
        entry.insert(QStringLiteral("exit"), code);
        if (code != kExitOk)
            entry.insert(QStringLiteral("error"), text);
        return entry;
    }

    const QString dir;
    Members& members;
    QStringList failed;
    int worst = kExitOk;
};

// The last text backup of each controller in a folder, by serial and MAC as their manifests name them.
class BackupsByController {
public:
    explicit BackupsByController(const QString& dir) {
        const QDir folder(dir);
        const QString suffix = QStringLiteral(".ndrx") + QLatin1String(kTextManifestSuffix);
        for (const QString& name :
             folder.entryList({QStringLiteral("*") + suffix}, QDir::Files, QDir::Name)) {
            QString error;
            const QString path = folder.filePath(name);
            const auto manifest = ReadBackupManifest(path, error);
            if (!manifest)
                continue;
            const QString key = keyOf(manifest->Identity.Serial, manifest->Identity.Mac);
            const auto known = newest.constFind(key);
            if (known == newest.cend() || known->second < manifest->Identity.Time)
                newest.insert(key,
                              {path.chopped(int(qstrlen(kTextManifestSuffix))), manifest->Identity.Time});
        }
    }

    // The text backup's path, or "" when the folder has none of this controller.
    QString of(const TBackupIdentity& identity) const {
        return newest.value(keyOf(identity.Serial, identity.Mac)).first;
    }

private:
    static QString keyOf(const QString& serial, const QString& mac) {
        return serial.trimmed() + QLatin1Char('\n') + mac.toUpper();
    }
    QHash<QString, std::pair<QString, QDateTime>> newest;
};

// One controller's drift: its state ("same", "changed", "no backup" or "failed"), the differences
// or the reason, as printed and as its --json entry.
struct Drift {
    QString state;
    QString backup;
    QStringList differences;
    QString reason;
};

Drift driftOf(const Member& m, const BackupsByController& backups) {
    if (!m.read())
        return {QStringLiteral("failed"), {}, {}, m.lastStatus};
    const QString backup = backups.of(m.identity());
    if (backup.isEmpty())
        return {QStringLiteral("no backup"), {}, {}, {}};
    QString error;
    const auto manifest = ReadBackupManifest(backup + QLatin1String(kTextManifestSuffix), error);
    if (const QStringList problems =
            manifest ? CheckBackupManifest(backup + QLatin1String(kTextManifestSuffix), *manifest)
                     : QStringList{error};
        !problems.isEmpty())
        return {QStringLiteral("failed"),
                backup,
                {},
                QStringLiteral("the backup is damaged: ") + problems.first()};
    int status = kExitOk;
    const auto text = readConfigTextFile(backup, status);
    if (!text)
        return {QStringLiteral("failed"), backup, {}, QStringLiteral("the backup cannot be read")};
    const auto differences = DiffConfigTexts(backup, *text, m.where.label(), m.images->Settings, status);
    if (!differences)
        return {QStringLiteral("failed"),
                backup,
                {},
                QStringLiteral("the backup and the controller's text cannot be compared")};
    return {differences->isEmpty() ? QStringLiteral("same") : QStringLiteral("changed"),
            backup,
            *differences,
            {}};
}

int runDrift(const QStringList& args, const GlobalOptions& options) {
    const QString command = QStringLiteral("drift");
    const auto p = parseOptions(args, {QStringLiteral("nodarix-cli ") + command,
                                       {QStringLiteral("--hosts"), QStringLiteral("--wait"),
                                        QStringLiteral("--jobs"), QStringLiteral("--against")},
                                       {QStringLiteral("--all")},
                                       0});
    if (!p)
        return kExitUsage;
    int failure = kExitOk;
    auto selection = selectFleet(command, *p, options.port, kDefaultJobs, failure);
    if (!selection)
        return failure;
    const QString dir = p->values.value(QStringLiteral("--against"));
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) {
        fleetError(command,
                   QStringLiteral("--against DIR is needed: a folder of backups (backup --hosts -o DIR)"));
        return kExitUsage;
    }
    if (!discoverFleet(command, *selection, options.port))
        return kExitTimeOut;
    const BackupsByController backups(dir);
    Members members = readFleet(selection->controllers, options, true, selection->jobs);
    QJsonArray entries;
    QHash<QString, int> counts;
    for (const auto& m : members) {
        const Drift drift = driftOf(*m, backups);
        const QString serial = m->read() ? SerialText(m->version).trimmed() : QString();
        ++counts[drift.state];
        QString line =
            QStringList{m->where.label(), printableField(serial), drift.state}.join(QLatin1Char('\t'));
        if (!drift.reason.isEmpty())
            line += QLatin1Char('\t') + drift.reason;
        for (const QString& difference : drift.differences)
            line += QStringLiteral("\n  ") + difference;
        printOut(line + QLatin1Char('\n'));
        QJsonObject entry = m->read() ? controllerJson(m->identity())
                                      : QJsonObject{{QStringLiteral("controller"), m->where.label()}};
        entry.insert(QStringLiteral("state"), drift.state);
        entry.insert(QStringLiteral("backup"), drift.backup);
        entry.insert(QStringLiteral("differences"), QJsonArray::fromStringList(drift.differences));
        if (!drift.reason.isEmpty())
            entry.insert(QStringLiteral("reason"), drift.reason);
        entries.append(entry);
        m->images.reset();
    }
    setResult(QStringLiteral("controllers"), entries);
    for (const QString& state : {QStringLiteral("same"), QStringLiteral("changed"),
                                 QStringLiteral("no backup"), QStringLiteral("failed")})
        setResult(QString(state).replace(QLatin1Char(' '), QLatin1Char('_')), counts.value(state));
    printOut(QStringLiteral("%1 same, %2 changed, %3 without backup, %4 failed\n")
                 .arg(counts.value(QStringLiteral("same")))
                 .arg(counts.value(QStringLiteral("changed")))
                 .arg(counts.value(QStringLiteral("no backup")))
                 .arg(counts.value(QStringLiteral("failed"))));
    if (counts.value(QStringLiteral("failed")) > 0)
        return kExitTimeOut;
    return counts.value(QStringLiteral("changed")) + counts.value(QStringLiteral("no backup")) > 0
               ? kExitFailure
               : kExitOk;
}

const char kDriftHelp[] =
    "Usage: nodarix-cli [global options] drift --hosts FILE|--all [--wait MS] [--jobs N] --against DIR "
    "[--json]\n"
    "\n"
    "Reads every controller of a list (--hosts FILE, as backup --hosts reads it) or of a discovery scan\n"
    "(--all, as backup --all takes it) as backup does, at most N at once (--jobs, default 16), and\n"
    "compares each with its last text backup in DIR (backup --hosts|--all -o DIR): the one whose\n"
    "manifest names the controller's serial and MAC, the newest when several do. Status texts go to\n"
    "stderr; stdout gets one line per controller in the list's order:\n"
    "ADDRESS:PORT<TAB>SERIAL<TAB>same|changed|no backup|failed[<TAB>reason], a changed one followed by\n"
    "what differs, as config diff lists it (backup first, controller second), each line led by two\n"
    "blanks; then a summary. \"failed\": the controller could not be read, or its backup does not match\n"
    "its manifest or does not read.\n"
    "--json: one JSON document on stdout instead: {\"controllers\": [{\"controller\", \"serial\", \"mac\",\n"
    "\"edition\", \"version\", \"state\", \"backup\" (its path), \"differences\": [lines], \"reason\"}], "
    "\"same\",\n"
    "\"changed\", \"no_backup\", \"failed\" (counts), \"command\", \"exit\", and \"error\" when the exit "
    "status is\n"
    "not 0}.\n"
    "Exit status: 0 every controller was read and is the same as its backup; 1 some changed or have\n"
    "no backup in DIR; 3 some could not be read or compared (the others are still reported), also when\n"
    "--all finds no controller; 2 usage error or a refused hosts file.\n";

} // namespace

int runFleetBackup(const ParsedOptions& p, const GlobalOptions& options) {
    const QString command = QStringLiteral("backup");
    const QString dir = p.values.value(QStringLiteral("-o"));
    int failure = kExitOk;
    if (p.values.contains(QStringLiteral("--images"))) {
        fleetError(
            command,
            QStringLiteral("--images does not go with --all or --hosts: the images go into DIR/SERIAL/"));
        return kExitUsage;
    }
    auto selection = selectFleet(command, p, options.port, kDefaultJobs, failure);
    if (!selection)
        return failure;
    if (dir.isEmpty()) {
        fleetError(command, QStringLiteral("-o DIR is needed"));
        return kExitUsage;
    }
    if (!QDir().mkpath(dir)) {
        fleetError(command, QStringLiteral("cannot create the folder %1").arg(dir));
        return kExitFailure;
    }
    if (!discoverFleet(command, *selection, options.port))
        return kExitTimeOut;
    Members members = readFleet(selection->controllers, options,
                                !p.flags.contains(QStringLiteral("--all-cells")), selection->jobs);
    return FleetBackup(dir, members).run();
}

namespace {} // namespace

std::vector<Command> fleetCommands() {
    return {Command{
        QStringLiteral("drift"),
        QStringLiteral(
            "--hosts FILE|--all --against DIR [--json]  which controllers changed since their last backup"),
        QString::fromUtf8(kDriftHelp),
        runDrift,
        false,
        {},
        [](const QStringList&) { return true; }}};
}

} // namespace cli
