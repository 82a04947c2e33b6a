/*
 * Reads a controller's configuration through TSettingsReadChain and turns it into backup files and
 * --json fields. ConfigurationRead connects to the chain's textReady signal, so when the chain
 * gets there the edition's two records are copied into asRead as raw bytes; run then drives the
 * chain to its end. writeBackup takes that snapshot and the configuration text in the images,
 * writes the text with its manifest and, if asked, the raw images with a folder manifest. It then
 * turns the chain's read-back result and losses into a status, error lines and an exit code.
 * controllerJson and backupJson shape the results.
 */
#include "cli/settings/SettingsBackup.h"

#include "cli/core/ChainRunner.h"
#include "cli/core/Command.h"
#include "cli/core/Files.h"
#include "config/ConfigText.h"
#include "config/ConfigTextFile.h"
#include "workflows/Recognition.h"

#include <QDir>
#include <QFileInfo>

namespace cli {

// WithEditionRecords picks the Config and Companion record types for the edition, and `bytes`
// copies each record's object representation unchanged. The returned edition comes from
// R::kEdition, not from the argument.
RawImages rawImages(const TSettingsImages& images, int edition) {
    auto bytes = [](const auto& record) {
        return QByteArray(reinterpret_cast<const char*>(&record), static_cast<qsizetype>(sizeof record));
    };
    return WithEditionRecords(edition, [&](auto records) {
        using R = decltype(records);
        return RawImages{bytes(images.Held<typename R::Config>()),
                         bytes(images.Held<typename R::Companion>()), R::kEdition};
    });
}

ConfigurationRead::ConfigurationRead(TNodarixVersion& version, TSettingsImages& images)
    : chain(version, images) {
    // The lambda keeps `this` and `images` by reference, so both must outlive the chain. With no
    // context object, the connection lives as long as `chain`, the member it belongs to.
    QObject::connect(&chain, &TSettingsReadChain::textReady,
                     [this, &images] { asRead = rawImages(images, chain.Edition()); });
}

TChainEnd ConfigurationRead::run(const TLinkTarget& target, bool onlyConfigured) {
    return *runChain(chain, [&] {
        chain.Start(target, onlyConfigured);
        return true;
    });
}

// Only the serial is trimmed; the other identity fields are passed through as they are.
QJsonObject controllerJson(const TBackupIdentity& identity) {
    return {{QStringLiteral("controller"), identity.Controller},
            {QStringLiteral("serial"), identity.Serial.trimmed()},
            {QStringLiteral("mac"), identity.Mac},
            {QStringLiteral("edition"), identity.Edition},
            {QStringLiteral("version"), identity.Version}};
}

// The hash is computed from the same text that was written to `file`. The hash's error message is
// dropped here.
QJsonObject backupJson(const QString& file, const QString& text, const BackupFiles& written) {
    QString error;
    return {{QStringLiteral("file"), file},
            {QStringLiteral("hash"), ConfigurationHash(text, error)},
            {QStringLiteral("status"), written.status}};
}

BackupFiles writeBackup(const ConfigurationRead& reading, const TSettingsImages& images,
                        const TBackupIdentity& identity, const QString& out, const QString& imagesDir) {
    BackupFiles result;
    QString error;
    // Records the reason, sets exit 1 and returns a copy of `result`, so each failure can be
    // written as `return failed(...)`.
    const auto failed = [&result](const QString& why) {
        result.errors << why;
        result.exitCode = kExitFailure;
        return result;
    };
    // Checked before anything is written, so a symbolic-link folder stops the text file as well.
    if (!imagesDir.isEmpty() && QFileInfo(imagesDir).isSymLink())
        return failed(
            QStringLiteral("%1 is a symbolic link; no backup is written through it").arg(imagesDir));
    // The text is written first, then OUT plus the manifest suffix, listing just the text's file
    // name. If either fails, `status` stays empty and the reason is in `error`.
    if (!SaveConfigTextFile(out, ConfigTextLines(images.Settings), error, TFileAccess::OwnerOnly) ||
        !WriteBackupManifest(out + QLatin1String(kTextManifestSuffix), identity, {QFileInfo(out).fileName()},
                             error))
        return failed(QStringLiteral("cannot write %1").arg(error));
    if (!imagesDir.isEmpty()) {
        const QDir dir(imagesDir);
        const RawImages& asRead = reading.asRead;
        const QString settings = QLatin1String(kBackupSettingsFile);
        const QString companion = QLatin1String(EditionTraits(asRead.edition).CompanionFile);
        // mkpath(".") makes the folder if it is missing. The companion's file name follows the
        // edition recorded in the snapshot, which is also the edition its bytes belong to.
        if (!dir.mkpath(QStringLiteral(".")) ||
            !writeFile(dir.filePath(settings), asRead.settings, TFileAccess::OwnerOnly) ||
            !writeFile(dir.filePath(companion), asRead.companion, TFileAccess::OwnerOnly))
            return failed(QStringLiteral("cannot write the raw images into %1").arg(imagesDir));
        if (!WriteBackupManifest(dir.filePath(QLatin1String(kFolderManifestFile)), identity,
                                 {settings, companion}, error))
            return failed(QStringLiteral("cannot write %1").arg(error));
    }
    const TSettingsReadChain& chain = reading.chain;
    result.status = chain.ReadBack().Status;
    if (!chain.ReadBack().Ok) {
        result.errors
            << QStringLiteral("%1:%2: %3").arg(out).arg(chain.ReadBack().FailedLine).arg(result.status);
        result.exitCode = kExitConfig;
    } else if (!chain.Losses().isEmpty()) {
        for (const QString& loss : chain.Losses())
            result.errors << QStringLiteral("warning: %1").arg(loss);
        result.errors << QStringLiteral(
                             "%1 does not hold the whole configuration; keep the raw images%2 as well")
                             .arg(out, imagesDir.isEmpty() ? QStringLiteral(" (--images)") : QString());
        result.exitCode = kExitConfig;
    }
    return result;
}

} // namespace cli
