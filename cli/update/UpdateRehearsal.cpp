/*
 * Builds the plain-text report of an update rehearsal: a header naming the controller and target
 * version, an optional note on what was rehearsed from, the numbered steps the update would take,
 * then any conversion losses and, on the QPA path with conversion, the configuration differences.
 * rehearsalReport picks qpaSteps or qpbSteps by the update path, and both phrase their steps with
 * the shared image, restart and freeSpace helpers. Sizes, free-space figures and losses are read
 * from the subject's chain Rehearsal record.
 */
#include "cli/update/UpdateRehearsal.h"

#include "config/ConfigBackup.h"
#include "config/ConfigDiff.h"
#include "config/ConfigModel.h"
#include "flash/FlashImage.h"
#include "flash/ResCfg.h"
#include "workflows/Recognition.h"

#include <QDir>
#include <QStringList>

namespace cli {
namespace {

// Byte counts in the step texts are the sizes of the settings and text structures themselves, so
// they follow any change to those layouts.
constexpr int kSettingsBytes = sizeof(TNodarixQPAConfig);
constexpr int kTextsBytes = sizeof(TNodarixQPAText);

QString freeSpace(qint32 bytes) {
    return QStringLiteral("free space %1 bytes (%2)").arg(bytes).arg(KibLabel(bytes));
}

// The parenthesis after the byte count is left open: each caller either closes it at once or first
// appends "; " and a free-space clause.
QString image(const QString& variant, const QString& what, const QString& language) {
    return QStringLiteral("write the %1 image %2, language %3 (%4 bytes")
        .arg(what, variant, language)
        .arg(kFlashImageBytes);
}

// The first figure is the caller's fixed wait; the second is the chain's limit, counted from the
// restart, for the version polling.
QString restart(const RehearsalSubject& s) {
    return QStringLiteral(
               "restart the controller, wait %1 ms, then ask for its version until it answers, at most "
               "%2 ms after the restart")
        .arg(s.restartWaitMs)
        .arg(s.chain.RestartTimeout());
}

// With Convert set there are seven steps: read and convert, back up, clear settings, write the
// image, restart, write converted settings, check. Without it the first two drop out and cleared
// settings are written, giving five.
QStringList qpaSteps(const RehearsalSubject& s) {
    const TUpdateOptions& o = s.options;
    QStringList steps;
    if (o.Convert) {
        steps << QStringLiteral(
                     "read the configuration (settings %1 bytes, texts %2 bytes) and convert it for the "
                     "new firmware")
                     .arg(kSettingsBytes)
                     .arg(kTextsBytes);
        // The folder stem comes from the controller's serial; the timestamp is shown only as its
        // pattern.
        steps << QStringLiteral("back it up into a new folder %1_yyyyMMdd-HHmmss in %2")
                     .arg(BackupFolderStem(SerialText(s.version)),
                          QDir::toNativeSeparators(o.BackupDirectory));
    }
    steps << QStringLiteral("clear the settings image (%1 bytes)").arg(kSettingsBytes);
    steps << image(FlashVariant(kEditionQPA), QStringLiteral("firmware and web pages"), o.Language) +
                 QStringLiteral("; ") + freeSpace(s.chain.Rehearsal.FirmwareFreeSpace) + QLatin1Char(')');
    steps << restart(s);
    steps << (o.Convert ? QStringLiteral("write the converted settings (%1 bytes) and texts (%2 bytes)")
                        : QStringLiteral(
                              "write cleared settings (%1 bytes) and texts (%2 bytes): the configuration "
                              "is not carried across"))
                 .arg(kSettingsBytes)
                 .arg(kTextsBytes);
    steps << QStringLiteral("check that the controller runs %1 and read the settings and texts back")
                 .arg(QLatin1String(kFirmwareVersion));
    return steps;
}

// Four steps: firmware image, restart, web resources image with the resources' free space, then
// the version check; nothing here touches settings.
QStringList qpbSteps(const RehearsalSubject& s) {
    const QString language = s.options.Language;
    return {image(FlashVariant(kEditionQPB), QStringLiteral("firmware"), language) + QLatin1Char(')'),
            restart(s),
            image(FlashVariant(kEditionQPB), QStringLiteral("web resources"), language) +
                QStringLiteral("; ") + freeSpace(s.chain.Rehearsal.ResourcesFreeSpace) + QLatin1Char(')'),
            QStringLiteral("check that the controller runs %1").arg(QLatin1String(kFirmwareVersion))};
}

// The conversion's changes as "config diff" lists them, or why there are none.
QStringList conversionChanges(const TUpdateRehearsal& r) {
    // What the text cannot carry is missing from both sides: the losses are listed on their own.
    ConfigModel before, after;
    QString error;
    int line = 0;
    // Short-circuit order: if Before fails to parse, After is never read, so the error and line
    // reported are those of Before.
    if (!ReadConfigModel(r.Before, kEditionQPA, before, error, line) ||
        !ReadConfigModel(r.After, kEditionQPA, after, error, line))
        return {QStringLiteral("The changes cannot be listed: %1 (line %2).").arg(error).arg(line)};
    const QStringList differences = DiffConfigs(before, after);
    // An empty diff splits two ways: with losses the conversion did change things, just nothing a
    // configuration text shows; without losses it changed nothing.
    if (differences.isEmpty() && !r.Losses.isEmpty())
        return {QStringLiteral(
            "Apart from what it leaves out, the conversion changes nothing that a configuration "
            "text shows.")};
    if (differences.isEmpty())
        return {
            QStringLiteral("The conversion changes nothing: the controller would hold the configuration it "
                           "holds now.")};
    QStringList lines{
        QStringLiteral("What the conversion changes (as config diff lists it, before -> after):")};
    for (const QString& d : differences)
        lines << QStringLiteral("  ") + d;
    return lines;
}

} // namespace

QString rehearsalReport(const RehearsalSubject& s) {
    const bool qpa = s.options.Path == kPathQPA;
    QStringList lines;
    const QString serial = SerialText(s.version);
    // When SerialText gives an empty string the header reads "a controller" instead of "controller
    // <serial>".
    lines << QStringLiteral(
                 "Rehearsal of the update of %1 (%2, version %3, board %4) to %5; nothing was written.")
                 .arg(serial.isEmpty() ? QStringLiteral("a controller")
                                       : QStringLiteral("controller ") + serial,
                      QLatin1String(EditionTraits(EditionOfPath(s.options.Path)).Name),
                      VersionText(s.version), QString(QLatin1Char(s.version.PCB)),
                      QLatin1String(kUpdateVersion));
    if (!s.source.isEmpty())
        lines << QStringLiteral("Rehearsed without a controller, from %1.")
                     .arg(QDir::toNativeSeparators(s.source));
    lines << QStringLiteral("The update would:");
    const QStringList steps = qpa ? qpaSteps(s) : qpbSteps(s);
    for (qsizetype i = 0; i < steps.size(); ++i)
        lines << QStringLiteral("  %1. %2").arg(i + 1).arg(steps.at(i));
    const TUpdateRehearsal& r = s.chain.Rehearsal;
    if (!r.Losses.isEmpty()) {
        lines << QStringLiteral(
            "The conversion leaves out (accepted with --accept-loss; the backup keeps the raw "
            "images):");
        for (const QString& loss : r.Losses)
            lines << QStringLiteral("  ") + loss;
    }
    // Only the QPA path with conversion has a before and after configuration to compare; other
    // runs end with the loss list.
    if (qpa && s.options.Convert)
        lines << conversionChanges(r);
    // The trailing line feed makes every line, the last included, end with '\n' as the header
    // declaration promises.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace cli
