// "backup" and "restore": the settings window's read and write chains from the command line, for
// scripted backups of a controller's whole configuration and for putting one back.
#include "cli/Commands.h"
#include "cli/core/ChainRunner.h"
#include "cli/core/Command.h"
#include "cli/core/Files.h"
#include "cli/core/Interrupt.h"
#include "cli/core/LinkRunner.h"
#include "cli/settings/ControllerText.h"
#include "cli/settings/SettingsBackup.h"
#include "config/ConfigText.h"
#include "config/ConfigTextFile.h"
#include "workflows/Recognition.h"
#include "workflows/SettingsChains.h"
#include "workflows/SettingsImages.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <cstring>
#include <memory>

namespace cli {
namespace {

// Printed as the backup command's help. The options it names must match those runBackup hands to
// parseOptions, and its exit statuses must match those the backup code returns.
const char kBackupHelp[] =
    "Usage: nodarix-cli [global options] backup -o FILE.ndrx [--all-cells] [--images DIR] [--json]\n"
    "       nodarix-cli [global options] backup --all [--wait MS] [--jobs N] -o DIR [--all-cells] [--json]\n"
    "       nodarix-cli [global options] backup --hosts FILE [--jobs N] -o DIR [--all-cells] [--json]\n"
    "       nodarix-cli backup verify PATH\n"
    "\n"
    "Reads the controller's whole configuration as the settings window does (version, edition from\n"
    "its build text, settings image, texts (QPA) or variables (QPB)), writes it as configuration text\n"
    "(UTF-8, CR LF) and reads the text back. Prints \"Konfiguracja OK.\" or the reader's message.\n"
    "Progress and status texts go to stderr.\n"
    "\n"
    "  -o FILE        the text file to write (also written when the read-back fails)\n"
    "  --all-cells    write everything, also unconfigured circuits, texts and empty cells\n"
    "  --images DIR   also write the raw images as read: settings.bin and texts.bin (QPA)\n"
    "                 or settings.bin and vars.bin (QPB)\n"
    "  --json         one JSON document on stdout (the lines above go to stderr): \"controller\"\n"
    "                 (ADDRESS:PORT), \"serial\", \"mac\", \"edition\", \"version\", \"file\", \"hash\" "
    "(the\n"
    "                 configuration's identity, as config hash prints it), \"status\", \"command\", "
    "\"exit\",\n"
    "                 and \"error\" when the exit status is not 0; a fleet backup: {\"controllers\": [one\n"
    "                 such object each, with \"name\" and its own \"exit\"], \"backed_up\", \"total\", ...}\n"
    "\n"
    "Every backup says whose it is: FILE.ndrx.manifest beside the text and DIR/manifest in a folder of\n"
    "images (JSON: the controller's serial, MAC, edition and version from its version record, where it\n"
    "was read, the time, the tool, and the SHA-256 of each file). \"backup verify PATH\" checks them for\n"
    "a backup's .ndrx or a backup folder (--images, fleet, the update's): one line per manifest on stdout,\n"
    "OK or DAMAGED, each problem on stderr; exit 0 all match, 11 a file differs or is missing, or a text\n"
    "has no manifest. No backup is written through a symbolic link.\n"
    "\n"
    "Exit status: 0 done; 6 the text does not read back, or it cannot carry the whole configuration\n"
    "(a warning names what is missing; the file is written all the same); 1 a file cannot be written;\n"
    "2 usage error; 3, 4, 5 the controller did not answer, answered what was not understood, or\n"
    "refused (4 also for a controller of neither edition).\n"
    "\n"
    "Many controllers at once: --all backs up every controller that answers a discovery scan (as\n"
    "\"discover\" does, listening MS milliseconds, default 2000); --hosts FILE every controller of a\n"
    "list, one ADDRESS[:PORT] a line (an IPv4 address in full dotted form or a host name; the port\n"
    "defaults to --port; blank lines and lines starting with # are skipped; a bad or repeated line is\n"
    "refused with exit 2 before anything is sent, an unreadable list with exit 1). They are read in\n"
    "parallel, at most N at once (--jobs, default 16), into DIR/NAME.ndrx with the raw images in\n"
    "DIR/NAME/, written once all have ended. NAME is the serial number of the controller's version\n"
    "record; when it is blank or shared with another controller of the run or of DIR (a text backup\n"
    "whose manifest names the serial with another MAC) it is SERIAL_MAC (the controller DIR's file belongs "
    "to keeps SERIAL), and\n"
    "SERIAL_MAC_ADDRESS_PORT when even that is shared; characters other than letters, digits, - and _\n"
    "become _. The same controllers so get the same names in every run. --all takes at most 512\n"
    "controllers a scan (more are counted on stderr) and only answers whose advertised address is the\n"
    "address they came from and not a loopback, unspecified, broadcast or multicast one; each answer\n"
    "skipped is listed on stderr. Status texts go to stderr, each line led by the\n"
    "controller's ADDRESS:PORT; stdout gets one line per controller once all have ended:\n"
    "ADDRESS:PORT<TAB>NAME<TAB>EXIT<TAB>TEXT, and a summary (naming the files named by serial and MAC).\n"
    "A controller that fails does not stop the others.\n"
    "Exit status: 0 when every controller was backed up; otherwise the highest exit status of any\n"
    "single controller (as above: 1, 3, 4, 5 or 6); 3 when --all finds no controller.\n";

// Printed as the restore command's help. Its refusals and exit statuses describe the checks
// runRestore makes, so change them together.
const char kRestoreHelp[] =
    "Usage: nodarix-cli [global options] restore FILE.ndrx [--append] [--verify] [--force] [--json]\n"
    "       nodarix-cli [global options] restore --images DIR [--verify] [--force] [--json]\n"
    "\n"
    "Recognises the controller's edition, reads the text file as the settings window's \"Odczytaj\n"
    "konfigurację z pliku\" does and writes the configuration into the controller. Nothing is\n"
    "written when the text does not read. Progress and status texts go to stderr.\n"
    "\n"
    "  --append   read the controller's configuration first and add the file to it, as \"Dołącz\n"
    "             konfigurację z pliku\" does (the file's settings section is not read)\n"
    "  --verify   afterwards read both images back and compare them with what was written\n"
    "  --force    write what the checks below refuse\n"
    "  --images DIR  write the raw images of DIR instead of a text, byte for byte: settings.bin with\n"
    "             texts.bin (QPA) or vars.bin (QPB), as backup --images and the update's backup\n"
    "             folder hold them; the controller's edition chooses which, and the sizes must match\n"
    "  --json     one JSON document on stdout (the lines above go to stderr): \"file\", \"hash\" (a\n"
    "             text's config hash), \"controller\", \"serial\", \"mac\", \"edition\", \"version\",\n"
    "             \"written\" and \"verified\" (true or false), \"command\", \"exit\", and \"error\" when\n"
    "             the exit status is not 0\n"
    "\n"
    "Before anything is written the controller's settings image is read. Refused with exit 2 unless\n"
    "--force (both values printed): a backup whose manifest (FILE.ndrx.manifest, DIR/manifest) names\n"
    "another controller's serial number; a text with lines the reader passed over (the first is\n"
    "quoted with its number); a configuration whose ip_0 or mac differs from the controller's (it\n"
    "would move the controller on the network; not refused, only printed, for a controller whose\n"
    "settings are cleared: address 0.0.0.0 and a zero MAC). A changed mask or gateway is printed.\n"
    "Stopped by SIGINT or SIGTERM, it ends after the exchange under way, says what the controller holds\n"
    "and how to finish, and exits 130 or 143.\n"
    "Text files may have CR LF, LF or mixed line ends and a byte-order mark; without one they are\n"
    "UTF-8, or Windows-1250 when they are not valid UTF-8.\n"
    "Exit status: 0 done; 6 the text does not read (nothing was written); 8 the controller holds other\n"
    "bytes than were written (names the image and the first differing offset); 1 the file cannot be\n"
    "read; 2 usage error, a file that breaks the encoding its byte-order mark names, or a refusal\n"
    "above; 3, 4, 5 as for backup.\n";

// The manifests a path stands for: a text's (FILE.manifest), or every one a backup folder holds
// (its own, its texts', its sub-folders'). Texts without one are listed in `unowned`.
QStringList manifestsOf(const QString& path, QStringList& unowned) {
    // A path that is not a folder, even one that does not exist, is taken as a text. "a.ndrx"
    // yields "a.ndrx" plus the suffix, and a path already ending in the suffix is taken as the
    // manifest itself.
    const QFileInfo info(path);
    const QString suffix = QLatin1String(kTextManifestSuffix);
    if (!info.isDir())
        return {path.endsWith(suffix) ? path : path + suffix};
    // Manifests come out in a fixed order: the folder's own first, then the texts' manifests by
    // name, then the sub-folders'.
    const QDir dir(path);
    QStringList found;
    if (QFileInfo(dir.filePath(QLatin1String(kFolderManifestFile))).isFile())
        found << dir.filePath(QLatin1String(kFolderManifestFile));
    for (const QString& name : dir.entryList({QStringLiteral("*") + suffix}, QDir::Files, QDir::Name))
        found << dir.filePath(name);
    // A .ndrx counts as unowned only when it has no manifest of its own and the folder has no
    // manifest either. A folder manifest is taken to cover every text in the folder.
    for (const QString& name : dir.entryList({QStringLiteral("*.ndrx")}, QDir::Files, QDir::Name))
        if (!QFileInfo::exists(dir.filePath(name + suffix)) &&
            !QFileInfo::exists(dir.filePath(QLatin1String(kFolderManifestFile))))
            unowned << dir.filePath(name);
    // Only one level of sub-folders is searched, and sub-folders that are symbolic links are
    // skipped.
    for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name))
        if (QFileInfo(dir.filePath(sub + QLatin1Char('/') + QLatin1String(kFolderManifestFile))).isFile())
            found << dir.filePath(sub + QLatin1Char('/') + QLatin1String(kFolderManifestFile));
    return found;
}

