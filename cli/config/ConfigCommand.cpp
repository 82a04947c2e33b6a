// "config": offline conversion and checking of configuration images and texts, with the same
// routines the windows use, so that installers can convert and check backups without a controller.
#include "cli/Commands.h"
#include "cli/config/ConfigImport.h"
#include "cli/config/ConfigTools.h"
#include "cli/core/Command.h"
#include "cli/core/Files.h"
#include "cli/core/OptionParser.h"
#include "config/ConfigError.h"
#include "config/ConfigText.h"
#include "config/Records.h"
#include "config/SafeFile.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace cli {
namespace {

// Long help of "config". configCommands appends the import help after it.
const char kHelp[] =
    "Usage:\n"
    "  nodarix-cli config to-text --edition qpa|qpb --version TEXT --pcb LETTER [--only-configured]\n"
    "                             --settings FILE --companion FILE [-o OUT]\n"
    "  nodarix-cli config from-text --edition qpa|qpb [--auto-place]\n"
    "                             [--keep-current --settings FILE --companion FILE] IN\n"
    "                             [--settings-out FILE] [--companion-out FILE] [--write-partial]\n"
    "  nodarix-cli config check --edition qpa|qpb IN\n"
    "  nodarix-cli config diff [--edition qpa|qpb] [--json] A B\n"
    "  nodarix-cli [--host ADDRESS --port PORT ...] config diff [--edition qpa|qpb] [--json] FILE\n"
    "  nodarix-cli config hash FILE\n"
    "  nodarix-cli config graph [--edition qpa|qpb] IN -o OUT.svg|OUT.dot\n"
    "\n"
    "to-text    turns raw images into the configuration text (CR LF line ends), on stdout or into OUT.\n"
    "           QPA: settings 8192 bytes, companion (text variables) 32768 bytes;\n"
    "           QPB: settings 65536 bytes, companion (variables) 16640 bytes.\n"
    "from-text  reads a configuration text into images: from the cleared state, or with --keep-current\n"
    "           added to the given images (their circuits are numbered first by a round trip through\n"
    "           text, as the settings window does; --version/--pcb choose its numbering, default\n"
    "           V4.1.0 and C; refused with status 6 when that text would leave their logic out).\n"
    "           Writes the images asked for when the read succeeds; with --write-partial\n"
    "           also after a failed read (they then hold the part read before the failing line).\n"
    "check      the same read without output files.\n"
    "diff       reads both texts and lists what differs: settings, circuits (matched by name, so\n"
    "           renumbering alone is no difference), logic instances (by kind and instance, not by\n"
    "           cell number), texts and numbers. Exit 0 equal, 1 different, 6 a text is rejected.\n"
    "           With one FILE it reads the controller as backup does and lists what a restore of\n"
    "           FILE would change there (exit 3, 4 or 5 when the controller cannot be read).\n"
    "           --json: one JSON document on stdout: {\"equal\": true|false, \"differences\": [lines],\n"
    "           \"command\", \"exit\", and \"error\" when the exit status is not 0}.\n"
    "hash       the configuration's identity: the SHA-256 (64 hexadecimal digits) of its canonical text,\n"
    "           the text the writer makes of the images FILE reads into (configured resources only,\n"
    "           with FILE's #version line). A file and a controller holding the same configuration give\n"
    "           the same hash whatever the file's line ends or encoding; backup --json carries it.\n"
    "           Exit 0, 6 the text does not read or names no edition, 1 FILE cannot be read.\n"
    "graph      draws the logic: instances as boxes, circuits as named nodes, wires from outputs to\n"
    "           circuits to inputs; SVG laid out, or the graph in DOT for further editing.\n"
    "Without --edition, diff and graph take the edition from the text's #version line.\n"
    "\n"
    "Text files may have CR LF, LF or mixed line ends and a byte-order mark; without one they are UTF-8,\n"
    "or Windows-1250 when they are not valid UTF-8.\n"
    "Prints \"Konfiguracja OK.\" or the reader's message; on failure also IN:LINE: message on stderr.\n"
    "Lines the read passed over (an unknown \"#\" line and the lines after it, lines outside any section\n"
    "after the first header) are reported on stderr with the first one's number; check then exits 6.\n"
    "A text in which no line opens a section holds no configuration: the reader refuses it (status 6).\n"
    "Exit status: 0 read succeeded, 6 the reader failed (check: or passed lines over), 2 usage error or\n"
    "refused input, 1 a file could not be read or written. to-text warns on stderr about every value\n"
    "the text cannot carry and exits 6 when it leaves logic out (no macro numbering for --version and\n"
    "--pcb, or kind codes outside it).\n";

// Filled only for to-text, from-text and check; sub holds which of the three it is.
struct Options {
    QString sub;
    QString edition;
    QString version;
    QString pcb;
    bool onlyConfigured = false;
    bool autoPlace = false;
    bool keepCurrent = false;
    bool writePartial = false;
    QString settings;
    QString companion;
    QString out;
    QString settingsOut;
    QString companionOut;
    QString in;
};

// Parses the sub-command and its options; prints the reason and returns false on a usage error.
bool parseConfigOptions(const QStringList& args, Options& o) {
    if (args.isEmpty()) {
        printError(QStringLiteral("nodarix-cli config: a sub-command is needed: to-text, from-text, check, "
                                  "import, diff, hash or graph"));
        return false;
    }
    // Only these three reach this point, because import, diff, graph and hash are dispatched
    // earlier in runConfig.
    o.sub = args.first();
    if (o.sub != QLatin1String("to-text") && o.sub != QLatin1String("from-text") &&
        o.sub != QLatin1String("check")) {
        printError(QStringLiteral("nodarix-cli config: unknown sub-command \"%1\"").arg(o.sub));
        return false;
    }
    // Value options come first, then flags, then at most one positional argument, and last the
    // message for a second one.
    const auto parsed = parseOptions(
        args.mid(1),
        {QStringLiteral("nodarix-cli config"),
         {QStringLiteral("--edition"), QStringLiteral("--version"), QStringLiteral("--pcb"),
          QStringLiteral("--settings"), QStringLiteral("--companion"), QStringLiteral("-o"),
          QStringLiteral("--settings-out"), QStringLiteral("--companion-out")},
         {QStringLiteral("--only-configured"), QStringLiteral("--auto-place"),
          QStringLiteral("--keep-current"), QStringLiteral("--write-partial")},
         1,
         [](const QStringList& taken, const QString& extra) {
             // For example, "check a.txt b.txt" gives "more than one input file (a.txt, b.txt)".
             return QStringLiteral("more than one input file (%1, %2)").arg(taken.first(), extra);
         }});
    if (!parsed)
        return false;
    // A missing option yields an empty string, and a missing flag yields false.
    const auto value = [&parsed](const char* name) { return parsed->values.value(QLatin1String(name)); };
    const auto flag = [&parsed](const char* name) { return parsed->flags.contains(QLatin1String(name)); };
    o.edition = value("--edition");
    o.version = value("--version");
    o.pcb = value("--pcb");
    o.settings = value("--settings");
    o.companion = value("--companion");
    o.out = value("-o");
    o.settingsOut = value("--settings-out");
    o.companionOut = value("--companion-out");
    o.onlyConfigured = flag("--only-configured");
    o.autoPlace = flag("--auto-place");
    o.keepCurrent = flag("--keep-current");
    o.writePartial = flag("--write-partial");
    o.in = parsed->positional.value(0);
    // Lower-cased so that "QPA" passes. runConfig later dereferences EditionOption's result, and
    // relies on this check for that.
    o.edition = o.edition.toLower();
    if (!EditionOption(o.edition)) {
        printError(QStringLiteral("nodarix-cli config: --edition must be qpa or qpb"));
        return false;
    }
    // --pcb must be one character from 0x21 to 0x7E, so "C" or "3" pass while "CD" or a space are
    // refused.
    if (!o.pcb.isEmpty() &&
        (o.pcb.size() != 1 || o.pcb.at(0).unicode() < 0x21 || o.pcb.at(0).unicode() > 0x7E)) {
        printError(QStringLiteral("nodarix-cli config: --pcb must be one letter"));
        return false;
    }
    // Unlike --pcb, the version may contain spaces (0x20).
    for (QChar c : o.version) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) {
            printError(QStringLiteral("nodarix-cli config: --version must be printable ASCII"));
            return false;
        }
    }
    // to-text takes both images and no input text; the other two need the input text.
    if (o.sub == QLatin1String("to-text")) {
        if (o.version.isEmpty() || o.pcb.isEmpty() || o.settings.isEmpty() || o.companion.isEmpty() ||
            !o.in.isEmpty()) {
            printError(QStringLiteral("nodarix-cli config to-text: needs --version, --pcb, --settings and "
                                      "--companion, and no input text"));
            return false;
        }
    } else {
        if (o.in.isEmpty()) {
            printError(QStringLiteral("nodarix-cli config %1: the input text file is missing").arg(o.sub));
            return false;
        }
        // --keep-current must appear exactly when image inputs are given, and then with both.
        // --settings alone fails the first test; --keep-current with only --settings fails the
        // second; neither, or all three, passes.
        if (o.keepCurrent != (!o.settings.isEmpty() || !o.companion.isEmpty()) ||
            (o.keepCurrent && (o.settings.isEmpty() || o.companion.isEmpty()))) {
            printError(QStringLiteral(
                           "nodarix-cli config %1: --keep-current goes with both --settings and --companion")
                           .arg(o.sub));
            return false;
        }
        // check only reads, so any output option is refused.
        if (o.sub == QLatin1String("check") &&
            (!o.settingsOut.isEmpty() || !o.companionOut.isEmpty() || o.writePartial)) {
            printError(QStringLiteral("nodarix-cli config check: writes no files; use from-text"));
            return false;
        }
    }
    return true;
}

