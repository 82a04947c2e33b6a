/*
 * Writes and reads the folder a QPA controller's configuration is backed up into, and the JSON
 * manifests that record a SHA-256 for each backup file. WriteQPABackup creates a fresh owner-only
 * folder, writes the two raw images and their text forms, syncs the folder and its parent, and
 * removes the folder if any step fails. WriteBackupRecord then adds the key=value record, and
 * WriteFolderManifest hashes whatever the folder holds at that moment. ReadQPABackup,
 * ReadBackupManifest and CheckBackupManifest read these back, and CheckBackupManifest re-hashes
 * each named file to find any that changed. Every file is written with owner-only access.
 */
#include "config/ConfigBackup.h"

#include "config/ConfigText.h"
#include "config/ConfigTextFile.h"
#include "config/SafeFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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

// The SHA-256 of a file's content; nothing when it cannot be read.
std::optional<QByteArray> sha256Of(const QString& path, QString& reason) {
    QFile file(path);
    // isFile rejects directories and other non-regular paths before the open; "missing" is
    // reported only when nothing exists at the path, so a directory or an unreadable file gives
    // "cannot be read".
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        reason = QFileInfo::exists(path) ? QStringLiteral("cannot be read") : QStringLiteral("missing");
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reads the whole file; a read error partway through fails here, so no hash of partial
    // content is returned.
    if (!hash.addData(&file)) {
        reason = QStringLiteral("cannot be read");
        return std::nullopt;
    }
    return hash.result();
}

} // namespace

bool WriteBackupManifest(const QString& manifestPath, const TBackupIdentity& identity,
                         const QStringList& files, QString& error) {
    // Names are resolved against the manifest's own folder, as CheckBackupManifest resolves them.
    const QDir folder = QFileInfo(manifestPath).absoluteDir();
    QJsonArray listed;
    // Stops at the first file that cannot be hashed, so a manifest is never written for part of
    // the list; each digest is stored as 64 hexadecimal digits.
    for (const QString& name : files) {
        QString reason;
        const auto digest = sha256Of(folder.filePath(name), reason);
        if (!digest) {
            error = QStringLiteral("%1: %2").arg(folder.filePath(name), reason);
            return false;
        }
        listed.append(QJsonObject{{QStringLiteral("name"), name},
                                  {QStringLiteral("sha256"), QString::fromLatin1(digest->toHex())}});
    }
    // The time is converted to UTC in ISO form whatever zone identity.Time carries.
    const QJsonObject manifest{
        {QStringLiteral("format"), QLatin1String(kManifestFormat)},
        {QStringLiteral("serial"), identity.Serial},
        {QStringLiteral("mac"), identity.Mac},
        {QStringLiteral("edition"), identity.Edition},
        {QStringLiteral("version"), identity.Version},
        {QStringLiteral("controller"), identity.Controller},
        {QStringLiteral("time"), identity.Time.toUTC().toString(Qt::ISODate)},
        {QStringLiteral("tool"), identity.Tool},
        {QStringLiteral("files"), listed},
    };
    return WriteFileSafely(manifestPath, QJsonDocument(manifest).toJson(QJsonDocument::Indented), error,
                           TFileAccess::OwnerOnly);
}

bool WriteFolderManifest(const QString& folder, const TBackupIdentity& identity, QString& error) {
    const QDir dir(folder);
    // Hidden files are included; symbolic links and subfolders are not; sorting by name keeps the
    // listed order stable between runs.
    QStringList files = dir.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    // Drops any earlier manifest from the list so the manifest never hashes itself.
    files.removeAll(QLatin1String(kFolderManifestFile));
    return WriteBackupManifest(dir.filePath(QLatin1String(kFolderManifestFile)), identity, files, error) &&
           SyncDirectory(folder, error);
}

