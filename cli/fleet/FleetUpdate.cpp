// The fleet update runs each controller's update as its own nodarix-cli process ("update --json"
// against that controller), so that every controller gets exactly the single update: its check, its
// backup, its wait for the restart, its honest end, its lock and its resume. This process chooses
// what each controller gets (an update, a resume from its backup, nothing when it is done), starts
// them in waves (the canaries alone first, then at most --jobs at once, nothing new after too many
// failures), reads each one's JSON result, keeps the state file and prints the table.
#include "cli/fleet/FleetUpdate.h"

#include "cli/core/Files.h"
#include "cli/core/Interrupt.h"
#include "cli/fleet/FleetRun.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace cli {
namespace {

const QString kCommand = QStringLiteral("update");
constexpr int kDefaultJobs = 4;
constexpr int kMaxCount = 100000;

// The results a controller can have in a run (and in the state file).
const QString kUpdated = QStringLiteral("updated");
const QString kAlreadyUpdated = QStringLiteral("already updated");
const QString kRehearsed = QStringLiteral("rehearsed");
const QString kFailed = QStringLiteral("failed");
const QString kNotStarted = QStringLiteral("not started");

// One controller of the run.
struct FleetEntry {
    FleetController where;
    QString serial, mac, before, after, backup, error;
    bool cleared = false;
    int exit = -1; // its update's exit status; -1 when none ran
    QString result = kNotStarted;
    QStringList arguments; // what its update is run with; empty: nothing to run

    QString key() const {
        return serial.isEmpty() && mac.isEmpty() ? QString() : serial + QLatin1Char('/') + mac;
    }

    QJsonObject json() const {
        QJsonObject o{{QStringLiteral("controller"), where.label()},
                      {QStringLiteral("serial"), serial},
                      {QStringLiteral("mac"), mac},
                      {QStringLiteral("before"), before},
                      {QStringLiteral("after"), after},
                      {QStringLiteral("result"), result},
                      {QStringLiteral("backup"), backup},
                      {QStringLiteral("cleared"), cleared}};
        if (exit >= 0)
            o.insert(QStringLiteral("exit"), exit);
        if (!error.isEmpty())
            o.insert(QStringLiteral("error"), error);
        return o;
    }

    // Takes what a run's JSON document (update --json or version --json) says.
    void take(const QJsonObject& d) {
        const auto text = [&d](const char* key, const QString& otherwise) {
            return d.contains(QLatin1String(key)) ? d.value(QLatin1String(key)).toString() : otherwise;
        };
        serial = text("serial", serial).trimmed();
        mac = text("mac", mac);
        before = text("before", before);
        after = text("after", after);
        backup = text("backup", backup);
        cleared = d.value(QStringLiteral("cleared")).toBool(cleared);
    }
};

bool isNumber(const ParsedOptions& p, const QString& name, int minimum, int fallback, int& value) {
    value = fallback;
    if (!p.values.contains(name))
        return true;
    bool ok = false;
    value = p.values.value(name).toInt(&ok, 10);
    if (ok && value >= minimum && value <= kMaxCount)
        return true;
    fleetError(kCommand,
               QStringLiteral("%1 takes a number from %2 to %3").arg(name).arg(minimum).arg(kMaxCount));
    return false;
}

// The state file: what earlier runs left, by serial and MAC.
class FleetState {
public:
    // Reads FILE when it exists; false after a message when it cannot be read or is not a state file.
    bool load(const QString& file, int& exitCode) {
        path = file;
        if (path.isEmpty() || !QFileInfo::exists(path))
            return true;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            fleetError(kCommand,
                       QStringLiteral("cannot read the state file %1: %2").arg(path, f.errorString()));
            exitCode = kExitFailure;
            return false;
        }
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(f.readAll(), &error);
        if (error.error != QJsonParseError::NoError ||
            !document.object().value(QStringLiteral("controllers")).isArray()) {
            fleetError(kCommand, QStringLiteral("%1 is not a fleet update's state file").arg(path));
            exitCode = kExitUsage;
            return false;
        }
        for (const QJsonValue& value : document.object().value(QStringLiteral("controllers")).toArray()) {
            FleetEntry entry;
            entry.take(value.toObject());
            entry.result = value.toObject().value(QStringLiteral("result")).toString();
            if (!entry.key().isEmpty())
                known.insert(entry.key(), entry);
        }
        return true;
    }

    bool empty() const { return known.isEmpty(); }
    std::optional<FleetEntry> of(const FleetEntry& e) const {
        const auto found = known.constFind(e.key());
        return found == known.cend() ? std::nullopt : std::optional<FleetEntry>(*found);
    }