// Reads a raw image of exactly the record's size into it.
template <class Record> int loadImage(const QString& path, Record& record, const QString& what) {
    QByteArray bytes;
    QString error;
    qint64 size = 0;
    switch (ReadFileSafely(path, static_cast<qint64>(sizeof(Record)), bytes, error, &size)) {
    case TFileReadError::None:
        size = bytes.size();
        break;
    // Keeps the size that ReadFileSafely stored through its last argument, so the message below
    // can report it.
    case TFileReadError::TooBig:
        break;
    case TFileReadError::Missing:
    case TFileReadError::Unreadable:
        printError(QStringLiteral("nodarix-cli config: cannot read %1").arg(error));
        return kExitFailure;
    case TFileReadError::NotRegular:
    case TFileReadError::SystemArea:
        printError(QStringLiteral("nodarix-cli config: %1").arg(error));
        return kExitUsage;
    }
    // For example, an 8000-byte file offered as a QPA settings image (8192 bytes, per the help) is
    // refused, and the message names both numbers.
    if (size != static_cast<qint64>(sizeof(Record))) {
        printError(QStringLiteral("nodarix-cli config: %1 holds %2 bytes; a %3 image has exactly %4")
                       .arg(path)
                       .arg(size)
                       .arg(what)
                       .arg(sizeof(Record)));
        return kExitUsage;
    }
    std::memcpy(&record, bytes.constData(), sizeof(Record));
    return kExitOk;
}

