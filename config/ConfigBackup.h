#pragma once
// The copy of a QPA controller's configuration that a firmware update writes before it clears the
// controller's settings: whatever goes wrong after that, the installer keeps the configuration.
//
// One folder per update, DIRECTORY/SERIAL_yyyyMMdd-HHmmss (a suffix -2, -3, ... when it exists):
//   controller.ndrx  the text of the images as read, every cell included
//   converted.ndrx   the converted text the update writes back (absent without conversion)
//   settings.bin     the settings image as read (8192 bytes)
//   texts.bin        the text record as read (32768 bytes)
//   update.txt       the update's record: the controller's identity and the options the update ran
//                    with, one "key=value" line each, for finishing the update from the folder
// Both texts and both images can be written back by the settings window or the command line.
#include "config/Records.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

struct TQPABackup {
    QString Serial;  // the controller's serial number, names the folder
    QString Version; // the controller's version text and board letter, for the text form
    QChar PCB;
    const TNodarixQPAConfig* Config = nullptr; // as read from the controller
    const TNodarixQPAText* Texts = nullptr;    // as read from the controller
    QString Converted;                         // the converted text; empty: not written
};

inline constexpr char kBackupTextFile[] = "controller.ndrx";
inline constexpr char kBackupConvertedFile[] = "converted.ndrx";
inline constexpr char kBackupSettingsFile[] = "settings.bin";
inline constexpr char kBackupTextsFile[] = "texts.bin";
inline constexpr char kBackupRecordFile[] = "update.txt";
// Its keys: the controller's serial number, version text and board letter, and the options the update
// ran with (language, resource list, the wait and the deadline after the restart in milliseconds).
inline constexpr char kRecordSerial[] = "serial";
inline constexpr char kRecordVersion[] = "version";
inline constexpr char kRecordPCB[] = "pcb";
inline constexpr char kRecordLanguage[] = "lang";
inline constexpr char kRecordResCfg[] = "res";
inline constexpr char kRecordRestartWait[] = "restart-wait";
inline constexpr char kRecordRestartTimeout[] = "restart-timeout";

// The update's record: keys and values in the order written (a value holds no line end).
using TBackupRecord = QList<QPair<QString, QString>>;

// Writes the backup into a new folder inside `directory` (created when missing). Returns the
// folder's path, or an empty text with `error` saying why (nothing half-written is left behind).
QString WriteQPABackup(const QString& directory, const TQPABackup& backup, const QDateTime& time,
                       QString& error);

// Whose a backup is. Every backup the tool writes has a manifest beside its files: a small JSON
// document with the controller's identity, the time, the tool, and the SHA-256 of each file.
//   {"format": "nodarix-backup-manifest 1", "serial": "00012345", "mac": "02-00-00-00-00-01",
//    "edition": "QPA", "version": "V4.1.3", "controller": "192.168.0.177:7080",
//    "time": "2025-01-31T10:15:00Z", "tool": "nodarix-cli 1.0.0",
//    "files": [{"name": "dom.ndrx", "sha256": "<64 hexadecimal digits>"}]}
// File names are relative to the manifest's folder. A text backup FILE.ndrx has FILE.ndrx.manifest;
// a folder of images (or the update's folder) has DIR/manifest covering every file in it.
struct TBackupIdentity {
    QString Serial;     // the version record's serial number, as it holds it
    QString Mac;        // the version record's MAC address, six hexadecimal pairs joined by "-"
    QString Edition;    // "QPA" or "QPB" (or the version record's build text for neither)
    QString Version;    // the controller's version text
    QString Controller; // ADDRESS:PORT it was read from
    QDateTime Time;
    QString Tool; // the program and its version
};

struct TBackupManifest {
    TBackupIdentity Identity;
    QList<QPair<QString, QByteArray>> Files; // name relative to the manifest's folder, SHA-256 (raw)
};

inline constexpr char kManifestFormat[] = "nodarix-backup-manifest 1";
inline constexpr char kFolderManifestFile[] = "manifest";
inline constexpr char kTextManifestSuffix[] = ".manifest";

// Writes the manifest at `manifestPath` for the files named (relative to its folder), hashing each
// as it now is. False with `error` ("PATH: reason") when a file cannot be read or the manifest written.
bool WriteBackupManifest(const QString& manifestPath, const TBackupIdentity& identity,
                         const QStringList& files, QString& error);
// The manifest of a folder, covering every regular file in it at this moment; written last.
bool WriteFolderManifest(const QString& folder, const TBackupIdentity& identity, QString& error);
// Reads a manifest; nothing (with `error`) when it is missing or not one.
std::optional<TBackupManifest> ReadBackupManifest(const QString& manifestPath, QString& error);
// What does not match in the files a manifest names (missing, unreadable, other content), one text
// each; empty when every file is as it was written.
QStringList CheckBackupManifest(const QString& manifestPath, const TBackupManifest& manifest);

// A serial number as a folder name: characters other than letters, digits, '-' and '_' become '_';
// an empty serial number gives "nodarix".
QString BackupFolderStem(const QString& serial);

// Writes the update's record into a backup folder (atomically, as the texts are written); false with
// `error` saying why.
bool WriteBackupRecord(const QString& folder, const TBackupRecord& record, QString& error);

// A backup folder read back.
struct TQPABackupFolder {
    QString Folder;
    QByteArray Settings;            // settings.bin, 8192 bytes
    QByteArray Texts;               // texts.bin, 32768 bytes
    QString AsRead;                 // controller.ndrx
    QString Converted;              // converted.ndrx; empty when the update ran without the conversion
    QHash<QString, QString> Record; // update.txt; empty for a folder that has none
    // The controller's serial number: the record's, else the folder name's part before its time
    // (as BackupFolderStem made it).
    QString Serial;
};

// Reads a backup folder: both images (of their exact sizes) and the text as read are required, the
// converted text and the record are read when present. False with `error` naming what is missing.
bool ReadQPABackup(const QString& folder, TQPABackupFolder& backup, QString& error);