// Exits 2 for a bad argument list, 1 for a missing path, and kExitBackupMismatch (11 in the help)
// for any missing manifest, unowned text or damaged file.
int runBackupVerify(const QStringList& args) {
    // A leading '-' is refused, so a mistyped option is never taken as PATH.
    if (args.size() != 1 || args.first().startsWith(QLatin1Char('-'))) {
        printError(
            QStringLiteral("nodarix-cli backup verify: give one PATH (a backup's .ndrx or a backup folder)"));
        return kExitUsage;
    }
    const QString path = args.first();
    if (!QFileInfo::exists(path)) {
        printError(QStringLiteral("nodarix-cli backup verify: no such file or folder: %1").arg(path));
        return kExitFailure;
    }
    QStringList unowned;
    const QStringList manifests = manifestsOf(path, unowned);
    // The status only ever moves from OK to mismatch, so one bad manifest decides the exit however
    // many others match.
    int status = manifests.isEmpty() ? kExitBackupMismatch : kExitOk;
    if (manifests.isEmpty())
        printError(QStringLiteral("nodarix-cli backup verify: %1 holds no backup manifest").arg(path));
    for (const QString& text : unowned) {
        printError(QStringLiteral("nodarix-cli backup verify: %1 has no manifest").arg(text));
        status = kExitBackupMismatch;
    }
    for (const QString& manifestPath : manifests) {
        QString error;
        // An unreadable manifest gets an error on stderr but no OK or DAMAGED line, and the loop
        // goes on to the next one.
        const auto manifest = ReadBackupManifest(manifestPath, error);
        if (!manifest) {
            printError(QStringLiteral("nodarix-cli backup verify: %1").arg(error));
            status = kExitBackupMismatch;
            continue;
        }
        const QStringList problems = CheckBackupManifest(manifestPath, *manifest);
        const TBackupIdentity& id = manifest->Identity;
        // The manifest's texts go through printableField, so control characters in them are
        // escaped on the tab-separated line. The first arg call fills %1 to %9 and the second puts
        // the file count into %10.
        printOut(QStringLiteral("%1\t%2\tserial \"%3\", MAC %4, %5 %6, from %7 at %8 by %9, %10 file(s)\n")
                     .arg(problems.isEmpty() ? QStringLiteral("OK") : QStringLiteral("DAMAGED"), manifestPath,
                          printableField(id.Serial), printableField(id.Mac), printableField(id.Edition),
                          printableField(id.Version), printableField(id.Controller),
                          id.Time.toString(Qt::ISODate), printableField(id.Tool))
                     .arg(manifest->Files.size()));
        for (const QString& problem : problems)
            printError(QStringLiteral("nodarix-cli backup verify: %1").arg(problem));
        if (!problems.isEmpty())
            status = kExitBackupMismatch;
    }
    return status;
}