// An empty path means no output was asked for and counts as success, so from-text without output
// options writes nothing.
template <class Record> bool saveImage(const QString& path, const Record& record) {
    return path.isEmpty() || writeFile(path, QByteArray(reinterpret_cast<const char*>(&record),
                                                        static_cast<qsizetype>(sizeof record)));
}

// The images live on the heap next to the remap tables. The constructor clears them, so from-text
// without --keep-current starts from the cleared state.
template <class E> struct Held {
    std::unique_ptr<typename E::Config> config = std::make_unique<typename E::Config>();
    std::unique_ptr<typename E::Companion> companion = std::make_unique<typename E::Companion>();
    TACircuitRemap analog{};
    TDCircuitRemap digital{};
    Held() { ClearConfiguration(*config, *companion, analog, digital); }
};

// Settings is loaded first, and a failure there stops before the companion is read. Names such as
// "QPA settings" appear in size messages.
template <class E> int loadImages(const Options& o, Held<E>& held) {
    const TEditionTraits& edition = EditionTraits(E::kEdition);
    if (int rc =
            loadImage(o.settings, *held.config, QLatin1String(edition.Name) + QStringLiteral(" settings"));
        rc != kExitOk)
        return rc;
    return loadImage(
        o.companion, *held.companion,
        QStringLiteral("%1 %2").arg(QLatin1String(edition.Name), QLatin1String(edition.CompanionImage)));
}

template <class E> int toText(const Options& o) {
    Held<E> held;
    if (int rc = loadImages(o, held); rc != kExitOk)
        return rc;
    // Parsing has made sure that --pcb holds one character, so at(0) has one to read.
    const QString text = E::ToText(o.version, o.pcb.at(0), *held.config, o.onlyConfigured, *held.companion);
    // The text is still written, but a text that leaves logic out must not pass for a backup.
    const ConfigTextLossReport losses = E::LossReport(o.version, o.pcb.at(0), *held.config);
    // Every loss is warned about, but only logic losses change the exit status.
    for (const QString& loss : losses.all())
        printError(QStringLiteral("warning: ") + loss);
    const int rc = losses.logic.isEmpty() ? kExitOk : kExitConfig;
    const QByteArray bytes = text.toUtf8();
    if (o.out.isEmpty()) {
        // The UTF-8 bytes go to stdout unchanged and are flushed before returning.
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
        std::fflush(stdout);
        return rc;
    }
    // A write failure gives kExitFailure in place of rc.
    return writeFile(o.out, bytes) ? rc : kExitFailure;
}

