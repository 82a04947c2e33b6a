// Workflows of the resources and update windows from the command line: the same chains, their
// status texts and progress on stderr.
#include "cli/Commands.h"
#include "cli/core/ChainRunner.h"
#include "cli/core/Files.h"
#include "cli/core/OptionParser.h"
#include "cli/fleet/FleetUpdate.h"
#include "cli/settings/SettingsBackup.h"
#include "cli/update/UpdateRehearsal.h"
#include "config/ConfigBackup.h"
#include "config/ConfigError.h"
#include "config/ConfigModel.h"
#include "config/ConfigText.h"
#include "config/TextCodec.h"
#include "flash/ResCfg.h"
#include "workflows/Recognition.h"
#include "workflows/ResourcesUpload.h"
#include "workflows/Update.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace cli {
namespace {

// A chain that did not start has reported its end already, or there was nothing to do.
TChainEnd runChainToEnd(TChain& chain, const std::function<bool()>& start) {
    // The chain's finished signal is caught from before the start, because a chain that does not
    // start may already have reported its end during start. runChain's own answer wins, then the
    // reported end, then Failure. For example, if runChain gives nothing and no finished signal
    // came, the result is Failure.
    std::optional<TChainEnd> reported;
    const QMetaObject::Connection seen =
        QObject::connect(&chain, &TChain::finished, [&](TChainEnd end) { reported = end; });
    const std::optional<TChainEnd> end = runChain(chain, start);
    // The lambda holds a reference to the local 'reported'. Disconnecting keeps a later finished
    // signal from the still-living chain from writing into this returned-from frame.
    QObject::disconnect(seen);
    return end ? *end : reported.value_or(TChainEnd::Failure);
}

// The message is printed with the program's prefix and kExitUsage is returned, so callers can
// write 'return usageError(...)' directly.
int usageError(const QString& message) {
    printError(QStringLiteral("nodarix-cli: ") + message);
    return kExitUsage;
}

// --lang: "PL", "EN" or "IT" (any case); empty when not given. False after an error message.
bool languageOption(const ParsedOptions& o, QString& language) {
    // Upper-casing lets "pl" or "Pl" pass as "PL". When --lang is absent, the lookup gives an
    // empty string, which later means "the controller's own language".
    language = o.values.value(QStringLiteral("--lang")).toUpper();
    // The value is only checked when --lang was actually given, so an absent option never fails
    // here.
    if (o.values.contains(QStringLiteral("--lang")) && !LanguageNames().contains(language)) {
        usageError(QStringLiteral("--lang must be PL, EN or IT"));
        return false;
    }
    return true;
}

// --res: a list file that must be readable; empty when not given. False after an error message.
bool resOption(const ParsedOptions& o, QString& file) {
    // Without --res, file stays empty and nothing is loaded, which means the built-in resource
    // list.
    file = o.values.value(QStringLiteral("--res"));
    // This TResCfg only proves that the file loads; it is thrown away, and callers load the file
    // again.
    TResCfg resCfg;
    // The error text is scoped to the if, so it exists only for the failing branch's message.
    if (QString error; !file.isEmpty() && !LoadResCfg(file, resCfg, &error)) {
        usageError(QStringLiteral("cannot read the resource list %1").arg(error));
        return false;
    }
    return true;
}

// An explicit language wins. Otherwise the controller's version picks one, and a negative index
// (no match) gives an empty string.
QString languageOf(const QString& given, const TNodarixVersion& version) {
    if (!given.isEmpty())
        return given;
    const int index = LanguageIndex(version);
    return index >= 0 ? LanguageNames().at(index) : QString();
}

// The controller is recognised first, because the upload needs the edition and version that
// recognition fills in.
int resourcesUpload(const QStringList& args, const GlobalOptions& g) {
    // Only valued options are accepted here (--res, --lang, --backup-dir); the flag list is empty.
    const auto parsed = parseOptions(
        args, {QStringLiteral("nodarix-cli"),
               {QStringLiteral("--res"), QStringLiteral("--lang"), QStringLiteral("--backup-dir")},
               {}});
    // parseOptions has already reported its own error when it gives nothing.
    if (!parsed)
        return kExitUsage;
    const ParsedOptions& o = *parsed;
    if (!o.positional.isEmpty())
        return usageError(QStringLiteral("resources upload takes no arguments besides its options"));
    QString language, resFile;
    if (!languageOption(o, language) || !resOption(o, resFile))
        return kExitUsage;
    TResCfg resCfg;
    // The result is ignored because resOption has just loaded the same file without error.
    if (!resFile.isEmpty())
        LoadResCfg(resFile, resCfg);

    // Both chains run over the one target's link, so recognition and upload talk to the same
    // controller.
    ChainTarget target(g);
    TNodarixVersion version{};
    // Recognition writes into 'version', which languageOf reads later when --lang was not given.
    TRecognitionChain recognition(version);
    int edition = kEditionNone;
    // The edition arrives only through this signal; it stays kEditionNone if the signal never
    // comes.
    QObject::connect(&recognition, &TRecognitionChain::recognised, [&](int e) { edition = e; });
    // Start returns nothing, so the start callback reports success unconditionally and leaves any
    // failure to the chain's end.
    const TChainEnd recognised = runChainToEnd(recognition, [&] {
        recognition.Start(target.link());
        return true;
    });
    // A recognition that did not end Done stops the command before anything is uploaded.
    if (recognised != TChainEnd::Done)
        return exitCode(recognised);

    // The upload chain is built on a reference to these texts. Declaring texts first means it is
    // destroyed after 'upload', so the reference stays valid for the chain's whole life.
    auto texts = std::make_unique<TNodarixQPAText>();
    TResourcesUploadChain upload(*texts);
    const TChainEnd end = runChainToEnd(upload, [&] {
        // The backup directory defaults to the current working directory when --backup-dir is
        // absent.
        return upload.Start(target.link(), edition, languageOf(language, version), resCfg, QString(),
                            o.values.value(QStringLiteral("--backup-dir"), QDir::currentPath()));
    });
    // The backup folder is named on stderr whenever one was made, even when the upload then
    // failed.
    if (!upload.BackupFolder.isEmpty())
        printError(QStringLiteral("Kopia konfiguracji: %1").arg(upload.BackupFolder));
    // Free space is printed for these four ends only; any other end skips the line. The number
    // goes to stdout, apart from the status texts on stderr.
    if (end == TChainEnd::Done || end == TChainEnd::TimeOut || end == TChainEnd::Unknown ||
        end == TChainEnd::Error)
        std::printf("Free space: %d bytes (%s)\n", upload.FreeFlash,
                    KibLabel(upload.FreeFlash).toUtf8().constData());
    return exitCode(end);
}

// The update's own options as the command line gives them; unset ones were not given.
struct UpdateArgs {
    // The value as checked by languageOption: upper-cased, or empty when not given.
    QString language;
    // This stays unset unless --res was given, so a resume can tell "not given" apart and fall
    // back to the list recorded in the backup.
    std::optional<QString> resFile;
    // Unset means the chain's own default wait. A resume fills it from the backup record instead.
    std::optional<int> restartWait;
    // Unset means the chain's own default time-out, or the recorded one on a resume.
    std::optional<int> restartTimeout;
    // This is already defaulted to the current directory by parseUpdateArgs, so it is never empty
    // after parsing.
    QString backupDir;
    // This is true unless --no-convert was given. It only takes effect on the QPA path.
    bool convert = true;
    bool acceptLoss = false;
    bool rehearse = false;
    QString from;   // --rehearse --from: a backup folder or a configuration text
    QString resume; // --resume: a backup folder
};

// A number of milliseconds from 0 to 600000; false after an error message.
bool millisecondsOption(const ParsedOptions& o, const QString& name, std::optional<int>& into) {
    if (!o.values.contains(name))
        return true;
    bool ok = false;
    // Base 10 is forced, so a value such as "0x10" does not parse.
    const int ms = o.values.value(name).toInt(&ok, 10);
    if (!ok || ms < 0 || ms > 600000) {
        usageError(QStringLiteral("%1 must be a number of milliseconds from 0 to 600000").arg(name));
        return false;
    }
    into = ms;
    return true;
}

// All options are checked before anything connects. Returning false means a message has already
// been printed, and the caller returns kExitUsage.
bool parseUpdateArgs(const QStringList& args, UpdateArgs& a) {
    const auto parsed = parseOptions(
        args,
        {QStringLiteral("nodarix-cli"),
         {QStringLiteral("--lang"), QStringLiteral("--res"), QStringLiteral("--backup-dir"),
          QStringLiteral("--restart-wait"), QStringLiteral("--restart-timeout"), QStringLiteral("--from"),
          QStringLiteral("--resume")},
         {QStringLiteral("--no-convert"), QStringLiteral("--accept-loss"), QStringLiteral("--rehearse")}});
    if (!parsed)
        return false;
    const ParsedOptions& o = *parsed;
    if (!o.positional.isEmpty()) {
        usageError(QStringLiteral("update takes no arguments besides its options"));
        return false;
    }
    QString resFile;
    // The short-circuit stops at the first failing check, so only one error message is printed.
    if (!languageOption(o, a.language) || !resOption(o, resFile) ||
        !millisecondsOption(o, QStringLiteral("--restart-wait"), a.restartWait) ||
        !millisecondsOption(o, QStringLiteral("--restart-timeout"), a.restartTimeout))
        return false;
    // resOption fills resFile with an empty string when --res is absent, so the optional is set
    // only when the option was really given.
    if (o.values.contains(QStringLiteral("--res")))
        a.resFile = resFile;
    // The default is applied here, so later code never sees an empty backup directory.
    a.backupDir = o.values.value(QStringLiteral("--backup-dir"), QDir::currentPath());
    a.convert = !o.flags.contains(QStringLiteral("--no-convert"));
    a.acceptLoss = o.flags.contains(QStringLiteral("--accept-loss"));
    a.rehearse = o.flags.contains(QStringLiteral("--rehearse"));
    a.from = o.values.value(QStringLiteral("--from"));
    a.resume = o.values.value(QStringLiteral("--resume"));
    // --from alone is refused; it only means something for an offline rehearsal.
    if (o.values.contains(QStringLiteral("--from")) && !a.rehearse) {
        usageError(QStringLiteral("--from goes with --rehearse"));
        return false;
    }
    // A resume takes its options from the backup folder, so options that shape a new backup or a
    // rehearsal are refused with it.
    if (o.values.contains(QStringLiteral("--resume"))) {
        for (const QString& other : {QStringLiteral("--rehearse"), QStringLiteral("--no-convert"),
                                     QStringLiteral("--accept-loss"), QStringLiteral("--backup-dir")}) {
            // Both lists are searched because --backup-dir is a valued option while the other
            // three are flags.
            if (o.flags.contains(other) || o.values.contains(other)) {
                usageError(QStringLiteral("--resume does not go with %1").arg(other));
                return false;
            }
        }
    }
    return true;
}

// The update check; path receives the path it chose. Returns its exit status.
int checkController(ChainTarget& target, TNodarixVersion& version, int& path, const GlobalOptions& g) {
    TUpdateCheckChain check(version);
    // The chosen path arrives only through this signal; 'path' keeps its earlier value if the
    // signal never fires.
    QObject::connect(&check, &TUpdateCheckChain::pathChosen, [&](int p) { path = p; });
    setResult(QStringLiteral("controller"), QStringLiteral("%1:%2").arg(g.host).arg(g.port));
    // "failed" is set before the check runs, so an end anywhere before reportUpdate still leaves a
    // result in the JSON. reportUpdate overwrites it later.
    setResult(QStringLiteral("result"), QStringLiteral("failed"));
    const int status = exitCode(runChainToEnd(check, [&] {
        check.Start(target.link());
        return true;
    }));
    // A zero first byte means no version was read, so the controller's identity and "before" are
    // only reported once the check actually read one.
    if (version.Version[0] != 0) {
        setResults(controllerJson(BackupIdentityOf(version, g.host, g.port)));
        setResult(QStringLiteral("before"), FieldText(version.Version, sizeof version.Version));
    }
    return status;
}

// The --json fields of an update's end: the version it runs now, how it ended, its backup folder and
// whether its configuration was cleared (then only update --resume from that folder finishes it).
void reportUpdate(const TUpdateChain& chain, TChainEnd end, bool rehearse, const QString& lastStatus) {
    // The version the controller answered with after the restart. It gives "after", which is an
    // empty field text when none was read.
    const TNodarixVersion& running = chain.RunningVersion;
    // Only a failed end with a status text gets "error": the last status seen before the end.
    if (end != TChainEnd::Done && !lastStatus.isEmpty())
        setResult(QStringLiteral("error"), lastStatus); // the failure itself, not the advice after it
    setResult(QStringLiteral("after"), FieldText(running.Version, sizeof running.Version));
    // Any end other than Done is "failed". A Done is "rehearsed" or "updated" depending on the
    // rehearse flag.
    setResult(QStringLiteral("result"), end != TChainEnd::Done ? QStringLiteral("failed")
                                        : rehearse             ? QStringLiteral("rehearsed")
                                                               : QStringLiteral("updated"));
    setResult(QStringLiteral("backup"),
              chain.BackupFolder.isEmpty() ? QString() : QFileInfo(chain.BackupFolder).absoluteFilePath());
    setResult(QStringLiteral("cleared"), chain.Cleared());
}

// Runs an update (start or resume) to its end and sets its --json fields, the last status text as the
// failure.
TChainEnd runAndReport(TUpdateChain& chain, bool rehearse, const std::function<bool()>& start) {
    // Each status text overwrites the last, so after the run lastStatus holds the final text the
    // chain emitted.
    QString lastStatus;
    const QMetaObject::Connection seen =
        QObject::connect(&chain, &TChain::status, [&lastStatus](const QString& text) { lastStatus = text; });
    const TChainEnd end = runChainToEnd(chain, start);
    // The lambda captures the local lastStatus by reference, so the connection is dropped before
    // this function returns.
    QObject::disconnect(seen);
    reportUpdate(chain, end, rehearse, lastStatus);
    return end;
}

// An unset option leaves the chain's default untouched.
void setWaits(TUpdateChain& chain, std::optional<int> wait, std::optional<int> timeout) {
    // One --restart-wait value is given for both waits, so it replaces the QPA and the QPB default
    // alike.
    if (wait)
        chain.SetRestartWaits(*wait, *wait);
    if (timeout)
        chain.SetRestartTimeout(*timeout);
}

// A word of a command line as a POSIX shell reads it back.
QString shellWord(const QString& word) {
    // The pattern is built once, because it is static. It matches only non-empty words made of
    // these characters, so an empty word is quoted as ''.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:=@%+-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    QString quoted = word;
    // Each embedded quote becomes '\'' (close, escaped quote, reopen). For example, it's becomes
    // 'it'\''s', and my dir becomes 'my dir'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// After a failure that left the controller cleared: the backup and the command that finishes the
// update from it (the password is not printed; a password other than the default is asked for).
void printRecovery(const TUpdateChain& chain, TChainEnd end, const GlobalOptions& g) {
    // The backup folder is named on every end that made one, whether or not a resume command
    // follows.
    if (!chain.BackupFolder.isEmpty())
        printError(QStringLiteral("Kopia konfiguracji: %1").arg(chain.BackupFolder));
    // The resume command is printed only after a failure that cleared the configuration and left a
    // backup folder to resume from.
    if (end == TChainEnd::Done || !chain.Cleared() || chain.BackupFolder.isEmpty())
        return;
    // A default-constructed GlobalOptions gives the defaults, so only the options that differ from
    // them are repeated in the command.
    const GlobalOptions defaults;
    QStringList command{QStringLiteral("nodarix-cli"), QStringLiteral("--host"), shellWord(g.host),
                        QStringLiteral("--port"), QString::number(g.port)};
    if (g.timeoutMs != defaults.timeoutMs)
        command << QStringLiteral("--timeout") << QString::number(g.timeoutMs);
    // A fixed placeholder word stands in the printed command, so the real password never reaches
    // stderr.
    if (g.password != defaults.password)
        command << QStringLiteral("--password") << QStringLiteral("HASŁO");
    command << QStringLiteral("update") << QStringLiteral("--resume")
            << shellWord(QDir::toNativeSeparators(QFileInfo(chain.BackupFolder).absoluteFilePath()));
    printError(QStringLiteral("Dokończenie aktualizacji: %1").arg(command.join(QLatin1Char(' '))));
}

// The report goes to stdout only on Done. Every end gives its exit code.
int printRehearsal(const TUpdateChain& chain, TChainEnd end, const TUpdateOptions& options,
                   const TNodarixVersion& version, const QString& source) {
    if (end == TChainEnd::Done) {
        // The chosen path's restart timer gives the wait the rehearsal reports, which includes any
        // --restart-wait set by setWaits.
        const int wait =
            (options.Path == kPathQPA ? chain.QPARestartTimer : chain.QPBRestartTimer)->interval();
        printOut(rehearsalReport({chain, options, version, source, wait}));
    }
    return exitCode(end);
}

int runUpdate(const UpdateArgs& a, const GlobalOptions& g) {
    ChainTarget target(g);
    TNodarixVersion version{};
    int path = kPathNone;
    // The check must succeed before options are built, because it supplies the path and the
    // version they depend on.
    if (const int checked = checkController(target, version, path, g); checked != kExitOk)
        return checked;

    TUpdateOptions options;
    options.Path = path;
    // Conversion is only asked for on the QPA path; --no-convert can only turn it off.
    options.Convert = path == kPathQPA && a.convert;
    options.Language = languageOf(a.language, version);
    options.ResCfgFile = a.resFile.value_or(QString());
    options.BackupDirectory = a.backupDir;
    options.AcceptLoss = a.acceptLoss;
    options.Rehearse = a.rehearse;
    // The chain gets a callback that renews the target's link. 'target' is declared before the
    // chain, so it outlives the chain and the reference in the callback.
    auto chain = std::make_unique<TUpdateChain>(version, [&target] { target.renew(); });
    setWaits(*chain, a.restartWait, a.restartTimeout);
    const TChainEnd end =
        runAndReport(*chain, a.rehearse, [&] { return chain->Start(target.link(), options); });
    // A rehearsal prints its report instead of recovery advice, since it writes nothing.
    if (a.rehearse)
        return printRehearsal(*chain, end, options, version, QString());
    printRecovery(*chain, end, g);
    return exitCode(end);
}

// A recorded number of milliseconds, when the command line gave none.
std::optional<int> recorded(std::optional<int> given, const TQPABackupFolder& backup, const char* key) {
    if (given)
        return given;
    bool ok = false;
    const int ms = backup.Record.value(QLatin1String(key)).toInt(&ok, 10);
    return ok && ms >= 0 ? std::optional<int>(ms) : std::nullopt;
}

// The resource list: the command line's, else the one the update used, which must still be there.
bool recordedResFile(const UpdateArgs& a, const TQPABackupFolder& backup, QString& file) {
    // The command line's list wins; otherwise the recorded path is used, which may be empty (the
    // built-in list).
    file = a.resFile.value_or(backup.Record.value(QLatin1String(kRecordResCfg)));
    // A given list was already checked by resOption, and an empty one means built-in. Only a
    // recorded path that no longer exists is refused.
    if (a.resFile || file.isEmpty() || QFile::exists(file))
        return true;
    usageError(QStringLiteral("the resource list \"%1\" that the update used is gone; give --res").arg(file));
    return false;
}

int resumeUpdate(const UpdateArgs& a, const GlobalOptions& g) {
    TQPABackupFolder backup;
    QString error;
    // The backup folder is read before any connection, so an unreadable folder fails without
    // touching the controller.
    if (!ReadQPABackup(a.resume, backup, error))
        return usageError(QStringLiteral("update --resume: %1").arg(error));
    QString resFile;
    if (!recordedResFile(a, backup, resFile))
        return kExitUsage;

    ChainTarget target(g);
    TNodarixVersion version{};
    int path = kPathNone;
    // The controller is checked as for a fresh update before the resume starts.
    if (const int checked = checkController(target, version, path, g); checked != kExitOk)
        return checked;

    TUpdateOptions options;
    // The language is taken from the command line first, then from the backup's record, then from
    // the controller's version.
    options.Language =
        a.language.isEmpty() ? backup.Record.value(QLatin1String(kRecordLanguage)) : a.language;
    if (options.Language.isEmpty())
        options.Language = languageOf(QString(), version);
    options.ResCfgFile = resFile;
    // The parent of the backup folder is passed on, so a backup the resume writes goes beside the
    // original one.
    options.BackupDirectory = QFileInfo(backup.Folder).absolutePath();
    auto chain = std::make_unique<TUpdateChain>(version, [&target] { target.renew(); });
    // Each wait follows the same order: command line first, then the backup's record, then the
    // chain's default.
    setWaits(*chain, recorded(a.restartWait, backup, kRecordRestartWait),
             recorded(a.restartTimeout, backup, kRecordRestartTimeout));
    const TChainEnd end =
        runAndReport(*chain, false, [&] { return chain->Resume(target.link(), options, backup); });
    printRecovery(*chain, end, g);
    return exitCode(end);
}

// A version record that stands for the controller a backup or a text came from.
TNodarixVersion versionRecordOf(const TVersionLine& line, const QString& versionText, QChar pcb,
                                const QString& serial) {
    // The record starts zeroed, so fields filled by fewer bytes than their size keep trailing zero
    // bytes.
    TNodarixVersion version{};
    DecodeField(versionText, version.Version, static_cast<int>(sizeof version.Version));
    // A null QChar gives a zero byte, which is what an empty recorded PCB turns into.
    version.PCB = static_cast<char>(pcb.toLatin1());
    const char* const realization = EditionTraits(line.Edition).Name;
    // Only the name's characters are copied, without a terminator; the zeroed record supplies the
    // bytes after them.
    std::memcpy(version.Realization, realization, std::strlen(realization));
    // The serial is cut to the field's size before copying, so a longer serial is truncated rather
    // than spilling over.
    const QByteArray serialBytes = serial.toLatin1().left(sizeof version.Serial);
    std::memcpy(version.Serial, serialBytes.constData(), static_cast<std::size_t>(serialBytes.size()));
    return version;
}

// The images a rehearsal without a controller starts from, as if read from it.
struct OfflineSubject {
    // This record stands in for the controller's own version record: zeroed, then filled by
    // versionRecordOf.
    TNodarixVersion version{};
    std::unique_ptr<TNodarixQPAConfig> config = std::make_unique<TNodarixQPAConfig>();
    std::unique_ptr<TNodarixQPAText> texts = std::make_unique<TNodarixQPAText>();
    // A backup folder never changes this, so a subject loaded from a backup is treated as QPA. A
    // text sets it from its #version line.
    TEdition edition = kEditionQPA;
};

// From an update's backup folder: its raw images, version and options. Returns an exit status.
int loadBackupSubject(const UpdateArgs& a, OfflineSubject& subject, TUpdateOptions& options) {
    // --from names a folder here; rehearseOffline sends anything that is not a directory to
    // loadTextSubject.
    TQPABackupFolder backup;
    QString error;
    if (!ReadQPABackup(a.from, backup, error))
        return usageError(QStringLiteral("update --rehearse --from: %1").arg(error));
    if (!recordedResFile(a, backup, options.ResCfgFile))
        return kExitUsage;
    const TVersionLine line = VersionLineOf(backup.AsRead);
    // The record's version wins; otherwise it comes from the version line of the configuration as
    // read.
    const QString versionText = backup.Record.value(QLatin1String(kRecordVersion), line.Version);
    const QString pcb = backup.Record.value(QLatin1String(kRecordPCB), QString(line.PCB));
    // An empty PCB text gives a null QChar, and so a zero PCB byte in the record.
    subject.version =
        versionRecordOf(line, versionText, pcb.isEmpty() ? QChar() : pcb.front(), backup.Serial);
    // --lang, copied into options by the caller, takes priority over the recorded language.
    if (options.Language.isEmpty())
        options.Language = backup.Record.value(QLatin1String(kRecordLanguage));
    // The raw images as read from the controller are copied byte for byte into the structures the
    // chain works on.
    std::memcpy(subject.config.get(), backup.Settings.constData(), sizeof(TNodarixQPAConfig));
    std::memcpy(subject.texts.get(), backup.Texts.constData(), sizeof(TNodarixQPAText));
    return kExitOk;
}

// From a configuration text with its #version line, read as the settings window reads it.
int loadTextSubject(const QString& path, OfflineSubject& subject) {
    int rc = kExitOk;
    // readConfigTextFile sets rc when it fails, so its status is passed back as given.
    const std::optional<QString> text = readConfigTextFile(path, rc);
    if (!text)
        return rc;
    const TVersionLine line = VersionLineOf(*text);
    // Without a #version line there is no edition, so no update path can be chosen.
    if (!line.Found)
        return usageError(QStringLiteral("%1 names no edition in a #version line").arg(path));
    subject.edition = line.Edition;
    subject.version = versionRecordOf(line, line.Version, line.PCB, QString());
    // For an edition other than QPA only the version record and edition are set, and the config
    // and texts keep their default-constructed state.
    if (line.Edition != kEditionQPA)
        return kExitOk;
    // autoPlace and the two remaps are only outputs of TextToConfigQPA; they are not used
    // afterwards.
    std::uint8_t autoPlace = 0;
    auto analog = std::make_unique<TACircuitRemap>();
    auto digital = std::make_unique<TDCircuitRemap>();
    if (!TextToConfigQPA(*text, autoPlace, false, *analog, *digital, *subject.texts, *subject.config)) {
        printError(QStringLiteral("%1: %2").arg(path, ConfigErrorText()));
        return kExitConfig;
    }
    return kExitOk;
}

int rehearseOffline(const UpdateArgs& a) {
    OfflineSubject subject;
    TUpdateOptions options;
    options.Language = a.language;
    options.ResCfgFile = a.resFile.value_or(QString());
    // A directory is read as an update's backup folder; anything else is read as a configuration
    // text.
    const int loaded =
        QFileInfo(a.from).isDir() ? loadBackupSubject(a, subject, options) : loadTextSubject(a.from, subject);
    if (loaded != kExitOk)
        return loaded;
    // The path comes from the edition, because there is no controller check to choose it.
    options.Path = UpdatePathOf(subject.edition);
    options.Convert = options.Path == kPathQPA && a.convert;
    options.BackupDirectory = a.backupDir;
    options.AcceptLoss = a.acceptLoss;
    // There is no link to renew offline, so the callback does nothing.
    auto chain = std::make_unique<TUpdateChain>(subject.version, [] {});
    // The loaded images are copied into the chain as if it had read them from a controller.
    chain->NodarixQPAConfig = *subject.config;
    chain->NodarixQPAText = *subject.texts;
    setWaits(*chain, a.restartWait, a.restartTimeout);
    // RehearseImages starts from the images already in the chain rather than from a link.
    const TChainEnd end = runChainToEnd(*chain, [&] { return chain->RehearseImages(options); });
    // The --from value is passed on as the report's source, where runUpdate passes an empty
    // string.
    return printRehearsal(*chain, end, options, subject.version, a.from);
}

// Whether these arguments name many controllers (--hosts FILE or --all).
bool namesFleet(const QStringList& args) {
    // The raw arguments are searched before any parsing, so either option anywhere on the line
    // sends the command to the fleet.
    return args.contains(QStringLiteral("--hosts")) || args.contains(QStringLiteral("--all"));
}

// The fleet's options go to the fleet; the rest is checked as one update's and given to each.
int updateFleet(const QStringList& args, const GlobalOptions& g) {
    // Arguments are split into the fleet's own options and everything else, which must parse as
    // one update's options.
    const QStringList flags = fleetUpdateFlags(), valued = fleetUpdateValued();
    QStringList fleetArgs, updateArgs, resumeArgs;
    for (qsizetype i = 0; i < args.size(); ++i) {
        // A valued option takes the next argument only if one follows, so a trailing valued option
        // goes to fleetArgs alone.
        const bool takesValue = valued.contains(args.at(i)) && i + 1 < args.size();
        // For example, if --hosts and --jobs are among the fleet's options, then --hosts h.txt
        // --lang EN --jobs 2 gives fleetArgs [--hosts h.txt --jobs 2] and updateArgs [--lang EN].
        if (flags.contains(args.at(i)) || valued.contains(args.at(i))) {
            fleetArgs << args.at(i);
            if (takesValue)
                fleetArgs << args.at(++i);
        } else {
            updateArgs << args.at(i);
        }
    }
    const auto fleet = parseOptions(fleetArgs, {QStringLiteral("nodarix-cli update"), valued, flags, 0});
    UpdateArgs a;
    // The update options are checked now, so a bad option stops the command before any controller
    // is contacted.
    if (!fleet || !parseUpdateArgs(updateArgs, a))
        return kExitUsage;
    // These options name one controller's backup, so they cannot apply to many controllers.
    if (!a.resume.isEmpty() || !a.from.isEmpty())
        return usageError(
            QStringLiteral("--resume and --from name one controller's backup: they do not go with "
                           "--hosts or --all (the state file resumes a fleet)"));
    // An update's resume takes its language, resource list and waits, not the options of a new backup.
    const QStringList notForResume{QStringLiteral("--backup-dir"), QStringLiteral("--no-convert"),
                                   QStringLiteral("--accept-loss"), QStringLiteral("--rehearse")};
    // For example, --lang EN --backup-dir /b --accept-loss gives resumeArgs [--lang EN]. The ++i
    // also drops the value that follows --backup-dir.
    for (qsizetype i = 0; i < updateArgs.size(); ++i) {
        if (!notForResume.contains(updateArgs.at(i))) {
            resumeArgs << updateArgs.at(i);
        } else if (updateArgs.at(i) == QLatin1String("--backup-dir")) {
            ++i;
        }
    }
    // Both argument lists are handed on, so each controller can be given either a fresh update or
    // a resume.
    return runFleetUpdate(*fleet, updateArgs, resumeArgs, a.rehearse, g);
}

// Dispatch order is: a fleet by its raw arguments, then an offline rehearsal, then a resume, then
// a plain update.
int update(const QStringList& args, const GlobalOptions& g) {
    if (namesFleet(args))
        return updateFleet(args, g);
    UpdateArgs a;
    if (!parseUpdateArgs(args, a))
        return kExitUsage;
    // Only a rehearsal with --from runs without a controller. --rehearse alone goes through
    // runUpdate.
    if (a.rehearse && !a.from.isEmpty())
        return rehearseOffline(a);
    // --resume has already been checked against --rehearse and the new-backup options by
    // parseUpdateArgs.
    if (!a.resume.isEmpty())
        return resumeUpdate(a, g);
    return runUpdate(a, g);
}

} // namespace

// Each entry gives the command word, a one-line summary, its full help, its handler, a flag, and
// the advice printed after a failure. The update entry adds two more callables, the second being
// namesFleet.
std::vector<Command> updateCommands() {
    return {
        {QStringLiteral("resources"),
         QStringLiteral(
             "upload [--res RES.TXT] [--lang PL|EN|IT] [--backup-dir DIR]  load the installer's pages and "
             "pictures"),
         QStringLiteral(
             "nodarix-cli resources upload [--res RES.TXT] [--lang PL|EN|IT] [--backup-dir DIR]\n"
             "  Recognises the controller, builds the resources image of its edition and sends it, as the\n"
             "  resources window does. A QPA controller's settings and texts are read first, backed up into\n"
             "  DIR/SERIAL_yyyyMMdd-HHmmss/ (as the update's backup) and kept in the image.\n"
             "  --res RES.TXT  the installer's pages and pictures, listed as in Res.txt; default: built-in "
             "ones\n"
             "  --lang         the pages' language; default: the controller's own\n"
             "  --backup-dir   where the backup goes; default: the current directory\n"
             "  Prints the free space left in the image. Exit status 7 when the image cannot be built "
             "(nothing\n"
             "  is sent), 9 when the controller is of neither edition or changed its edition since it was\n"
             "  recognised, 1 when the backup cannot be written (nothing is sent).\n"),
         [](const QStringList& args, const GlobalOptions& g) {
             // value(0) gives an empty string on an empty list, so a bare "resources" gets the
             // usage message too.
             if (args.value(0) != QLatin1String("upload"))
                 return usageError(QStringLiteral("resources upload ... (see nodarix-cli help resources)"));
             // The "upload" word is dropped, so resourcesUpload sees only its own options.
             return resourcesUpload(args.mid(1), g);
         },
         true,
         QStringLiteral(
             "The controller's resources image may be written in part (its web pages incomplete); run "
             "resources upload again to its end.")},
        {QStringLiteral("update"),
         QStringLiteral(
             "[OPTIONS] [--rehearse [--from BACKUP]] | --resume DIR | --hosts FILE|--all  firmware "
             "update, its rehearsal, its resume, a fleet's"),
         QStringLiteral(
             "nodarix-cli update [--lang PL|EN|IT] [--no-convert] [--res RES.TXT] [--backup-dir DIR]\n"
             "                   [--restart-wait MS] [--restart-timeout MS] [--accept-loss] [--rehearse "
             "[--from "
             "BACKUP]]\n"
             "nodarix-cli update --resume BACKUP_DIR [--lang L] [--res RES.TXT] [--restart-wait MS] "
             "[--restart-timeout MS]\n"
             "  Checks the controller (version V4.0.1 to V4.1.3, programming jumper, edition) and updates it "
             "to\n"
             "  the firmware the tool carries, as the update window does. A QPA controller's configuration "
             "is\n"
             "  read, converted and backed up (into DIR/SERIAL_yyyyMMdd-HHmmss/, DIR by default the current\n"
             "  directory) before it is cleared, and written back after the restart; --no-convert reads and\n"
             "  backs it up all the same, then clears it without carrying it across.\n"
             "  The update first asks the controller for its version again and stops, writing nothing, when "
             "it\n"
             "  is not the controller the check read (serial, MAC, edition, version, jumper).\n"
             "  After the restart command the update waits, then asks for the version until the controller\n"
             "  answers; it goes on only when the controller runs V4.1.3, and ends done only after reading "
             "back\n"
             "  the version and (QPA) the settings and texts it wrote.\n"
             "  --restart-wait MS     wait at least this long after the restart command instead of 10 s "
             "(QPA) "
             "or\n"
             "                        15 s (QPB)\n"
             "  --restart-timeout MS  give the controller this long from the restart command to answer "
             "again\n"
             "                        (default 60000)\n"
             "  --accept-loss         go on when the conversion would leave out what the text cannot carry "
             "(the\n"
             "                        update refuses that otherwise); each loss is printed on stderr and "
             "the\n"
             "                        backup keeps the raw images\n"
             "  --rehearse            do everything up to the first write (check, reads, conversion, images) "
             "and\n"
             "                        print what the update would do and what the conversion changes, as\n"
             "                        config diff lists it (before: the configuration as read with every "
             "cell;\n"
             "                        after: what the update would write); nothing is written\n"
             "  --from BACKUP         with --rehearse: rehearse without a controller, from an update's "
             "backup\n"
             "                        folder or a .ndrx text with its #version line; the language comes "
             "from\n"
             "                        --lang, else from the backup's record\n"
             "  --resume BACKUP_DIR   finish an interrupted QPA update from its backup folder: the "
             "controller\n"
             "                        must be the backup's (serial number); the firmware image is written "
             "again\n"
             "                        and the controller restarted, unless it already runs V4.1.3 (then "
             "only\n"
             "                        the converted configuration is written); then the check as above. The\n"
             "                        options the update ran with come from the folder; those given here "
             "win.\n"
             "  Exit status 0 done (a rehearsal: it would go ahead), 9 when the check refuses the "
             "controller, another\n"
             "  one answers or --resume finds another controller, 6 when the conversion fails or would lose "
             "part of the\n"
             "  configuration, 7 when an image cannot be built (in these cases nothing was written), 3, 4 or "
             "5\n"
             "  on a link failure (also when the controller does not answer again within the restart "
             "time-out),\n"
             "  8 when the controller afterwards runs another firmware version or holds other bytes than "
             "were\n"
             "  written. Once the configuration was cleared, a failure names the backup folder on stderr "
             "and\n"
             "  prints the command that finishes the update from it (nodarix-cli ... update --resume DIR).\n"
             "  --json                one JSON document on stdout (status texts stay on stderr): "
             "\"controller\"\n"
             "                        (ADDRESS:PORT), \"serial\", \"mac\", \"edition\", \"version\" and "
             "\"before\" (the\n"
             "                        version it ran), \"after\" (the version it answered with after the "
             "restart,\n"
             "                        \"\" when none), \"result\" (updated, rehearsed or failed), \"backup\" "
             "(the\n"
             "                        backup folder, \"\" when none), \"cleared\" (its configuration was "
             "cleared:\n"
             "                        only --resume with that folder finishes it), \"command\", \"exit\", "
             "and \"error\"\n"
             "                        when the exit status is not 0.\n"
             "\n"
             "nodarix-cli update --hosts FILE|--all [--wait MS] [--canary N] [--jobs N] [--max-failures N]\n"
             "                   [--state FILE] [update options above but --resume and --from] [--json]\n"
             "  Updates every controller of a list (one ADDRESS[:PORT] a line, as backup --hosts reads it) "
             "or of\n"
             "  a discovery scan (as backup --all takes it), each with the whole update above (its check, "
             "backup,\n"
             "  wait and read-back; its backup folder in --backup-dir), in the list's order: first the "
             "--canary\n"
             "  N controllers (default 1) one at a time, and no other controller is written to unless they "
             "all\n"
             "  succeeded; then the rest at most --jobs N at once (default 4). Once more than --max-failures "
             "N\n"
             "  (default 0) have failed nothing new starts: the ones running finish and the rest are "
             "reported\n"
             "  as not started. stdout gets one line per controller as it ends "
             "(ADDRESS:PORT<TAB>SERIAL<TAB>\n"
             "  RESULT[<TAB>why]), then a table (controller, serial, version before and after, result, "
             "backup\n"
             "  folder) and a summary; each status text goes to stderr led by the controller's "
             "ADDRESS:PORT.\n"
             "  Results: updated, already updated (the state file says so), failed, not started; with\n"
             "  --rehearse: rehearsed (every controller is rehearsed, nothing is written, no state is "
             "kept).\n"
             "  --state FILE  keeps each controller's result, by serial and MAC (created by the first run, "
             "written\n"
             "                after each controller): a second run with the same FILE asks each controller "
             "for its\n"
             "                version record, skips the ones updated, finishes the failed ones whose "
             "configuration\n"
             "                was cleared from their own backup folders (as update --resume does), and "
             "updates the\n"
             "                others (not started, or failed before their configuration was cleared).\n"
             "  --json: {\"controllers\": [{\"controller\", \"serial\", \"mac\", \"before\", \"after\", "
             "\"result\",\n"
             "  \"backup\", \"cleared\", \"exit\", \"error\"}], \"done\", \"failed\", \"not_started\", "
             "\"command\", \"exit\"}.\n"
             "  The password goes to each controller's run in its environment, never on a command line.\n"
             "  Exit status: 0 every controller updated (or already updated); 10 the run was partial: some\n"
             "  controllers failed or were not started (the table says which); 2 usage error or a refused\n"
             "  hosts or state file; 1 the state file cannot be read or written; 3 --all finds no "
             "controller;\n"
             "  130 or 143 when interrupted (the runs under way stop at an exchange boundary).\n"),
         [](const QStringList& args, const GlobalOptions& g) { return update(args, g); }, true,
         QStringLiteral(
             "When a configuration backup folder (\"Kopia konfiguracji\") is named above, the controller's "
             "configuration was cleared: finish with nodarix-cli update --resume FOLDER; otherwise the "
             "controller holds its configuration and a firmware image written in part at most: run update "
             "again."),
         [](const QStringList&) { return true; }, namesFleet},
    };
}

} // namespace cli