// "verify" as the first argument skips option parsing entirely. Any of --all, --hosts, --wait or
// --jobs selects the fleet backup, so "backup --wait 500 -o DIR" runs it even without --all.
int runBackup(const QStringList& args, const GlobalOptions& options) {
    if (args.value(0) == QLatin1String("verify"))
        return runBackupVerify(args.mid(1));
    const auto p =
        parseOptions(args, {QStringLiteral("nodarix-cli backup"),
                            {QStringLiteral("-o"), QStringLiteral("--images"), QStringLiteral("--hosts"),
                             QStringLiteral("--wait"), QStringLiteral("--jobs")},
                            {QStringLiteral("--all-cells"), QStringLiteral("--all")},
                            0});
    if (!p)
        return kExitUsage;
    if (p->flags.contains(QStringLiteral("--all")) || p->values.contains(QStringLiteral("--hosts")) ||
        p->values.contains(QStringLiteral("--wait")) || p->values.contains(QStringLiteral("--jobs")))
        return runFleetBackup(*p, options);
    const QString out = p->values.value(QStringLiteral("-o"));
    const QString imagesDir = p->values.value(QStringLiteral("--images"));
    // -o is required. The --images folder is created before the controller is contacted, so a
    // folder that cannot be made fails with exit 1 before any traffic.
    if (out.isEmpty()) {
        printError(QStringLiteral("nodarix-cli backup: -o FILE is needed"));
        return kExitUsage;
    }
    if (!imagesDir.isEmpty() && !QDir().mkpath(imagesDir)) {
        printError(QStringLiteral("nodarix-cli backup: cannot create the folder %1").arg(imagesDir));
        return kExitFailure;
    }

    ChainTarget target(options);
    TNodarixVersion version{};
    // `reading` is declared after `images` and so destroyed before it, which its by-reference hold
    // on `images` requires.
    auto images = std::make_unique<TSettingsImages>();
    ConfigurationRead reading(version, *images);
    // The chain reads only configured resources unless --all-cells is given.
    const TChainEnd end = reading.run(target.link(), !p->flags.contains(QStringLiteral("--all-cells")));
    // A Rejected end still goes on to write the files, just like Done. Any other end returns its
    // exit code with nothing written.
    if (end != TChainEnd::Done && end != TChainEnd::Rejected)
        return exitCode(end);
    const TBackupIdentity identity = BackupIdentityOf(version, options.host, options.port);
    const BackupFiles written = writeBackup(reading, *images, identity, out, imagesDir);
    // The results are set before the status and errors are printed. The status goes to stdout and
    // each error to stderr with the command's prefix.
    setResults(controllerJson(identity));
    // The hash comes from images->Settings, the same text writeBackup saved to `out`.
    setResults(backupJson(out, images->Settings, written));
    if (!written.status.isEmpty())
        printOut(written.status + QLatin1Char('\n'));
    for (const QString& error : written.errors)
        printError(QStringLiteral("nodarix-cli backup: %1").arg(error));
    return written.exitCode;
}

