/*
 * Implements the config import command: it parses the options, clears a fresh QPA configuration
 * and text record, applies the NDC file and then the NDT file, and writes the resulting text. Each
 * import returns an empty status on success or a status text on failure; the first failure stops
 * the run before OUT is touched and its text chooses the exit code.
 */
#include "cli/config/ConfigImport.h"

#include "cli/core/Command.h"
#include "cli/core/Files.h"
#include "config/RawImport.h"
#include "config/Records.h"

#include <memory>

namespace cli {

const char kConfigImportHelp[] =
    "  nodarix-cli config import [--ndc FILE] [--ndt FILE] [--only-configured] -o OUT\n"
    "\n"
    "import     applies a raw NDC file (QPA settings, exactly 8192 bytes) and then a raw NDT file (QPA\n"
    "           texts, exactly 32768 bytes) to a cleared QPA configuration and writes its text (version\n"
    "           V4.0.1, board C, CR LF line ends) into OUT. At least one of --ndc and --ndt is needed.\n"
    "           A file of another size prints \"Błąd: niewłaściwy rozmiar pliku.\" and exits 2; a file\n"
    "           that cannot be opened prints why and exits 1. OUT is written only when both imports\n"
    "           succeeded.\n";

namespace {

// An empty path means the option was not given.
struct ImportOptions {
    QString ndc;
    QString ndt;
    QString out;
    bool onlyConfigured = false;
};

// Options may repeat and the last one wins; a value is taken as is, so --ndc -o uses -o as the
// file name, and any positional argument counts as unknown.
bool parseImportOptions(const QStringList& args, ImportOptions& o) {
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--only-configured")) {
            o.onlyConfigured = true;
            continue;
        }
        QString* valued = a == QLatin1String("--ndc")   ? &o.ndc
                          : a == QLatin1String("--ndt") ? &o.ndt
                          : a == QLatin1String("-o")    ? &o.out
                                                        : nullptr;
        if (!valued) {
            printError(QStringLiteral("nodarix-cli config import: unknown argument %1").arg(a));
            return false;
        }
        // Rejects a valued option at the end of the list or followed by an empty string.
        if (i + 1 >= args.size() || args.at(i + 1).isEmpty()) {
            printError(QStringLiteral("nodarix-cli config import: option %1 needs a file").arg(a));
            return false;
        }
        *valued = args.at(++i);
    }
    // Checked after the whole list, so the options may come in any order.
    if (o.out.isEmpty() || (o.ndc.isEmpty() && o.ndt.isEmpty())) {
        printError(
            QStringLiteral("nodarix-cli config import: needs -o OUT and at least one of --ndc and --ndt"));
        return false;
    }
    return true;
}

// The status text of a failed import on stdout (as the window's status line shows it), the file on stderr.
int importFailed(const QString& path, const QString& status) {
    printOut(status + QLatin1Char('\n'));
    printError(QStringLiteral("nodarix-cli config import: %1 not imported").arg(path));
    // Only the wrong-size status is a usage error; any other import failure is a plain failure.
    return status == RawImportSizeError() ? kExitUsage : kExitFailure;
}

} // namespace

int runConfigImport(const QStringList& args) {
    ImportOptions o;
    if (!parseImportOptions(args, o))
        return kExitUsage;
    auto config = std::make_unique<TNodarixQPAConfig>();
    auto texts = std::make_unique<TNodarixQPAText>();
    // Both records start cleared, so whatever an absent or short import leaves untouched is
    // written in its cleared state.
    ClearRecord(*config);
    ClearRecord(*texts);
    // The NDC file is applied first; if it fails the NDT file is never read.
    if (!o.ndc.isEmpty()) {
        if (const QString status = ImportNdcFile(o.ndc, *config); !status.isEmpty())
            return importFailed(o.ndc, status);
    }
    if (!o.ndt.isEmpty()) {
        if (const QString status = ImportNdtFile(o.ndt, *texts); !status.isEmpty())
            return importFailed(o.ndt, status);
    }
    // onlyConfigured is passed straight to the text builder; a failed write is a failure exit.
    return writeFile(o.out, ImportedQPAText(*config, o.onlyConfigured, *texts).toUtf8()) ? kExitOk
                                                                                         : kExitFailure;
}

} // namespace cli
