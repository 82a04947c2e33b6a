#include "config/ConfigBackup.h"

#include "config/ConfigText.h"
#include "config/ConfigTextFile.h"

#include "config/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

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

bool WriteBackupRecord(const QString& folder, const TBackupRecord& record, QString& error) {
    QStringList lines;
    for (const auto& [key, value] : record) {
        if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n'))) {
            error = QStringLiteral("%1: a value of \"%2\" spans lines").arg(kBackupRecordFile, key);
            return false;
        }
        lines << key + QLatin1Char('=') + value;
    }
    return SaveConfigTextFile(QDir(folder).filePath(QLatin1String(kBackupRecordFile)), lines, error,
                              TFileAccess::OwnerOnly) &&
           SyncDirectory(folder, error);
}

namespace {

bool readImage(const QDir& folder, const char* name, qsizetype size, QByteArray& into, QString& error) {
    QFile file(folder.filePath(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    into = file.read(size + 1);
    if (into.size() != size) {
        error = QStringLiteral("%1: %2 bytes instead of %3").arg(file.fileName()).arg(into.size()).arg(size);
        return false;
    }
    return true;
}

// A text of the folder; a missing optional one gives an empty text.
bool readText(const QDir& folder, const char* name, bool required, QString& into, QString& error) {
    const QString path = folder.filePath(QLatin1String(name));
    if (!required && !QFileInfo::exists(path))
        return true;
    const TConfigTextLoad load = LoadConfigTextFile(path);
    if (!load.Text) {
        error = load.Error;
        return false;
    }
    into = *load.Text;
    return true;
}

} // namespace

bool ReadQPABackup(const QString& folderPath, TQPABackupFolder& backup, QString& error) {
    const QDir folder(folderPath);
    if (!QFileInfo(folderPath).isDir()) {
        error = QStringLiteral("%1: not a backup folder").arg(folderPath);
        return false;
    }
    backup = TQPABackupFolder{};
    backup.Folder = QDir::toNativeSeparators(folder.path());
    QString record;
    if (!readImage(folder, kBackupSettingsFile, sizeof(TNodarixQPAConfig), backup.Settings, error) ||
        !readImage(folder, kBackupTextsFile, sizeof(TNodarixQPAText), backup.Texts, error) ||
        !readText(folder, kBackupTextFile, true, backup.AsRead, error) ||
        !readText(folder, kBackupConvertedFile, false, backup.Converted, error) ||
        !readText(folder, kBackupRecordFile, false, record, error))
        return false;
    for (const QString& line : ConfigTextLines(record)) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            backup.Record.insert(line.left(eq), line.mid(eq + 1));
    }
    static const QRegularExpression stamped(QStringLiteral("^(.+)_\\d{8}-\\d{6}(-\\d+)?$"));
    const QRegularExpressionMatch name = stamped.match(QFileInfo(folder.path()).fileName());
    backup.Serial =
        backup.Record.value(QStringLiteral("serial"), name.hasMatch() ? name.captured(1) : QString());
    return true;
}