// The raw images of a backup folder, checked before anything is sent; which pair is written is
// chosen by the controller's edition once it is known.
struct RawImagesOnDisk {
    // The settings.bin path, or "" when the folder has none.
    QString settings;
    // Indexed by each edition's Edition value, so these values must lie within the edition table's
    // size.
    QString companions[std::size(kEditionTable)]; // by edition; "" for a file that does not exist

    // Loads the settings record and the companion for the controller's edition. A missing
    // companion is reported here; a file of the wrong size fails in readRecord.
    bool fill(TSettingsImages& images, int edition, const QString& dir) const {
        const TEditionTraits& traits = EditionTraits(edition);
        const QString& companion = companions[traits.Edition];
        if (companion.isEmpty()) {
            printError(QStringLiteral("nodarix-cli restore: the controller is %1, but %2 holds no %3")
                           .arg(QLatin1String(traits.Name), dir, QLatin1String(traits.CompanionFile)));
            return false;
        }
        return WithEditionRecords(edition, [&](auto records) {
            using R = decltype(records);
            return readRecord(settings, images.Held<typename R::Config>()) &&
                   readRecord(companion, images.Held<typename R::Companion>());
        });
    }

private:
    // The record is overwritten only after the file was read at exactly sizeof(Record) bytes, so a
    // failure leaves it as it was.
    template <class Record> static bool readRecord(const QString& path, Record& record) {
        QByteArray bytes;
        if (!readExactFile(path, sizeof record, bytes))
            return false;
        // A raw byte copy: the file must hold the record's object representation, as the bytes
        // that rawImages produces for a backup do.
        std::memcpy(&record, bytes.constData(), sizeof record);
        return true;
    }
};