template <class E> int fromText(const Options& o) {
    int rc = kExitOk;
    // On failure, readConfigTextFile leaves the exit status in rc.
    const std::optional<QString> text = readConfigTextFile(o.in, rc);
    if (!text)
        return rc;
    Held<E> held;
    // Passed by reference into Read, which may change it as it reads.
    std::uint8_t autoPlace = o.autoPlace ? 1 : 0;
    if (o.keepCurrent) {
        if ((rc = loadImages(o, held)) != kExitOk)
            return rc;
        // The remap tables of loaded images are not kept anywhere: rebuild them, as the settings
        // window does after a controller read, by a round trip through text. Only configured
        // content, so that no empty-cell line switches the logic to automatic placement and
        // every cell keeps its number.
        const QString version = o.version.isEmpty() ? QStringLiteral("V4.1.0") : o.version;
        // Without --version or --pcb, the round trip uses V4.1.0 and C.
        const QChar pcb = o.pcb.isEmpty() ? QLatin1Char('C') : o.pcb.at(0);
        // A round trip that leaves logic out would hand back images without it.
        const ConfigTextLossReport losses = E::LossReport(version, pcb, *held.config);
        if (!losses.logic.isEmpty()) {
            for (const QString& loss : losses.logic)
                printError(QStringLiteral("%1: %2").arg(o.settings, loss));
            return kExitConfig;
        }
        // true asks for configured content only, as the comment above requires.
        QString base = E::ToText(version, pcb, *held.config, true, *held.companion);
        std::uint8_t baseAutoPlace = 0;
        // Read is given keep=false so that it fills held's own remap tables. baseAutoPlace is
        // discarded.
        if (!E::Read(base, baseAutoPlace, false, held.analog, held.digital, *held.companion, *held.config)) {
            const QString message = ConfigErrorText();
            printOut(message + QLatin1Char('\n'));
            printError(QStringLiteral("%1: the given images do not read back: %2").arg(o.settings, message));
            return kExitConfig;
        }
    }
    // Read consumes rest, so its remaining length gives FailedLineNumber the line where reading
    // stopped.
    QString rest = *text;
    const bool ok =
        E::Read(rest, autoPlace, o.keepCurrent, held.analog, held.digital, *held.companion, *held.config);
    bool passedOver = false;
    if (ok) {
        printOut(QStringLiteral("Konfiguracja OK.\n"));
        // Lines that were passed over are looked for only after a successful read.
        const TPassedOverLines passed = ConfigTextPassedOver(*text, E::kEdition);
        // Assigned and tested in one step; passedOver is used again below for check.
        if ((passedOver = passed.Count > 0))
            printError(
                QStringLiteral("%1:%2: %3").arg(o.in).arg(passed.FirstNumber).arg(PassedOverWarning(passed)));
    } else {
        const QString message = ConfigErrorText();
        printOut(message + QLatin1Char('\n'));
        printError(
            QStringLiteral("%1:%2: %3").arg(o.in).arg(FailedLineNumber(*text, rest.size())).arg(message));
    }
    // Images are written after success, or also after a failed read with --write-partial. A write
    // failure returns kExitFailure before the read's own status, so a failed read plus an
    // unwritable file gives kExitFailure.
    if (ok || o.writePartial) {
        if (!saveImage(o.settingsOut, *held.config) || !saveImage(o.companionOut, *held.companion))
            return kExitFailure;
    }
    // A check fails on lost lines too; from-text has written its images and only warns.
    if (!ok || (passedOver && o.sub == QLatin1String("check")))
        return kExitConfig;
    return kExitOk;
}

// The other four sub-commands are dispatched on the first argument. Empty arguments fall through
// to parseConfigOptions, which reports that a sub-command is missing.
int runConfig(const QStringList& args, const GlobalOptions& options) {
    if (!args.isEmpty() && args.first() == QLatin1String("import"))
        return runConfigImport(args.mid(1));
    if (!args.isEmpty() && args.first() == QLatin1String("diff"))
        return runConfigDiff(args.mid(1), options);
    if (!args.isEmpty() && args.first() == QLatin1String("graph"))
        return runConfigGraph(args.mid(1));
    if (!args.isEmpty() && args.first() == QLatin1String("hash"))
        return runConfigHash(args.mid(1));
    Options o;
    if (!parseConfigOptions(args, o))
        return kExitUsage;
    // E is the record type that WithEditionRecords hands to the generic lambda, and it picks the
    // edition's ToText, Read and LossReport.
    return WithEditionRecords(*EditionOption(o.edition), [&](auto records) {
        using E = decltype(records);
        return o.sub == QLatin1String("to-text") ? toText<E>(o) : fromText<E>(o);
    });
}

} // namespace

// Returns the single "config" command. The final predicate is true only when the first argument is
// "diff", which the help describes as able to read a controller.
std::vector<Command> configCommands() {
    return {Command{
        QStringLiteral("config"),
        QStringLiteral(
            "to-text|from-text|check|import|diff|hash|graph ...  convert, compare, identify and draw "
            "configurations"),
        QString::fromUtf8(kHelp) + QStringLiteral("\n") + QString::fromUtf8(kConfigImportHelp),
        runConfig,
        false,
        {},
        [](const QStringList& args) { return args.value(0) == QLatin1String("diff"); },
    }};
}

} // namespace cli
