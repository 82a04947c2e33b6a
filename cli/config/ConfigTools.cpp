// "config diff" and "config graph" over configuration text files.
#include "cli/config/ConfigTools.h"

#include "cli/config/ConfigGraph.h"
#include "cli/core/Command.h"
#include "cli/core/Files.h"
#include "cli/core/OptionParser.h"
#include "cli/settings/ControllerText.h"
#include "config/ConfigDiff.h"
#include "config/ConfigText.h"
#include "workflows/SettingsImages.h"

#include <QJsonArray>

namespace cli {
namespace {

// Options shared by diff and graph; files holds the positional arguments in order.
struct ToolOptions {
    QString edition; // "", "qpa" or "qpb"
    QString out;
    QStringList files;
};

// -o is accepted only when takesOut is set, so diff rejects it; the edition is lower-cased before
// the check, so QPB is accepted as qpb.
bool parseToolOptions(const QString& sub, const QStringList& args, bool takesOut, ToolOptions& o) {
    QStringList valued{QStringLiteral("--edition")};
    if (takesOut)
        valued << QStringLiteral("-o");
    const auto parsed = parseOptions(args, {QStringLiteral("nodarix-cli config ") + sub, valued, {}});
    if (!parsed)
        return false;
    o.edition = parsed->values.value(QStringLiteral("--edition"));
    o.out = parsed->values.value(QStringLiteral("-o"));
    o.files = parsed->positional;
    o.edition = o.edition.toLower();
    if (!o.edition.isEmpty() && !EditionOption(o.edition)) {
        printError(QStringLiteral("nodarix-cli config %1: --edition must be qpa or qpb").arg(sub));
        return false;
    }
    return true;
}

// Edition defaults to QPA until loadText settles it.
struct LoadedText {
    QString path;
    QString text;
    TEdition edition = kEditionQPA;
};

// Reads a text file and settles its edition: the option's, else the one its version line names.
int loadText(const QString& path, const QString& editionOption, LoadedText& loaded) {
    // The status from readConfigTextFile is not passed on.
    int rc = kExitOk;
    const auto text = readConfigTextFile(path, rc);
    if (!text)
        return kExitUsage; // 1 means "different" to diff, so an unreadable file is a usage error here
    loaded.path = path;
    loaded.text = *text;
    if (!editionOption.isEmpty()) {
        // parseToolOptions has already rejected any edition EditionOption cannot read, so the
        // dereference has a value.
        loaded.edition = *EditionOption(editionOption);
        return kExitOk;
    }
    const auto named = EditionFromText(loaded.text);
    if (!named) {
        printError(
            QStringLiteral("nodarix-cli config: %1 names no edition in a #version line; give --edition "
                           "qpa or qpb")
                .arg(path));
        return kExitUsage;
    }
    loaded.edition = *named;
    return kExitOk;
}

int readModel(const LoadedText& loaded, ConfigModel& model) {
    QString error;
    int line = 0;
    if (ReadConfigModel(loaded.text, loaded.edition, model, error, line)) {
        // A model that reads is still checked for passed-over lines; they give one warning at the
        // first such line number, and the result stays success.
        const TPassedOverLines passed = ConfigTextPassedOver(loaded.text, loaded.edition);
        if (passed.Count > 0)
            printError(QStringLiteral("%1:%2: %3")
                           .arg(loaded.path)
                           .arg(passed.FirstNumber)
                           .arg(PassedOverWarning(passed)));
        return kExitOk;
    }
    // A read failure is reported as path:line: message and exits with kExitConfig.
    printError(QStringLiteral("%1:%2: %3").arg(loaded.path).arg(line).arg(error));
    return kExitConfig;
}

QString editionName(TEdition e) {
    return QLatin1String(EditionTraits(e).Name);
}

} // namespace

// Compares A and B, printing one line per difference and setting the equal and differences
// results. B is always the last file and is loaded first, so with one file the controller text can
// borrow its edition.
int runConfigDiff(const QStringList& args, const GlobalOptions& options) {
    ToolOptions o;
    if (!parseToolOptions(QStringLiteral("diff"), args, false, o))
        return kExitUsage;
    if (o.files.size() != 1 && o.files.size() != 2) {
        printError(
            QStringLiteral("nodarix-cli config diff: needs two text files A and B, or one file to compare "
                           "with the controller"));
        return kExitUsage;
    }
    LoadedText a, b;
    if (int rc = loadText(o.files.last(), o.edition, b); rc != kExitOk)
        return rc;
    if (o.files.size() == 2) {
        if (int rc = loadText(o.files.first(), o.edition, a); rc != kExitOk)
            return rc;
    } else {
        // What a restore of the file would change: the controller's configuration is A.
        int rc = kExitOk;
        const auto text = readControllerText(options, rc);
        if (!text)
            return rc;
        // The controller side is named host:port in messages.
        a.path = QStringLiteral("%1:%2").arg(options.host).arg(options.port);
        a.text = *text;
        // A controller text with no version line is taken to be B's edition.
        a.edition = EditionFromText(a.text).value_or(b.edition);
    }
    if (a.edition != b.edition) {
        printError(QStringLiteral("nodarix-cli config diff: %1 is a %2 text and %3 a %4 text; they cannot be "
                                  "compared")
                       .arg(a.path, editionName(a.edition), b.path, editionName(b.edition)));
        return kExitUsage;
    }
    ConfigModel before, after;
    // before is read from A and after from B; the first failure returns its code and skips the
    // rest.
    for (auto [loaded, model] : {std::pair{&a, &before}, std::pair{&b, &after}})
        if (int rc = readModel(*loaded, *model); rc != kExitOk)
            return rc;
    const QStringList differences = DiffConfigs(before, after);
    if (!differences.isEmpty())
        printOut(differences.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    setResult(QStringLiteral("equal"), differences.isEmpty());
    setResult(QStringLiteral("differences"), QJsonArray::fromStringList(differences));
    // Differences give kExitFailure, the same 1 that loadText avoids for unreadable files.
    return differences.isEmpty() ? kExitOk : kExitFailure;
}

// Same comparison for texts already in memory, with no edition option: A without a version line
// counts as QPA and B without one takes A's edition. status ends as kExitOk on success, kExitUsage
// on an edition mismatch, or readModel's code, and nullopt is returned on any failure.
std::optional<QStringList> DiffConfigTexts(const QString& pathA, const QString& textA, const QString& pathB,
                                           const QString& textB, int& status) {
    const LoadedText a{pathA, textA, EditionFromText(textA).value_or(kEditionQPA)};
    const LoadedText b{pathB, textB, EditionFromText(textB).value_or(a.edition)};
    if (a.edition != b.edition) {
        printError(QStringLiteral("%1 is a %2 text and %3 a %4 text; they cannot be compared")
                       .arg(a.path, editionName(a.edition), b.path, editionName(b.edition)));
        status = kExitUsage;
        return std::nullopt;
    }
    ConfigModel before, after;
    for (auto [loaded, model] : {std::pair{&a, &before}, std::pair{&b, &after}})
        if (status = readModel(*loaded, *model); status != kExitOk)
            return std::nullopt;
    return DiffConfigs(before, after);
}

int runConfigHash(const QStringList& args) {
    // Exactly one argument, and it must not look like an option.
    if (args.size() != 1 || args.first().startsWith(QLatin1Char('-'))) {
        printError(QStringLiteral("nodarix-cli config hash: give one configuration text FILE"));
        return kExitUsage;
    }
    int rc = kExitOk;
    const auto text = readConfigTextFile(args.first(), rc);
    if (!text)
        return rc;
    QString error;
    const QString hash = ConfigurationHash(*text, error);
    // An empty hash is the failure signal; error then says why.
    if (hash.isEmpty()) {
        printError(QStringLiteral("nodarix-cli config hash: %1: %2").arg(args.first(), error));
        return kExitConfig;
    }
    printOut(hash + QLatin1Char('\n'));
    return kExitOk;
}

// Draws one text file's logic into OUT, with the format chosen from OUT's ending.
int runConfigGraph(const QStringList& args) {
    ToolOptions o;
    if (!parseToolOptions(QStringLiteral("graph"), args, true, o))
        return kExitUsage;
    if (o.files.size() != 1 || o.out.isEmpty()) {
        printError(QStringLiteral("nodarix-cli config graph: needs one text file and -o OUT.svg or OUT.dot"));
        return kExitUsage;
    }
    GraphFormat format;
    // Endings are matched case-insensitively; .gv also selects DOT though the message names only
    // .svg and .dot. The format is settled before the input file is read.
    if (o.out.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        format = GraphFormat::Svg;
    } else if (o.out.endsWith(QLatin1String(".dot"), Qt::CaseInsensitive) ||
               o.out.endsWith(QLatin1String(".gv"), Qt::CaseInsensitive)) {
        format = GraphFormat::Dot;
    } else {
        printError(
            QStringLiteral("nodarix-cli config graph: %1: the output must end in .svg or .dot").arg(o.out));
        return kExitUsage;
    }
    LoadedText loaded;
    if (int rc = loadText(o.files.first(), o.edition, loaded); rc != kExitOk)
        return rc;
    ConfigModel model;
    if (int rc = readModel(loaded, model); rc != kExitOk)
        return rc;
    QByteArray picture;
    QString error;
    // Graph library failures print the renderer's reason and leave OUT unwritten.
    if (!renderLogicGraph(model, format, picture, error)) {
        printError(QStringLiteral("nodarix-cli config graph: %1").arg(error));
        return kExitFailure;
    }
    return writeFile(o.out, picture) ? kExitOk : kExitFailure;
}

} // namespace cli