// Only checks that the files exist. Sizes are checked in fill once the edition is known, and that
// is also when it is decided which companion is needed.
std::optional<RawImagesOnDisk> rawImagesOnDisk(const QString& dirPath) {
    const QDir dir(dirPath);
    RawImagesOnDisk raw;
    auto existing = [&dir](const char* name) {
        const QString path = dir.filePath(QLatin1String(name));
        return QFileInfo(path).isFile() ? path : QString();
    };
    raw.settings = existing(kBackupSettingsFile);
    bool anyCompanion = false;
    for (const TEditionTraits& e : kEditionTable) {
        raw.companions[e.Edition] = existing(e.CompanionFile);
        anyCompanion = anyCompanion || !raw.companions[e.Edition].isEmpty();
    }
    if (raw.settings.isEmpty() || !anyCompanion) {
        printError(QStringLiteral("nodarix-cli restore: %1 must hold settings.bin and texts.bin or vars.bin")
                       .arg(dirPath));
        return std::nullopt;
    }
    return raw;
}

// The first offset where two images differ, or -1.
qsizetype firstDifference(const QByteArray& a, const QByteArray& b) {
    // Examples: "abc" against "abd" gives 2; "ab" against "abc" gives 2, the shorter length; equal
    // arrays give -1.
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i)
        if (a.at(i) != b.at(i))
            return i;
    return a.size() == b.size() ? -1 : n;
}

// Whether the backup's manifest names the controller about to be written (its serial); prints both
// when not, and refuses unless forced.
bool sameController(const TBackupManifest& manifest, const TNodarixVersion& version, const QString& in,
                    bool force) {
    // Both serials are trimmed, so padding does not count; otherwise the comparison is exact. The
    // MAC is printed but never compared.
    const QString ours = SerialText(version).trimmed();
    const QString theirs = manifest.Identity.Serial.trimmed();
    if (ours == theirs)
        return true;
    printError(
        QStringLiteral("nodarix-cli restore: %1 is a backup of the controller with serial \"%2\" (MAC %3, "
                       "read %4), this controller's serial is \"%5\"%6")
            .arg(in, printableField(theirs), printableField(manifest.Identity.Mac),
                 manifest.Identity.Time.toString(Qt::ISODate), printableField(ours),
                 force ? QStringLiteral("; written all the same (--force)")
                       : QStringLiteral("; refused: nothing was written (--force writes it all the same)")));
    // A mismatch returns `force`, so --force lets the caller go on writing after the message.
    return force;
}

// The address, mask, gateway (each four bytes from offset 0) and MAC (six bytes at offset 20) of a
// settings image of either edition.
struct NetworkSettings {
    QString address, mask, gateway, mac;

    explicit NetworkSettings(const QByteArray& settings) {
        const auto dotted = [&settings](int at) {
            QStringList parts;
            for (int i = 0; i < 4; ++i)
                parts << QString::number(static_cast<quint8>(settings.at(at + i)));
            return parts.join(QLatin1Char('.'));
        };
        address = dotted(0);
        mask = dotted(4);
        gateway = dotted(8);
        QStringList pairs;
        for (int i = 0; i < 6; ++i)
            pairs << QStringLiteral("%1")
                         .arg(static_cast<quint8>(settings.at(20 + i)), 2, 16, QLatin1Char('0'))
                         .toUpper();
        mac = pairs.join(QLatin1Char('-'));
    }
};