    // Records the controllers of this run that were reached (the others are found again next time).
    bool save(const std::vector<FleetEntry>& entries) {
        if (path.isEmpty())
            return true;
        for (const FleetEntry& e : entries)
            if (!e.key().isEmpty() && e.result != kNotStarted)
                known.insert(e.key(), e);
        QJsonArray controllers;
        for (const FleetEntry& e : std::as_const(known))
            controllers.append(e.json());
        const QJsonObject document{
            {QStringLiteral("tool"), QStringLiteral("nodarix-cli " NODARIX_TOOL_VERSION)},
            {QStringLiteral("controllers"), controllers}};
        if (writeFile(path, QJsonDocument(document).toJson(), TFileAccess::OwnerOnly))
            return true;
        fleetError(kCommand, QStringLiteral("cannot write the state file %1").arg(path));
        return false;
    }

private:
    QString path;
    QMap<QString, FleetEntry> known;
};

// Runs nodarix-cli with these arguments against each chosen controller, at most `jobs` at once,
// its status lines on stderr led by the controller's ADDRESS:PORT (progress percentages left out).
class ChildRuns {
public:
    ChildRuns(const GlobalOptions& options) : options(options) {}

    // Starts entry's run; ended(document, exitCode) once it has ended. Quiet: its stderr is left out.
    void start(FleetEntry& entry, const QStringList& arguments,
               std::function<void(const QJsonObject&, int)> ended, bool quiet = false) {
        auto process = std::make_shared<QProcess>();
        running.push_back(process);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("NODARIX_PASSWORD"), options.password); // never on a command line
        process->setProcessEnvironment(environment);
        const QString label = entry.where.label();
        auto pending = std::make_shared<QByteArray>();
        if (quiet)
            process->setStandardErrorFile(QProcess::nullDevice());
        QObject::connect(process.get(), &QProcess::readyReadStandardError, [process, pending, label] {
            *pending += process->readAllStandardError();
            forwardLines(*pending, label, false);
        });
        QObject::connect(process.get(), &QProcess::finished,
                         [this, process, pending, label, ended](int code, QProcess::ExitStatus status) {
                             *pending += process->readAllStandardError();
                             forwardLines(*pending, label, true);
                             const QJsonObject document =
                                 QJsonDocument::fromJson(process->readAllStandardOutput()).object();
                             running.erase(std::remove(running.begin(), running.end(), process),
                                           running.end());
                             // Its connections (which hold it) are cut once this signal has returned,
                             // releasing it.
                             QTimer::singleShot(0, [process] { process->disconnect(); });
                             ended(document, status == QProcess::NormalExit ? code : -1);
                         });
        process->start(QCoreApplication::applicationFilePath(),
                       QStringList{QStringLiteral("--host"), entry.where.host, QStringLiteral("--port"),
                                   QString::number(entry.where.port), QStringLiteral("--timeout"),
                                   QString::number(options.timeoutMs)} +
                           arguments);
    }

    // Passes an interrupt on to every run under way: each stops at its next exchange boundary.
    void interrupt() {
        for (const auto& process : running)
            process->terminate();
    }

private:
    static void forwardLines(QByteArray& pending, const QString& label, bool all) {
        static const QRegularExpression progress(QStringLiteral("^\\s*\\d+%$"));
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0 || (all && !pending.isEmpty())) {
            const QString line = QString::fromUtf8(end >= 0 ? pending.left(end) : pending).trimmed();
            pending.remove(0, end >= 0 ? end + 1 : pending.size());
            if (!line.isEmpty() && !progress.match(line).hasMatch())
                printError(QStringLiteral("%1  %2").arg(label, line));
        }
    }

    const GlobalOptions& options;
    std::vector<std::shared_ptr<QProcess>> running;
};

class FleetUpdate {
public:
    FleetUpdate(std::vector<FleetEntry> entries, const GlobalOptions& options, bool rehearse)
        : entries(std::move(entries)), children(options), rehearse(rehearse) {}

