#pragma once
// Loading the installer's pages and pictures into a controller: a resources flash image for the
// controller's edition, sent whole. A QPA controller keeps its settings and texts in the flash area
// the image rewrites, so they are read first, backed up, and built into the image.
#include "comm/Frame.h"
#include "config/ConfigBackup.h"
#include "config/Records.h"
#include "flash/FlashImage.h"
#include "flash/ResCfg.h"
#include "workflows/Chain.h"
#include "workflows/ChainPlan.h"

#include <QByteArray>

// Writes the backup of a QPA controller's configuration as read (and the converted text, when not
// empty, and the update's record, when not empty) into a new folder inside `directory`, before
// anything clears it, with the folder's manifest (whose it is: `target` names where it was read)
// written last. Returns the folder, or an empty text with `error` saying why (nothing is left behind).
QString WriteConfigurationBackup(const QString& directory, const TNodarixVersion& version,
                                 const TNodarixQPAConfig& config, const TNodarixQPAText& texts,
                                 const QString& converted, const TLinkTarget& target, QString& error,
                                 const TBackupRecord& record = {});

// Builds a flash image into the shared buffer and returns a copy of it, or an empty array when the
// build failed (then `failure`, when given, says why). The copy is what a chain sends, so that no
// later build can change it.
QByteArray BuildImageCopy(const QString& variant, const QString& language, bool withFirmware,
                          const TResCfg& resCfg, qint32& freeSpace, const TNodarixQPAText* texts = nullptr,
                          TFlashBuildFailure* failure = nullptr, const TNodarixQPAConfig* settings = nullptr);

// The status of a failed build: kImageFailedText, followed by the file and the reason when the
// installer's own file was refused (the one thing in a failed build the installer can mend).
QString ImageFailedStatus(const TFlashBuildFailure& failure);

class TResourcesUploadChain : public TChain {
    Q_OBJECT
public:
    static constexpr int kQPAMaximum = kQPAImageEnd;   // settings, texts, image
    static constexpr int kQPBMaximum = kFlashImageEnd; // the image alone

    explicit TResourcesUploadChain(TNodarixQPAText& NodarixQPAText, QObject* parent = nullptr);

    // Starts the upload for edition kEditionQPA or kEditionQPB with the language ("" when none is
    // chosen) and the user's files; `resCfgFile`, when not empty, is the list file written once the
    // image is built; `backupDirectory` receives the backup of a QPA controller's configuration. The
    // controller is asked for its version first: another edition than `edition` ends the chain with
    // "Błąd: nie rozpoznano typu Nodarix-a." and nothing sent. False when nothing was queued: no
    // edition, or (QPB) no language or no image, which the chain has then reported and ended.
    bool Start(const TLinkTarget& target, int edition, const QString& language, const TResCfg& resCfg,
               const QString& resCfgFile, const QString& backupDirectory);

    TTaskStep* const VersionStep;  // the controller's edition, before anything else
    TTaskStep* const SettingsStep; // QPA: reads the settings image
    TTaskStep* const TextsStep;    // QPA: reads the texts (the window's Timer1)
    TTaskStep* const QPAFlashStep; // QPA: sends the image (Timer2)
    TTaskStep* const QPBFlashStep; // QPB: sends the image (Timer3)

    // Free space the builder reported for the image last built.
    qint32 FreeFlash = 0;
    // The QPA settings image read before the upload, carried in the image's configuration area.
    TNodarixQPAConfig NodarixQPAConfig{};
    // The backup folder of the last QPA upload, empty when none was written.
    QString BackupFolder;

protected:
    // Once the backup is written, a failure names it.
    QString FailureStatus(const QString& text) const override;

private:
    void versionRead();
    void textsRead();
    // Builds the image; false (with the status shown and the chain ended) when there is no language
    // or the build fails.
    bool build(const QString& variant, const TNodarixQPAText* texts, const TNodarixQPAConfig* settings);
    // Writes the list file and queues the image on `step`.
    void send(TTaskStep* step);
    void uploaded(int end);

    TNodarixQPAText& NodarixQPAText;
    TLinkTarget target;
    int edition = -1;
    QString language;
    TResCfg resCfg;
    QString resCfgFile;
    QString listNotSaved; // the warning when the list file could not be written, else empty
    QString backupDirectory;
    QByteArray image;
    TNodarixVersion answered{};
};