// Whether writing `written` over the controller's `current` settings keeps it where it is reached:
// a changed address or MAC is printed and refused unless forced; a changed mask or gateway printed.
// A controller whose settings are cleared (address 0.0.0.0 and a zero MAC, as an interrupted update
// leaves it) has no place on the network to lose: the backup's address and MAC are printed, not refused.
bool networkKept(const QByteArray& current, const QByteArray& written, const QString& in, bool force) {
    // The image values are compared as formatted strings. Address and MAC changes can refuse the
    // write, while mask and gateway changes are only reported.
    const NetworkSettings now(current), then(written);
    const auto change = [](const char* what, const QString& a, const QString& b) {
        return QStringLiteral("%1 %2 -> %3").arg(QLatin1String(what), a, b);
    };
    QStringList moved, noted;
    if (now.address != then.address)
        moved << change("ip_0", now.address, then.address);
    if (now.mac != then.mac)
        moved << change("mac", now.mac, then.mac);
    if (now.mask != then.mask)
        noted << change("mask", now.mask, then.mask);
    if (now.gateway != then.gateway)
        noted << change("gateway", now.gateway, then.gateway);
    // The mask and gateway note is printed before the decision, so it also appears when the write
    // is then refused.
    if (!noted.isEmpty())
        printError(
            QStringLiteral("nodarix-cli restore: %1 changes the controller's %2").arg(in, noted.join(", ")));
    if (moved.isEmpty())
        return true;
    // Cleared is judged by the controller's current values only; the file's values may be
    // anything.
    if (now.address == QLatin1String("0.0.0.0") && now.mac == QLatin1String("00-00-00-00-00-00")) {
        printError(
            QStringLiteral("nodarix-cli restore: the controller's settings are cleared; %1 gives it %2")
                .arg(in, moved.join(QStringLiteral(", "))));
        return true;
    }
    printError(
        QStringLiteral(
            "nodarix-cli restore: %1 moves the controller on the network (controller -> file): %2%3")
            .arg(in, moved.join(QStringLiteral(", ")),
                 force ? QStringLiteral("; written all the same (--force)")
                       : QStringLiteral("; refused: nothing was written (--force writes it all the same)")));
    return force;
}

// Reads the controller's settings image alone into `settings`, over the command's connection; the
// exit status.
int readSettingsImage(const GlobalOptions& options, ChainTarget& target, int edition, QByteArray& settings) {
    // Sized to the edition's SettingsBytes before the task fills it. SettingsReadTask picks the
    // TCommTask member for the edition.
    settings = QByteArray(EditionTraits(edition).SettingsBytes, '\0');
    const TReadTask read = SettingsReadTask(edition);
    return finish(runTask(
        target.link().Pool(),
        [&](TCommTask& pool) { return (pool.*read)(options.host, options.port, true, options.password); },
        QStringLiteral("Odczyt ustawień"), TaskResult(settings)));
}