std::optional<TBackupManifest> ReadBackupManifest(const QString& manifestPath, QString& error) {
    QFile file(manifestPath);
    if (!QFileInfo(manifestPath).isFile() || !file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: no manifest").arg(manifestPath);
        return std::nullopt;
    }
    // A manifest is a few hundred bytes; anything far larger is not one.
    const QJsonDocument document = QJsonDocument::fromJson(file.read(1 << 20));
    const QJsonObject o = document.object();
    if (o.value(QStringLiteral("format")).toString() != QLatin1String(kManifestFormat)) {
        error = QStringLiteral("%1: not a backup manifest").arg(manifestPath);
        return std::nullopt;
    }
    TBackupManifest manifest;
    TBackupIdentity& id = manifest.Identity;
    id.Serial = o.value(QStringLiteral("serial")).toString();
    id.Mac = o.value(QStringLiteral("mac")).toString();
    id.Edition = o.value(QStringLiteral("edition")).toString();
    id.Version = o.value(QStringLiteral("version")).toString();
    id.Controller = o.value(QStringLiteral("controller")).toString();
    // An unparsable time leaves an invalid QDateTime instead of rejecting the manifest.
    id.Time = QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODate);
    id.Tool = o.value(QStringLiteral("tool")).toString();
    for (const QJsonValue& entry : o.value(QStringLiteral("files")).toArray()) {
        const QString name = entry.toObject().value(QStringLiteral("name")).toString();
        const QByteArray digest =
            QByteArray::fromHex(entry.toObject().value(QStringLiteral("sha256")).toString().toLatin1());
        // 32 raw bytes is one SHA-256; a shorter or malformed hex text decodes to another size and
        // rejects the whole manifest.
        if (name.isEmpty() || digest.size() != 32) {
            error = QStringLiteral("%1: a file entry without a name or a SHA-256").arg(manifestPath);
            return std::nullopt;
        }
        manifest.Files.append({name, digest});
    }
    return manifest;
}

QStringList CheckBackupManifest(const QString& manifestPath, const TBackupManifest& manifest) {
    const QDir folder = QFileInfo(manifestPath).absoluteDir();
    QStringList problems;
    // Every listed file is checked, so one call reports all mismatches, not only the first.
    for (const auto& [name, digest] : manifest.Files) {
        QString reason;
        const auto now = sha256Of(folder.filePath(name), reason);
        if (!now)
            problems << QStringLiteral("%1: %2").arg(folder.filePath(name), reason);
        else if (*now != digest)
            problems
                << QStringLiteral("%1: content differs from when it was written").arg(folder.filePath(name));
    }
    return problems;
}