    // With a state file: each controller's version record, to find it there by serial and MAC, and
    // what it gets: nothing when it was updated, the resume from its backup when a failed update
    // cleared its configuration (reading it again as its configuration would lose it).
    void choose(const FleetState& state, const QStringList& updateArgs, const QStringList& resumeArgs,
                int jobs) {
        for (FleetEntry& e : entries)
            e.arguments = QStringList{QStringLiteral("update"), QStringLiteral("--json")} + updateArgs;
        if (state.empty())
            return;
        runFleetPool(entries.size(), jobs, [&](std::size_t index, std::function<void()> done) {
            FleetEntry& e = entries[index];
            children.start(
                e, {QStringLiteral("version"), QStringLiteral("--json")},
                [&e, done](const QJsonObject& document, int code) {
                    if (code == kExitOk) {
                        e.take(document);
                    } else {
                        e.arguments.clear();
                        e.result = kFailed;
                        e.exit = code;
                        e.error = document.value(QStringLiteral("error"))
                                      .toString(QStringLiteral("its version record could not be read"));
                    }
                    done();
                },
                true);
        });
        for (FleetEntry& e : entries) {
            const auto earlier = e.arguments.isEmpty() ? std::nullopt : state.of(e);
            if (!earlier)
                continue;
            if (earlier->result == kUpdated || earlier->result == kAlreadyUpdated) {
                e.arguments.clear();
                e.before = earlier->before;
                e.after = earlier->after;
                e.backup = earlier->backup;
                e.result = kAlreadyUpdated;
            } else if (earlier->result == kFailed && earlier->cleared) {
                e.backup = earlier->backup;
                e.cleared = true;
                if (earlier->backup.isEmpty()) {
                    e.arguments.clear();
                    e.result = kFailed;
                    e.error =
                        QStringLiteral("its configuration may be cleared and no backup folder is on record: "
                                       "finish it with update --resume and the folder from --backup-dir");
                } else {
                    e.arguments = rehearse ? QStringList{QStringLiteral("update"), QStringLiteral("--json"),
                                                         QStringLiteral("--rehearse"),
                                                         QStringLiteral("--from"), earlier->backup}
                                           : QStringList{QStringLiteral("update"), QStringLiteral("--json"),
                                                         QStringLiteral("--resume"), earlier->backup} +
                                                 resumeArgs;
                }
            }
        }
    }

    // The canaries one at a time, then the rest at most `jobs` at once, nothing new once more than
    // maxFailures have failed (or a canary did, or the run was interrupted).
    void run(int canaries, int jobs, int maxFailures, FleetState& state) {
        std::vector<std::size_t> work;
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (!entries[i].arguments.isEmpty())
                work.push_back(i);
        failures = static_cast<int>(std::count_if(entries.begin(), entries.end(),
                                                  [](const FleetEntry& e) { return e.result == kFailed; }));
        const std::size_t canaryCount = std::min(work.size(), static_cast<std::size_t>(canaries));
        const auto stop = [&] { return interrupted() || failures > maxFailures; };
        const auto start = [&](std::size_t offset) {
            return [&, offset](std::size_t index, std::function<void()> done) {
                FleetEntry& e = entries[work[offset + index]];
                e.result = kFailed; // until its update says otherwise
                children.start(e, e.arguments,
                               [this, &e, &state, done](const QJsonObject& document, int code) {
                                   ended(e, document, code);
                                   if (!rehearse)
                                       state.save(entries);
                                   done();
                               });
            };
        };
        // An interrupt is passed on to the runs under way as soon as it comes.
        QTimer interrupts;
        QObject::connect(&interrupts, &QTimer::timeout, [this] { interrupted(); });
        interrupts.start(50);
        const std::size_t started =
            runFleetPool(canaryCount, 1, start(0), [&] { return interrupted() || failures > 0; });
        if (started == canaryCount && failures == 0 && !interrupted())
            runFleetPool(work.size() - canaryCount, jobs, start(canaryCount), stop);
        if (!rehearse)
            state.save(entries);
    }

