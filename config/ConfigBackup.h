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

// The update's record: keys and values in the order written (a value holds no line end).
using TBackupRecord = QList<QPair<QString, QString>>;

// Writes the backup into a new folder inside `directory` (created when missing). Returns the
// folder's path, or an empty text with `error` saying why (nothing half-written is left behind).
QString WriteQPABackup(const QString& directory, const TQPABackup& backup, const QDateTime& time,
                       QString& error);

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
