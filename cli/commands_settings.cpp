// "backup" and "restore": the settings window's read and write chains from the command line, for
// scripted backups of a controller's whole configuration and for putting one back.
#include "cli/ChainRunner.h"
#include "cli/CliCommand.h"
#include "cli/CliFiles.h"
#include "cli/ControllerText.h"
#include "cli/SettingsBackup.h"
#include "config/ConfigTextFile.h"
#include "workflows/Recognition.h"
#include "workflows/SettingsChains.h"
#include "workflows/SettingsImages.h"

#include <QDir>
#include <QFileInfo>
#include <cstring>
#include <memory>

namespace cli {
namespace {

// Long help of "backup", registered below. It lists the same options that runBackup passes to
// parse, so adding or renaming an option in one place means changing the other too.
const char kBackupHelp[] =
    "Usage: nodarix-cli [global options] backup -o FILE.ndrx [--all-cells] [--images DIR]\n"
    "       nodarix-cli [global options] backup --all [--wait MS] -o DIR [--all-cells]\n"
    "       nodarix-cli [global options] backup --hosts FILE -o DIR [--all-cells]\n"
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
    "refused with exit 2 before anything is sent, an unreadable list with exit 1). All are read in\n"
    "parallel into DIR/SERIAL.ndrx, with the raw images in DIR/SERIAL/ (SERIAL is the serial number\n"
    "of the controller's version record; characters other than letters, digits, - and _ become _,\n"
    "and a serial met twice gets -2, -3, ...). Status texts go to stderr, each line led by the\n"
    "controller's ADDRESS:PORT; stdout gets one line per controller as it ends:\n"
    "ADDRESS:PORT<TAB>SERIAL<TAB>EXIT<TAB>TEXT, and a summary. A controller that fails does not\n"
    "stop the others.\n"
    "Exit status: 0 when every controller was backed up; otherwise the highest exit status of any\n"
    "single controller (as above: 1, 3, 4, 5 or 6); 3 when --all finds no controller.\n";

// Long help of "restore", registered below. The rule "either a text file or --images DIR, and
// --append only with a text" is the check made near the top of runRestore.
const char kRestoreHelp[] =
    "Usage: nodarix-cli [global options] restore FILE.ndrx [--append] [--verify]\n"
    "       nodarix-cli [global options] restore --images DIR [--verify]\n"
    "\n"
    "Recognises the controller's edition, reads the text file as the settings window's \"Odczytaj\n"
    "konfigurację z pliku\" does and writes the configuration into the controller. Nothing is\n"
    "written when the text does not read. Progress and status texts go to stderr.\n"
    "\n"
    "  --append   read the controller's configuration first and add the file to it, as \"Dołącz\n"
    "             konfigurację z pliku\" does (the file's settings section is not read)\n"
    "  --verify   afterwards read both images back and compare them with what was written\n"
    "  --images DIR  write the raw images of DIR instead of a text, byte for byte: settings.bin with\n"
    "             texts.bin (QPA) or vars.bin (QPB), as backup --images and the update's backup\n"
    "             folder hold them; the controller's edition chooses which, and the sizes must match\n"
    "\n"
    "Text files may have CR LF, LF or mixed line ends and a byte-order mark; without one they are\n"
    "UTF-8, or Windows-1250 when they are not valid UTF-8.\n"
    "Exit status: 0 done; 6 the text does not read (nothing was written); 8 the controller holds other\n"
    "bytes than were written (names the image and the first differing offset); 1 the file cannot be\n"
    "read; 2 usage error or a file that breaks the encoding its byte-order mark names; 3, 4, 5 as for\n"
    "backup.\n";

// Parses the options and sends any multi-controller option to runFleetBackup. Otherwise it reads
// one controller through ConfigurationRead and leaves the file writing, the read-back and the
// choice of exit status to writeBackup.
int runBackup(const QStringList& args, const GlobalOptions& options) {
    // --all-cells and --all are flags, and the five others take values. The last argument is 0
    // here and 1 in runRestore, which reads p->positional, so backup takes no bare argument.
    const auto p = parse(QStringLiteral("backup"), args, {QStringLiteral("--all-cells"), QStringLiteral("--all")},
                         {QStringLiteral("-o"), QStringLiteral("--images"), QStringLiteral("--hosts"),
                          QStringLiteral("--wait"), QStringLiteral("--jobs")},
                         0);
    // An empty result from parse ends the command with the usage status before any link is made.
    if (!p)
        return kExitUsage;
    // Any one of --all, --hosts, --wait or --jobs switches to the fleet path. So --wait or --jobs
    // given alone also goes there and is not ignored for a single controller; on that path -o
    // names a folder.
    if (p->flags.contains(QStringLiteral("--all")) || p->values.contains(QStringLiteral("--hosts")) ||
        p->values.contains(QStringLiteral("--wait")) || p->values.contains(QStringLiteral("--jobs")))
        return runFleetBackup(*p, options);
    const QString out = p->values.value(QStringLiteral("-o"));
    const QString imagesDir = p->values.value(QStringLiteral("--images"));
    // -o is required for a single controller. A missing key and an empty value both give an empty
    // string from value(), so both are refused here.
    if (out.isEmpty()) {
        printError(QStringLiteral("nodarix-cli backup: -o FILE is needed"));
        return kExitUsage;
    }
    // The images folder is made before anything is sent, so a folder that cannot be created ends
    // with kExitFailure without contacting the controller. mkpath also succeeds when the folder
    // already exists.
    if (!imagesDir.isEmpty() && !QDir().mkpath(imagesDir)) {
        printError(QStringLiteral("nodarix-cli backup: cannot create the folder %1").arg(imagesDir));
        return kExitFailure;
    }

    ChainTarget target(options);
    TNodarixVersion version{};
    // reading keeps a reference to *images. Because images is declared first, it is destroyed
    // after reading, and that order must stay.
    auto images = std::make_unique<TSettingsImages>();
    ConfigurationRead reading(version, *images);
    // Passes true unless --all-cells is given, so by default only configured content is read, as
    // the help describes. readControllerText always passes true.
    const TChainEnd end = reading.run(target.link(), !p->flags.contains(QStringLiteral("--all-cells")));
    // Both Done and Rejected go on to writing, so a controller that refused part of the read still
    // gets its file. Any other end maps through exitCode and writes no file at all.
    if (end != TChainEnd::Done && end != TChainEnd::Rejected)
        return exitCode(end);
    // The backup identity is built from the version record read above, plus the host and port the
    // link used. An empty imagesDir is passed through unchanged when --images was not given.
    const BackupFiles written =
        writeBackup(reading, *images, BackupIdentityOf(version, options.host, options.port), out, imagesDir);
    // The status line goes to stdout only when writeBackup produced one. Each error goes to stderr
    // with the command's prefix.
    if (!written.status.isEmpty())
        printOut(written.status + QLatin1Char('\n'));
    for (const QString& error : written.errors)
        printError(QStringLiteral("nodarix-cli backup: %1").arg(error));
    // The exit status comes from writeBackup alone, so a text that does not read back, or one that
    // loses content, is decided there and not here.
    return written.exitCode;
}

// The raw images of a backup folder, checked before anything is sent; which pair is written is
// chosen by the controller's edition once it is known.
struct RawImagesOnDisk {
    // Each path is empty when its file is absent. Both texts and vars may be set at once; fill
    // picks the one that matches the edition.
    QString settings, texts, vars; // paths of the files that exist