    // The table and the summary on stdout, the document's fields; returns the exit status.
    int report() {
        const QStringList header{QStringLiteral("CONTROLLER"), QStringLiteral("SERIAL"),
                                 QStringLiteral("BEFORE"),     QStringLiteral("AFTER"),
                                 QStringLiteral("RESULT"),     QStringLiteral("BACKUP")};
        std::vector<QStringList> rows{header};
        QJsonArray controllers;
        int done = 0;
        QStringList failed, notStarted;
        for (const FleetEntry& e : entries) {
            rows.push_back({e.where.label(), printableField(e.serial), printableField(e.before),
                            printableField(e.after), e.result, e.backup});
            controllers.append(e.json());
            if (e.result == kFailed)
                failed << e.where.label();
            else if (e.result == kNotStarted)
                notStarted << e.where.label();
            else
                ++done;
        }
        QList<qsizetype> widths(header.size(), 0);
        for (const QStringList& row : rows)
            for (qsizetype c = 0; c < row.size(); ++c)
                widths[c] = std::max(widths[c], row[c].size());
        QString table;
        for (const QStringList& row : rows) {
            QString line;
            for (qsizetype c = 0; c < row.size(); ++c)
                line += c + 1 < row.size() ? row[c].leftJustified(widths[c] + 2) : row[c];
            table += line.trimmed() + QLatin1Char('\n');
        }
        QString summary = QStringLiteral("%1 %2 of %3 controllers")
                              .arg(rehearse ? QStringLiteral("rehearsed") : QStringLiteral("updated"))
                              .arg(done)
                              .arg(entries.size());
        if (!failed.isEmpty())
            summary += QStringLiteral("; failed: ") + failed.join(QStringLiteral(", "));
        if (!notStarted.isEmpty())
            summary += QStringLiteral("; not started: ") + notStarted.join(QStringLiteral(", "));
        printOut(table + summary + QLatin1Char('\n'));
        setResult(QStringLiteral("controllers"), controllers);
        setResult(QStringLiteral("done"), done);
        setResult(QStringLiteral("failed"), static_cast<int>(failed.size()));
        setResult(QStringLiteral("not_started"), static_cast<int>(notStarted.size()));
        if (interrupted()) {
            fleetError(kCommand,
                       QStringLiteral("interrupted by %1: the updates under way stopped at an exchange "
                                      "boundary and nothing new was started; the same command with the "
                                      "same --state finishes the run")
                           .arg(interruptName()));
            return 128 + interruptSignal();
        }
        return failed.isEmpty() && notStarted.isEmpty() ? kExitOk : kExitPartial;
    }

private:
    bool interrupted() {
        if (interruptSignal() != 0 && !interruptPassed) {
            interruptPassed = true;
            children.interrupt();
        }
        return interruptSignal() != 0;
    }

    void ended(FleetEntry& e, const QJsonObject& document, int code) {
        e.take(document);
        e.exit = code;
        const QString result = document.value(QStringLiteral("result")).toString();
        if (code == kExitOk && (result == kUpdated || result == kRehearsed)) {
            e.result = result;
            e.error.clear();
        } else {
            e.result = kFailed;
            ++failures;
            e.error = document.value(QStringLiteral("error")).toString();
            if (document.isEmpty()) {
                // Nothing says how far it went: taken as cleared, so that no later run reads it again.
                e.cleared = true;
                e.error = QStringLiteral("its update ended without a result (exit %1)").arg(code);
            }
        }
        printOut(QStringLiteral("%1\t%2\t%3%4\n")
                     .arg(e.where.label(), printableField(e.serial), e.result,
                          e.error.isEmpty() ? QString() : QStringLiteral("\t") + e.error));
    }

    std::vector<FleetEntry> entries;
    ChildRuns children;
    const bool rehearse;
    int failures = 0;
    bool interruptPassed = false;
};

} // namespace

QStringList fleetUpdateFlags() {
    return {QStringLiteral("--all")};
}

QStringList fleetUpdateValued() {
    return {QStringLiteral("--hosts"),  QStringLiteral("--wait"),         QStringLiteral("--jobs"),
            QStringLiteral("--canary"), QStringLiteral("--max-failures"), QStringLiteral("--state")};
}

int runFleetUpdate(const ParsedOptions& fleet, const QStringList& updateArgs, const QStringList& resumeArgs,
                   bool rehearse, const GlobalOptions& options) {
    int status = kExitOk;
    auto selection = selectFleet(kCommand, fleet, options.port, kDefaultJobs, status);
    if (!selection)
        return status;
    int canaries = 1, maxFailures = 0;
    if (!isNumber(fleet, QStringLiteral("--canary"), 0, 1, canaries) ||
        !isNumber(fleet, QStringLiteral("--max-failures"), 0, 0, maxFailures))
        return kExitUsage;
    FleetState state;
    if (!state.load(fleet.values.value(QStringLiteral("--state")), status))
        return status;
    if (!discoverFleet(kCommand, *selection, options.port))
        return kExitTimeOut;
    std::vector<FleetEntry> entries;
    for (const FleetController& c : selection->controllers)
        entries.emplace_back().where = c;
    FleetUpdate update(std::move(entries), options, rehearse);
    update.choose(state, updateArgs, resumeArgs, selection->jobs);
    if (rehearse)
        update.run(0, selection->jobs, kMaxCount, state); // nothing is written: no wave to protect
    else
        update.run(canaries, selection->jobs, maxFailures, state);
    return update.report();
}

} // namespace cli
