/*
 * Moves a configuration between the held images and its text. ImagesToText and TextToImages both
 * dispatch on the edition through WithEditionRecords, whose records type names the Config and
 * Companion records that Held picks out of TSettingsImages. TextToImages reads into a heap copy
 * and assigns it back only on success, then reports any lines the read passed over.
 * ConfigurationHash chains the two: it reads a text from the cleared state and writes it out
 * again, so the hash is taken of that canonical text.
 */
#include "workflows/SettingsImages.h"

#include "config/ConfigError.h"
#include "config/ConfigModel.h"
#include "config/ConfigText.h"
#include "workflows/ChainPlan.h"
#include "workflows/Recognition.h"

#include <QCryptographicHash>
#include <memory>

const char* const kNoEditionText = "Błąd: nie rozpoznano typu Nodarix-a.";

void TSettingsImages::Clear() {
    ClearRecord(NodarixQPAConfig);
    ClearRecord(NodarixQPAText);
    ClearRecord(DCircuitRemap);
    ClearRecord(ACircuitRemap);
    ClearRecord(NodarixQPBConfig);
    ClearRecord(NodarixQPBVars);
}

QString ImagesToText(const TSettingsImages& images, int edition, const QString& version, QChar pcb,
                     bool OnlyConfigured) {
    // An unrecognised edition gives an empty text rather than a text of either edition.
    if (!IsEdition(edition))
        return {};
    return WithEditionRecords(edition, [&](auto records) {
        using R = decltype(records);
        return R::ToText(version, pcb, images.Held<typename R::Config>(), OnlyConfigured,
                         images.Held<typename R::Companion>());
    });
}

TTextRead TextToImages(TSettingsImages& images, int edition, const QString& text, bool append,
                       const char* okText) {
    if (!IsEdition(edition))
        return {false, tr8(kNoEditionText), 0, {}, 0};
    // The reader fills a copy: the held images change only when the whole text was read, so that
    // nothing half-read is ever written.
    auto read = std::make_unique<TSettingsImages>(images);
    // Appending reads with automatic placement (1) on top of what the copy already holds; a fresh
    // read passes 0.
    std::uint8_t AutoPlace = append ? 1 : 0;
    // rest goes to the reader by reference; after a failure, its size is what FailedLineNumber
    // uses with the whole text to give the line.
    QString rest = text;
    const bool ok = WithEditionRecords(edition, [&](auto records) {
        using R = decltype(records);
        return R::Read(rest, AutoPlace, append, read->ACircuitRemap, read->DCircuitRemap,
                       read->Held<typename R::Companion>(), read->Held<typename R::Config>());
    });
    if (!ok)
        return {false, ConfigErrorText(), FailedLineNumber(text, rest.size()), {}, 0};
    images = *read;
    // Passed-over lines are looked for only after a successful read; FirstNumber 0 means there
    // were none.
    const TPassedOverLines passed = ConfigTextPassedOver(text, static_cast<TEdition>(edition));
    return {true, tr8(okText), 0, PassedOverWarning(passed), passed.FirstNumber};
}

QString ConfigurationHash(const QString& text, QString& error) {
    const TVersionLine line = VersionLineOf(text);
    if (!line.Found) {
        error = QStringLiteral("no #version line names the edition");
        return {};
    }
    const int edition = line.Edition;
    // A new TSettingsImages starts cleared, and append is false, so the hash never depends on
    // anything held before.
    auto images = std::make_unique<TSettingsImages>();
    const TTextRead read = TextToImages(*images, edition, text, false);
    if (!read.Ok) {
        error = QStringLiteral("line %1: %2").arg(read.FailedLine).arg(read.Status);
        return {};
    }
    // The text's own version and PCB go into the written #version line, and OnlyConfigured leaves
    // out unconfigured resources, so texts that read into the same images give the same canonical
    // text.
    const QString canonical = ImagesToText(*images, edition, line.Version, line.PCB, true);
    // Hashes the UTF-8 bytes; the hex digits are ASCII, so the Latin-1 conversion is exact.
    return QString::fromLatin1(
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex());
}
