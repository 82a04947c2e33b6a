#include "config/ConfigBackup.h"

#include "config/ConfigText.h"
#include "config/ConfigTextFile.h"

#include "config/SafeFile.h"

#include <QDir>

namespace {

// Every file of a backup is the owner's alone: the settings hold the control password.
bool writeWhole(const QString& path, const QByteArray& bytes, QString& error) {
    return WriteFileSafely(path, bytes, error, TFileAccess::OwnerOnly);
}

// A configuration text (CR LF lines) through the one writer of configuration text files.
bool writeText(const QString& path, const QString& text, QString& error) {
    return SaveConfigTextFile(path, ConfigTextLines(text), error, TFileAccess::OwnerOnly);
}

} // namespace

QString BackupFolderStem(const QString& serial) {
    QString stem;
    for (const QChar c : serial.trimmed())
        stem += (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('-') ? c : QLatin1Char('_');
    return stem.isEmpty() ? QStringLiteral("nodarix") : stem;
}

QString WriteQPABackup(const QString& directory, const TQPABackup& backup, const QDateTime& time,
                       QString& error) {
    if (!backup.Config || !backup.Texts) {
        error = QStringLiteral("brak konfiguracji do zapisania");
        return {};
    }
    QDir parent(directory);
    if (!parent.mkpath(QStringLiteral("."))) {
        error = QStringLiteral("%1: nie można utworzyć katalogu").arg(directory);
        return {};
    }
    const QString base = BackupFolderStem(backup.Serial) + QLatin1Char('_') +
                         time.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = base;
    for (int n = 2; parent.exists(name); ++n)
        name = base + QLatin1Char('-') + QString::number(n);
    if (!parent.mkdir(name, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        error = QStringLiteral("%1: nie można utworzyć katalogu").arg(parent.filePath(name));
        return {};
    }
    QDir folder(parent.filePath(name));

    const QString asRead = ConfigQPAToText(backup.Version, backup.PCB, *backup.Config, false, *backup.Texts);
    const bool written =
        writeWhole(folder.filePath(QLatin1String(kBackupSettingsFile)),
                   QByteArray(reinterpret_cast<const char*>(backup.Config), sizeof(TNodarixQPAConfig)), error) &&
        writeWhole(folder.filePath(QLatin1String(kBackupTextsFile)),
                   QByteArray(reinterpret_cast<const char*>(backup.Texts), sizeof(TNodarixQPAText)), error) &&
        writeText(folder.filePath(QLatin1String(kBackupTextFile)), asRead, error) &&
        (backup.Converted.isEmpty() ||
         writeText(folder.filePath(QLatin1String(kBackupConvertedFile)), backup.Converted, error));
    // The folder's entries and the folder itself reach the disk before the caller clears anything.
    if (!written || !SyncDirectory(folder.path(), error) || !SyncDirectory(parent.path(), error)) {
        folder.removeRecursively();
        return {};
    }
    return QDir::toNativeSeparators(folder.path());
}