    // Copies the pair that matches the edition into images, or returns false after printing why.
    // readExactFile is asked for exactly sizeof the target record, and each memcpy relies on the
    // buffer holding at least that many bytes.
    bool fill(TSettingsImages& images, int edition, const QString& dir) const {
        // Any edition value other than kEditionQPB takes the QPA branch.
        const bool qpb = edition == kEditionQPB;
        const QString& companion = qpb ? vars : texts;
        // rawImagesOnDisk only asks for one of texts.bin and vars.bin, so the edition's own
        // companion can still be missing. This is where that is caught: after recognition, and
        // before anything is written.
        if (companion.isEmpty()) {
            printError(QStringLiteral("nodarix-cli restore: the controller is %1, but %2 holds no %3")
                           .arg(qpb ? QStringLiteral("QPB") : QStringLiteral("QPA"), dir,
                                qpb ? QStringLiteral("vars.bin") : QStringLiteral("texts.bin")));
            return false;
        }
        QByteArray s, c;
        // Generic lambda that copies exactly sizeof record bytes from the buffer into the record,
        // whatever the record's type.
        auto into = [](const QByteArray& bytes, auto& record) { std::memcpy(&record, bytes.constData(), sizeof record); };
        if (qpb) {
            // The settings file is read first. If it fails, the companion is not read and nothing
            // is copied, so images stays as it was.
            if (!readExactFile(settings, sizeof images.NodarixQPBConfig, s) ||
                !readExactFile(companion, sizeof images.NodarixQPBVars, c))
                return false;
            into(s, images.NodarixQPBConfig);
            into(c, images.NodarixQPBVars);
        } else {
            if (!readExactFile(settings, sizeof images.NodarixQPAConfig, s) ||
                !readExactFile(companion, sizeof images.NodarixQPAText, c))
                return false;
            into(s, images.NodarixQPAConfig);
            into(c, images.NodarixQPAText);
        }
        return true;
    }
};

// Checks only which files exist, not their sizes; the sizes are checked later by fill. It returns
// no value after printing a message when settings.bin is missing, or when both companions are
// missing.
std::optional<RawImagesOnDisk> rawImagesOnDisk(const QString& dirPath) {
    const QDir dir(dirPath);
    RawImagesOnDisk raw;
    auto existing = [&dir](const char* name) {
        const QString path = dir.filePath(QLatin1String(name));
        // A path that exists but is not a regular file, such as a folder named settings.bin,
        // counts as absent.
        return QFileInfo(path).isFile() ? path : QString();
    };
    raw.settings = existing("settings.bin");
    raw.texts = existing("texts.bin");
    raw.vars = existing("vars.bin");
    // Example: a folder holding only settings.bin and vars.bin passes this check. For a QPA
    // controller, fill then refuses it because texts.bin is missing.
    if (raw.settings.isEmpty() || (raw.texts.isEmpty() && raw.vars.isEmpty())) {
        printError(QStringLiteral("nodarix-cli restore: %1 must hold settings.bin and texts.bin or vars.bin")
                       .arg(dirPath));
        return std::nullopt;
    }
    return raw;
}

// The first offset where two images differ, or -1.
qsizetype firstDifference(const QByteArray& a, const QByteArray& b) {
    // Only the common prefix is compared byte by byte.
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i)
        if (a.at(i) != b.at(i))
            return i;
    // When one image is a prefix of the other, the difference is placed at the shorter length.
    // Sizes 4 and 6 with equal first 4 bytes give 4; equal contents give -1.
    return a.size() == b.size() ? -1 : n;
}

// Every input is checked before the link is used: options, then the text file or the image folder.
// After that it recognises the controller, optionally reads its configuration, builds the images,
// writes them and optionally reads them back.
int runRestore(const QStringList& args, const GlobalOptions& options) {
    const auto p = parse(QStringLiteral("restore"), args, {QStringLiteral("--append"), QStringLiteral("--verify")},
                         {QStringLiteral("--images")}, 1);
    if (!p)
        return kExitUsage;
    const QString imagesDir = p->values.value(QStringLiteral("--images"));
    const bool append = p->flags.contains(QStringLiteral("--append"));
    // Refuses both inputs together and neither input. With FILE and --images DIR, both isEmpty()
    // calls are false and so equal; with neither, both are true. It also refuses --append together
    // with --images.
    if (imagesDir.isEmpty() == p->positional.isEmpty() || (!imagesDir.isEmpty() && append)) {
        printError(QStringLiteral("nodarix-cli restore: give either a text file (with --append if wanted) or "
                                  "--images DIR"));
        return kExitUsage;
    }
    // in names either the text file or the image folder; it is only used in messages and in fill.
    const QString in = imagesDir.isEmpty() ? p->positional.first() : imagesDir;
    std::optional<QString> text;
    std::optional<RawImagesOnDisk> raw;
    if (imagesDir.isEmpty()) {
        // The text is loaded before contacting the controller, so an unreadable file sends
        // nothing. CannotOpen gives kExitFailure; any other load error gives kExitUsage.
        const TConfigTextLoad load = LoadConfigTextFile(in);
        if (!load.Text) {
            printError(QStringLiteral("nodarix-cli restore: cannot read %1").arg(load.Error));
            return load.CannotOpen ? kExitFailure : kExitUsage;
        }
        text = load.Text;
    } else if (!(raw = rawImagesOnDisk(imagesDir))) {
        return kExitUsage;
    }

    ChainTarget target(options);
    TNodarixVersion version{};
    TRecognitionChain recognition(version);
    // The start lambda always reports a start. Only Done goes on, so the version record is
    // complete before EditionOf uses it.
    if (const auto end = runChain(recognition, [&] {
            recognition.Start(target.link());
            return true;
        });
        *end != TChainEnd::Done)
        return exitCode(*end);
    // The edition chooses the raw image pair in fill, the text reader in TextToImages, the bytes
    // compared in rawImages and the write in TSettingsWriteChain.
    const int edition = EditionOf(version);

    auto images = std::make_unique<TSettingsImages>();
    // With --append, images is first filled from the controller so that the text is added to it.
    // Unlike backup, only Done passes here, so a Rejected read stops the restore.
    if (append) {
        ConfigurationRead reading(version, *images);
        if (const TChainEnd end = reading.run(target.link(), true); end != TChainEnd::Done)
            return exitCode(end);
    }
    // The raw files replace the edition's pair byte for byte, including any content an --append
    // read would have put there; --append is refused with --images in any case.
    if (raw) {
        if (!raw->fill(*images, edition, in))
            return kExitUsage;
    } else {
        // append is passed on so that the reader adds to the images instead of clearing them. The
        // reader's status goes to stdout whether or not the read succeeds.
        const TTextRead read = TextToImages(*images, edition, *text, append);
        printOut(read.Status + QLatin1Char('\n'));
        if (!read.Ok) {
            // Printed as FILE:LINE: message on stderr. The write chain has not been started, so
            // the controller is untouched.
            printError(QStringLiteral("%1:%2: %3").arg(in).arg(read.FailedLine).arg(read.Status));
            return kExitConfig;
        }
    }

    // The bytes to compare are taken from images before the write chain runs, so the verify step
    // compares against the images as they were handed to the chain.
    const RawImages sent = rawImages(*images, edition);
    TSettingsWriteChain write(*images);
    // Here Start's own result matters. A chain that did not start leaves end empty and ends with
    // kExitFailure, while any other end maps through exitCode.
    if (const auto end = runChain(write, [&] { return write.Start(target.link(), edition); });
        !end || *end != TChainEnd::Done)
        return end ? exitCode(*end) : kExitFailure;
    if (!p->flags.contains(QStringLiteral("--verify")))
        return kExitOk;

    // The read-back goes into a fresh image set, not into images. It passes true and lets Rejected
    // through, as backup does.
    auto check = std::make_unique<TSettingsImages>();
    ConfigurationRead reading(version, *check);
    if (const TChainEnd end = reading.run(target.link(), true); end != TChainEnd::Done && end != TChainEnd::Rejected)
        return exitCode(end);
    // reading.asRead holds the raw bytes as read, and is compared with the bytes taken before the
    // write.
    const RawImages& held = reading.asRead;
    // The names are used only in the message. The companion is called "variables" when its name is
    // "vars", and "texts" otherwise.
    const struct {
        const char* name;
        const QByteArray& written;
        const QByteArray& read;
    } compared[] = {{"settings", sent.settings, held.settings},
                    {sent.companionName == QLatin1String("vars") ? "variables" : "texts", sent.companion,
                     held.companion}};
    for (const auto& c : compared) {
        // Settings is checked first and the loop stops at the first mismatch, so only one image is
        // reported. The offset is printed in decimal and in hex: 300 becomes "300 (0x12c)".
        if (const qsizetype at = firstDifference(c.written, c.read); at >= 0) {
            printError(QStringLiteral("nodarix-cli restore: verify failed: the %1 image differs from what was "
                                      "written at offset %2 (0x%3)")
                           .arg(QLatin1String(c.name))
                           .arg(at)
                           .arg(at, 0, 16));
            return kExitVerify;
        }
    }
    // The success note goes to stderr, so stdout holds only the reader's status line.
    printError(QStringLiteral("nodarix-cli restore: verified, the controller holds what was written"));
    return kExitOk;
}

} // namespace

// Reads the controller's configured content and returns images->Settings as the text. status is
// set only on failure, when no value is returned, so callers must read it only then. Lost content
// is warned about, but the text is still returned.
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
    for (const QString& loss : reading.chain.Losses())
        printError(QStringLiteral("nodarix-cli: warning: the controller's text leaves out: %1").arg(loss));
    return images->Settings;
}

namespace {

// Registers both commands with a one-line summary, the long help and the handler.
const Registrar registrar({
    Command{QStringLiteral("backup"),
            QStringLiteral("-o FILE.ndrx [--all-cells] [--images DIR] | --all|--hosts FILE -o DIR  read the whole "
                           "configuration into a text file"),
            QString::fromUtf8(kBackupHelp), runBackup},
    Command{QStringLiteral("restore"),
            QStringLiteral(
                "FILE.ndrx [--append] [--verify]  write a configuration text file into the controller"),
            QString::fromUtf8(kRestoreHelp), runRestore, true},
});

} // namespace
} // namespace cli