int runRestore(const QStringList& args, const GlobalOptions& options) {
    const auto p = parseOptions(
        args, {QStringLiteral("nodarix-cli restore"),
               {QStringLiteral("--images")},
               {QStringLiteral("--append"), QStringLiteral("--verify"), QStringLiteral("--force")},
               1});
    if (!p)
        return kExitUsage;
    const QString imagesDir = p->values.value(QStringLiteral("--images"));
    const bool append = p->flags.contains(QStringLiteral("--append"));
    // Exactly one of a text file or --images must be given, and --append goes only with a text;
    // anything else is a usage error.
    if (imagesDir.isEmpty() == p->positional.isEmpty() || (!imagesDir.isEmpty() && append)) {
        printError(QStringLiteral("nodarix-cli restore: give either a text file (with --append if wanted) or "
                                  "--images DIR"));
        return kExitUsage;
    }
    const QString in = imagesDir.isEmpty() ? p->positional.first() : imagesDir;
    // "written" and "verified" start false, so every early return reports them as false.
    setResult(QStringLiteral("file"), in);
    setResult(QStringLiteral("written"), false);
    setResult(QStringLiteral("verified"), false);
    std::optional<QString> text;
    std::optional<RawImagesOnDisk> raw;
    if (imagesDir.isEmpty()) {
        // A file that cannot be opened gives exit 1. Any other load error, such as a broken
        // encoding per the help, gives exit 2.
        const TConfigTextLoad load = LoadConfigTextFile(in);
        if (!load.Text) {
            printError(QStringLiteral("nodarix-cli restore: cannot read %1").arg(load.Error));
            return load.CannotOpen ? kExitFailure : kExitUsage;
        }
        text = load.Text;
    } else if (!(raw = rawImagesOnDisk(imagesDir))) {
        return kExitUsage;
    }
    const bool force = p->flags.contains(QStringLiteral("--force"));
    QString manifestError;
    // The manifest is read before the controller is contacted. With no manifest (nullopt, its
    // error unused) the serial check is skipped.
    const std::optional<TBackupManifest> manifest = ReadBackupManifest(
        raw ? QDir(in).filePath(QLatin1String(kFolderManifestFile)) : in + QLatin1String(kTextManifestSuffix),
        manifestError);

    ChainTarget target(options);
    TNodarixVersion version{};
    TRecognitionChain recognition(version);
    // Recognition fills `version`, and any end but Done stops the restore before anything is
    // written.
    if (const auto end = runChain(recognition,
                                  [&] {
                                      recognition.Start(target.link());
                                      return true;
                                  });
        *end != TChainEnd::Done)
        return exitCode(*end);
    setResults(controllerJson(BackupIdentityOf(version, options.host, options.port)));
    const int edition = EditionOf(version);
    if (manifest && !sameController(*manifest, version, in, force))
        return kExitUsage;

    // The controller's settings as they are now, before anything is written: what the write would
    // change in where the controller is reached.
    auto images = std::make_unique<TSettingsImages>();
    QByteArray current;
    // --append runs the full read chain because TextToImages then adds the file to those images,
    // and `current` is taken from the snapshot. Otherwise only the settings image is read, for the
    // network check.
    if (append) {
        ConfigurationRead reading(version, *images);
        if (const TChainEnd end = reading.run(target.link(), true); end != TChainEnd::Done)
            return exitCode(end);
        current = reading.asRead.settings;
    } else if (const int status = readSettingsImage(options, target, edition, current); status != kExitOk) {
        return status;
    }
    if (raw) {
        // Loads both records from the folder for the controller's edition; a missing or wrong-size
        // file stops the restore with exit 2.
        if (!raw->fill(*images, edition, in))
            return kExitUsage;
    } else {
        QString unread;
        // The hash is set before the text is read, so a text that fails still reports its hash.
        setResult(QStringLiteral("hash"), ConfigurationHash(*text, unread));
        // The reader's status goes to stdout whether or not the text reads.
        const TTextRead read = TextToImages(*images, edition, *text, append);
        printOut(read.Status + QLatin1Char('\n'));
        if (!read.Ok) {
            printError(QStringLiteral("%1:%2: %3").arg(in).arg(read.FailedLine).arg(read.Status));
            // Nothing has been sent yet, so a text that does not read leaves the controller
            // untouched.
            return kExitConfig;
        }
        // Lines the reader passed over may be what a person meant to write: not sent unknowingly.
        if (!read.Warning.isEmpty()) {
            printError(QStringLiteral("%1:%2: %3").arg(in).arg(read.WarningLine).arg(read.Warning));
            if (!force) {
                printError(QStringLiteral(
                               "nodarix-cli restore: %1 has lines the reader passed over; refused: nothing "
                               "was written (--force writes what was read)")
                               .arg(in));
                return kExitUsage;
            }
        }
    }

    // These bytes are what the network check inspects, and what --verify later compares against.
    const RawImages sent = rawImages(*images, edition);
    if (!networkKept(current, sent.settings, in, force))
        return kExitUsage;

    TSettingsWriteChain write(*images);
    // The command line the interrupt report tells the user to run again, built from the host, the
    // port and the original arguments.
    const QString again = QStringLiteral("nodarix-cli --host %1 --port %2 restore %3")
                              .arg(options.host)
                              .arg(options.port)
                              .arg(args.join(QLatin1Char(' ')));
    const QString companion = QLatin1String(EditionTraits(edition).CompanionContents);
    // The report is read after this function has returned, so it owns what it reads.
    const auto settingsWritten = std::make_shared<bool>(false);
    // Set once the settings step succeeds, so the report can say whether the settings or the
    // companion was cut off.
    QObject::connect(write.SettingsStep, &TTaskStep::succeeded,
                     [settingsWritten] { *settingsWritten = true; });
    setInterruptReport([settingsWritten, companion, again] {
        return *settingsWritten
                   ? QStringLiteral("The controller holds the new settings and its %1 written in part; "
                                    "run the same restore again to finish (%2).")
                         .arg(companion, again)
                   : QStringLiteral("The controller holds its settings written in part (its network "
                                    "settings may be mixed) and its old %1; run the same restore again "
                                    "to finish (%2).")
                         .arg(companion, again);
    });
    // An empty result from runChain gives kExitFailure; any end but Done gives that end's exit
    // code.
    if (const auto end = runChain(write, [&] { return write.Start(target.link(), edition); });
        !end || *end != TChainEnd::Done)
        return end ? exitCode(*end) : kExitFailure;
    // Marked written only after the chain reached Done. The interrupt report is replaced because
    // all writing has finished.
    setResult(QStringLiteral("written"), true);
    setInterruptReport([] {
        return QStringLiteral(
            "Everything was written; only the check was not finished (restore --verify again, or "
            "config diff against the controller).");
    });
    if (!p->flags.contains(QStringLiteral("--verify")))
        return kExitOk;

    // A fresh set of images, so the comparison is against what the controller now holds and not
    // against what was sent.
    auto check = std::make_unique<TSettingsImages>();
    ConfigurationRead reading(version, *check);
    // As in backup, a Rejected end is still compared; any other end returns its exit code.
    if (const TChainEnd end = reading.run(target.link(), true);
        end != TChainEnd::Done && end != TChainEnd::Rejected)
        return exitCode(end);
    const RawImages& held = reading.asRead;
    // Settings are compared first, then the companion, and only the first difference is reported.
    // For example, offset 300 prints "offset 300 (0x12c)" and returns kExitVerify.
    const struct {
        const char* name;
        const QByteArray& written;
        const QByteArray& read;
    } compared[] = {{"settings", sent.settings, held.settings},
                    {EditionTraits(sent.edition).CompanionContents, sent.companion, held.companion}};
    for (const auto& c : compared) {
        if (const qsizetype at = firstDifference(c.written, c.read); at >= 0) {
            printError(
                QStringLiteral("nodarix-cli restore: verify failed: the %1 image differs from what was "
                               "written at offset %2 (0x%3)")
                    .arg(QLatin1String(c.name))
                    .arg(at)
                    .arg(at, 0, 16));
            return kExitVerify;
        }
    }
    printError(QStringLiteral("nodarix-cli restore: verified, the controller holds what was written"));
    setResult(QStringLiteral("verified"), true);
    return kExitOk;
}

} // namespace