QString BackupFolderStem(const QString& serial) {
    QString stem;
    // Example: "  0001/23 " is trimmed to "0001/23" and gives "0001_23"; letters outside ASCII
    // also become '_'.
    for (const QChar c : serial.trimmed())
        stem += (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('-') ? c : QLatin1Char('_');
    // Only a serial that is empty after trimming reaches the fallback; a serial made only of
    // symbols gives underscores.
    return stem.isEmpty() ? QStringLiteral("nodarix") : stem;
}

QString WriteQPABackup(const QString& directory, const TQPABackup& backup, const QDateTime& time,
                       QString& error) {
    if (!backup.Config || !backup.Texts) {
        error = QStringLiteral("brak konfiguracji do zapisania");
        return {};
    }
    QDir parent(directory);
    // mkpath(".") creates the directory and any missing parents, and succeeds when it already
    // exists.
    if (!parent.mkpath(QStringLiteral("."))) {
        error = QStringLiteral("%1: nie można utworzyć katalogu").arg(directory);
        return {};
    }
    // The time is formatted as given, not converted to UTC, giving STEM_yyyyMMdd-HHmmss.
    const QString base =
        BackupFolderStem(backup.Serial) + QLatin1Char('_') + time.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = base;
    // A second backup within the same second becomes STEM_...-2, then -3; each candidate is tried
    // against existing entries.
    for (int n = 2; parent.exists(name); ++n)
        name = base + QLatin1Char('-') + QString::number(n);
    // The folder is readable, writable and enterable by the owner alone; if a folder of that name
    // appears after the check, mkdir fails and the error is reported.
    if (!parent.mkdir(name, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        error = QStringLiteral("%1: nie można utworzyć katalogu").arg(parent.filePath(name));
        return {};
    }
    QDir folder(parent.filePath(name));

    // The text form is built from the same images that are written as binaries below.
    const QString asRead = ConfigQPAToText(backup.Version, backup.PCB, *backup.Config, false, *backup.Texts);
    // The chain stops at the first failing write, leaving that write's message in error; each
    // image is written as the raw bytes of its struct, sizeof bytes long.
    const bool written =
        writeWhole(folder.filePath(QLatin1String(kBackupSettingsFile)),
                   QByteArray(reinterpret_cast<const char*>(backup.Config), sizeof(TNodarixQPAConfig)),
                   error) &&
        writeWhole(folder.filePath(QLatin1String(kBackupTextsFile)),
                   QByteArray(reinterpret_cast<const char*>(backup.Texts), sizeof(TNodarixQPAText)), error) &&
        writeText(folder.filePath(QLatin1String(kBackupTextFile)), asRead, error) &&
        (backup.Converted.isEmpty() ||
         writeText(folder.filePath(QLatin1String(kBackupConvertedFile)), backup.Converted, error));
    // The folder's entries and the folder itself reach the disk before the caller clears anything.
    if (!written || !SyncDirectory(folder.path(), error) || !SyncDirectory(parent.path(), error)) {
        // Removes whatever was already written, so a failed call leaves no partial folder.
        folder.removeRecursively();
        return {};
    }
    return QDir::toNativeSeparators(folder.path());
}

bool WriteBackupRecord(const QString& folder, const TBackupRecord& record, QString& error) {
    QStringList lines;
    // Written in the record's own order; a value with a line break is refused because each entry
    // must stay one "key=value" line.
    for (const auto& [key, value] : record) {
        if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n'))) {
            error = QStringLiteral("%1: a value of \"%2\" spans lines").arg(kBackupRecordFile, key);
            return false;
        }
        lines << key + QLatin1Char('=') + value;
    }
    // Uses the same text writer as the .ndrx files, then syncs the folder so the new entry reaches
    // the disk.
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
    // Asking for one byte more exposes an oversized file: an 8192-byte settings image read from a
    // 9000-byte file returns 8193 bytes and is rejected, as is any shorter file.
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
    // Only an optional file may be absent; a missing required one goes on to LoadConfigTextFile,
    // whose error is returned.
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
    // Reset first so no field from an earlier read survives a failed one.
    backup = TQPABackupFolder{};
    backup.Folder = QDir::toNativeSeparators(folder.path());
    QString record;
    // The first failure stops the reads and leaves its message naming that file.
    if (!readImage(folder, kBackupSettingsFile, sizeof(TNodarixQPAConfig), backup.Settings, error) ||
        !readImage(folder, kBackupTextsFile, sizeof(TNodarixQPAText), backup.Texts, error) ||
        !readText(folder, kBackupTextFile, true, backup.AsRead, error) ||
        !readText(folder, kBackupConvertedFile, false, backup.Converted, error) ||
        !readText(folder, kBackupRecordFile, false, record, error))
        return false;
    for (const QString& line : ConfigTextLines(record)) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // eq > 0 skips lines without '=' and lines that start with '='; the value keeps any later
        // '='; a repeated key keeps its last value.
        if (eq > 0)
            backup.Record.insert(line.left(eq), line.mid(eq + 1));
    }
    // The greedy (.+) keeps everything before the last time stamp, so "A_B_yyyyMMdd-HHmmss-2"
    // gives "A_B".
    static const QRegularExpression stamped(QStringLiteral("^(.+)_\\d{8}-\\d{6}(-\\d+)?$"));
    const QRegularExpressionMatch name = stamped.match(QFileInfo(folder.path()).fileName());
    // The record's serial wins; a folder without a record whose name does not match the pattern
    // gets an empty serial.
    backup.Serial =
        backup.Record.value(QStringLiteral("serial"), name.hasMatch() ? name.captured(1) : QString());
    return true;
}
