// Workflows of the resources and update windows from the command line: the same chains, their
// status texts and progress on stderr.
#include "cli/ChainRunner.h"
#include "cli/CliOptions.h"
#include "flash/ResCfg.h"
#include "workflows/Recognition.h"
#include "workflows/ResourcesUpload.h"
#include "workflows/Update.h"

#include <QDir>
#include <QFile>
#include <cstdio>
#include <memory>

namespace cli {
namespace {

// A chain that did not start has reported its end already, or there was nothing to do.
TChainEnd runChainToEnd(TChain& chain, const std::function<bool()>& start) {
    // Keeps the end carried by the finished signal, for the case where runChain itself returns no
    // value.
    std::optional<TChainEnd> reported;
    // Connected before runChain, so a finished emitted during the start is also caught.
    const QMetaObject::Connection seen =
        QObject::connect(&chain, &TChain::finished, [&](TChainEnd end) { reported = end; });
    const std::optional<TChainEnd> end = runChain(chain, start);
    // Disconnected before returning, because the lambda writes to the local reported by reference;
    // a later finished would otherwise write into a dead variable.
    QObject::disconnect(seen);
    // runChain's own end is preferred. The signalled end is used next, and Failure when neither
    // exists.
    return end ? *end : reported.value_or(TChainEnd::Failure);
}

// Prints the message with the tool's prefix and returns the usage status, so callers can return
// its result directly.
int usageError(const QString& message) {
    printError(QStringLiteral("nodarix-cli: ") + message);
    return kExitUsage;
}

// --lang: "PL", "EN" or "IT" (any case); empty when not given. False after an error message.
bool languageOption(const Options& o, QString& language) {
    // Upper-casing lets "en" or "It" pass. A missing --lang gives an empty string, which is
    // accepted because the check below needs the option to be present.
    language = o.values.value(QStringLiteral("--lang")).toUpper();
    if (o.values.contains(QStringLiteral("--lang")) && !LanguageNames().contains(language)) {
        usageError(QStringLiteral("--lang must be PL, EN or IT"));
        return false;
    }
    return true;
}

// --res: a list file that must be readable; empty when not given. False after an error message.
bool resOption(const Options& o, QString& file) {
    // The list is loaded here only to check that it reads, with LoadResCfg's error in the message.
    // resCfg is then discarded, and resourcesUpload loads the file again.
    file = o.values.value(QStringLiteral("--res"));
    TResCfg resCfg;
    if (QString error; !file.isEmpty() && !LoadResCfg(file, resCfg, &error)) {
        usageError(QStringLiteral("cannot read the resource list %1").arg(error));
        return false;
    }
    return true;
}

// A given language wins. Otherwise the controller's own index is used, and a negative index gives
// an empty string, which is passed on to the chain as it is.
QString languageOf(const QString& given, const TNodarixVersion& version) {
    if (!given.isEmpty())
        return given;
    const int index = LanguageIndex(version);
    return index >= 0 ? LanguageNames().at(index) : QString();
}

// Order of work: options, then recognition for the edition and version, then the upload chain,
// then a report of the backup folder and the free space.
int resourcesUpload(const QStringList& args, const GlobalOptions& g) {
    Options o;
    // --res, --lang and --backup-dir take values; there are no flags.
    if (!parseOptions(args, {QStringLiteral("--res"), QStringLiteral("--lang"), QStringLiteral("--backup-dir")}, {},
                      o))
        return kExitUsage;
    if (!o.positional.isEmpty())
        return usageError(QStringLiteral("resources upload takes no arguments besides its options"));
    QString language, resFile;
    if (!languageOption(o, language) || !resOption(o, resFile))
        return kExitUsage;
    TResCfg resCfg;
    // The result is not checked, because resOption has already read the same file successfully.
    if (!resFile.isEmpty())
        LoadResCfg(resFile, resCfg);

    ChainTarget target(g);
    TNodarixVersion version{};
    TRecognitionChain recognition(version);
    // edition stays kEditionNone when recognised is never emitted, and it is passed to the upload
    // unchanged.
    int edition = kEditionNone;
    QObject::connect(&recognition, &TRecognitionChain::recognised, [&](int e) { edition = e; });
    const TChainEnd recognised = runChainToEnd(recognition, [&] {
        recognition.Start(target.link());
        return true;
    });
    if (recognised != TChainEnd::Done)
        return exitCode(recognised);

    // upload keeps a reference to *texts. Because texts is declared first, it outlives the chain.
    auto texts = std::make_unique<TNodarixQPAText>();
    TResourcesUploadChain upload(*texts);
    const TChainEnd end = runChainToEnd(upload, [&] {
        // The backup directory defaults to the current directory. The fifth argument is passed as
        // an empty QString.
        return upload.Start(target.link(), edition, languageOf(language, version), resCfg, QString(),
                            o.values.value(QStringLiteral("--backup-dir"), QDir::currentPath()));
    });
    // The folder is named on stderr whenever the chain made one, including after a failure.
    if (!upload.BackupFolder.isEmpty())
        printError(QStringLiteral("Kopia konfiguracji: %1").arg(upload.BackupFolder));
    // Free space is printed for Done, TimeOut, Unknown and Error ends only; any other end prints
    // nothing. FreeFlash is printed with %d and with its KibLabel text.
    if (end == TChainEnd::Done || end == TChainEnd::TimeOut || end == TChainEnd::Unknown || end == TChainEnd::Error)
        std::printf("Free space: %d bytes (%s)\n", upload.FreeFlash, KibLabel(upload.FreeFlash).toUtf8().constData());
    return exitCode(end);
}

// Order of work: options, then the check chain, which chooses the path, then the update chain
// built from those results, then a report of the backup folder.
int update(const QStringList& args, const GlobalOptions& g) {
    Options o;
    if (!parseOptions(args,
                      {QStringLiteral("--lang"), QStringLiteral("--res"), QStringLiteral("--backup-dir"),
                       QStringLiteral("--restart-wait")},
                      {QStringLiteral("--no-convert")}, o))
        return kExitUsage;
    if (!o.positional.isEmpty())
        return usageError(QStringLiteral("update takes no arguments besides its options"));
    QString language, resFile;
    if (!languageOption(o, language) || !resOption(o, resFile))
        return kExitUsage;
    std::optional<int> restartWait;
    if (o.values.contains(QStringLiteral("--restart-wait"))) {
        bool ok = false;
        // Base 10 only, so "0x10" is refused. The range is 0 to 600000 ms; for example, 15000
        // waits 15 s on both editions.
        const int ms = o.values.value(QStringLiteral("--restart-wait")).toInt(&ok, 10);
        if (!ok || ms < 0 || ms > 600000)
            return usageError(QStringLiteral("--restart-wait must be a number of milliseconds from 0 to 600000"));
        restartWait = ms;
    }

    ChainTarget target(g);
    TNodarixVersion version{};
    TUpdateCheckChain check(version);
    // path stays kPathNone when pathChosen is never emitted, and it is passed on in options.Path.
    int path = kPathNone;
    QObject::connect(&check, &TUpdateCheckChain::pathChosen, [&](int p) { path = p; });
    const TChainEnd checked = runChainToEnd(check, [&] {
        check.Start(target.link());
        return true;
    });
    if (checked != TChainEnd::Done)
        return exitCode(checked);

    TUpdateOptions options;
    options.Path = path;
    // Conversion is asked for only on the QPA path and only without --no-convert; the QPB path
    // never converts.
    options.Convert = path == kPathQPA && !o.flags.contains(QStringLiteral("--no-convert"));
    options.Language = languageOf(language, version);
    options.ResCfgFile = resFile;
    options.BackupDirectory = o.values.value(QStringLiteral("--backup-dir"), QDir::currentPath());
    // The callback calls target.renew(), and the chain holds target by reference. target is
    // declared earlier, so it outlives chain.
    auto chain = std::make_unique<TUpdateChain>(version, [&target] { target.renew(); });
    // The same value is used for both waits. Without --restart-wait, the chain keeps its own
    // waits, which the help gives as 10 s for QPA and 15 s for QPB.
    if (restartWait)
        chain->SetRestartWaits(*restartWait, *restartWait);
    const TChainEnd end = runChainToEnd(*chain, [&] { return chain->Start(target.link(), options); });
    // Named even after a failure. The help tells the user that a named folder means the
    // configuration was cleared.
    if (!chain->BackupFolder.isEmpty())
        printError(QStringLiteral("Kopia konfiguracji: %1").arg(chain->BackupFolder));
    return exitCode(end);
}

// Registers both commands. The last text of each entry tells the user what to do when a run
// stopped partway.
const Registrar registrar({
    {QStringLiteral("resources"),
     QStringLiteral("upload [--res RES.TXT] [--lang PL|EN|IT] [--backup-dir DIR]  load the installer's pages and "
                    "pictures"),
     QStringLiteral(
         "nodarix-cli resources upload [--res RES.TXT] [--lang PL|EN|IT] [--backup-dir DIR]\n"
         "  Recognises the controller, builds the resources image of its edition and sends it, as the\n"
         "  resources window does. A QPA controller's settings and texts are read first, backed up into\n"
         "  DIR/SERIAL_yyyyMMdd-HHmmss/ (as the update's backup) and kept in the image.\n"
         "  --res RES.TXT  the installer's pages and pictures, listed as in Res.txt; default: built-in ones\n"
         "  --lang         the pages' language; default: the controller's own\n"
         "  --backup-dir   where the backup goes; default: the current directory\n"
         "  Prints the free space left in the image. Exit status 7 when the image cannot be built (nothing\n"
         "  is sent), 9 when the controller is of neither edition or changed its edition since it was\n"
         "  recognised, 1 when the backup cannot be written (nothing is sent).\n"),
     [](const QStringList& args, const GlobalOptions& g) {
         // args.value(0) is empty when no argument is given, so "resources" alone is a usage
         // error. mid(1) drops "upload" before the options are parsed.
         if (args.value(0) != QLatin1String("upload"))
             return usageError(QStringLiteral("resources upload ... (see nodarix-cli help resources)"));
         return resourcesUpload(args.mid(1), g);
     },
     true,
     QStringLiteral("The controller's resources image may be written in part (its web pages incomplete); run "
                    "resources upload again to its end.")},
    {QStringLiteral("update"),
     QStringLiteral(
         "[--lang L] [--no-convert] [--res F] [--backup-dir D] [--restart-wait MS]  firmware update"),
     QStringLiteral(
         "nodarix-cli update [--lang PL|EN|IT] [--no-convert] [--res RES.TXT] [--backup-dir DIR]\n"
         "                   [--restart-wait MS]\n"
         "  Checks the controller (version V4.0.1 to V4.1.3, programming jumper, edition) and updates it to\n"
         "  the firmware the tool carries, as the update window does. A QPA controller's configuration is\n"
         "  read, converted and backed up (into DIR, default the current directory) before it is cleared,\n"
         "  and written back after the restart; --no-convert reads and backs it up all the same, then\n"
         "  clears it without carrying it across.\n"
         "  --restart-wait  wait this long after the restart command instead of 10 s (QPA) or 15 s (QPB)\n"
         "  The update first asks the controller for its version again and stops, writing nothing, when it\n"
         "  is not the controller the check read (serial, MAC, edition, version, jumper).\n"
         "  Exit status 9 when the check refuses the controller or another one answers, 6 when the\n"
         "  conversion fails, 7 when an image cannot be built (in these cases nothing was written), 3, 4 or\n"
         "  5 on a link failure (the backup's folder is named on stderr once the configuration was cleared).\n"),
     [](const QStringList& args, const GlobalOptions& g) { return update(args, g); },
     true,
     QStringLiteral("When a configuration backup folder (\"Kopia konfiguracji\") is named above, the controller's "
                    "configuration was cleared: finish with nodarix-cli update --resume FOLDER; otherwise the "
                    "controller holds its configuration and a firmware image written in part at most: run update "
                    "again.")},
});

} // namespace
} // namespace cli