// Reads only configured resources. A Rejected end still returns the text, and `status` is set only
// when nothing is returned.
std::optional<QString> readControllerText(const GlobalOptions& options, int& status) {
    ChainTarget target(options);
    TNodarixVersion version{};
    auto images = std::make_unique<TSettingsImages>();
    ConfigurationRead reading(version, *images);
    const TChainEnd end = reading.run(target.link(), true);
    if (end != TChainEnd::Done && end != TChainEnd::Rejected) {
        status = exitCode(end);
        return std::nullopt;
    }
    // Each loss is warned about, but the text is returned all the same.
    for (const QString& loss : reading.chain.Losses())
        printError(QStringLiteral("nodarix-cli: warning: the controller's text leaves out: %1").arg(loss));
    return images->Settings;
}

namespace {} // namespace

// The backup entry's last member is false when the first argument is "verify" and true otherwise;
// the restore entry's accepts any argument list.
std::vector<Command> settingsCommands() {
    return {
        Command{QStringLiteral("backup"),
                QStringLiteral(
                    "-o FILE.ndrx [--all-cells] [--images DIR] | --all|--hosts FILE -o DIR | verify PATH  "
                    "read the whole configuration into a text file"),
                QString::fromUtf8(kBackupHelp),
                runBackup,
                false,
                {},
                [](const QStringList& args) { return args.value(0) != QLatin1String("verify"); }},
        Command{QStringLiteral("restore"),
                QStringLiteral(
                    "FILE.ndrx [--append] [--verify] [--force]  write a configuration text file into the "
                    "controller"),
                QString::fromUtf8(kRestoreHelp),
                runRestore,
                true,
                {},
                [](const QStringList&) { return true; }},
    };
}

} // namespace cli
