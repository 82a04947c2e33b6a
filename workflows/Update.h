#pragma once
// The firmware update: the check of the controller (Button1 of the update window) and the update
// itself, along the QPA path (configuration read, converted, backed up and cleared; firmware
// image; restart; the converted configuration written back) or the QPB path (firmware image;
// restart; resources image).
//
// Nothing is written to a controller before everything that could stop the update has been done:
// the controller confirmed as the checked one, the conversion, the language, the flash image(s)
// and, for QPA, the backup of the configuration as read (with or without the conversion). A failure
// after the configuration was cleared names the backup.
//
// After the restart command the chain waits at least the specified time, then asks for the version
// until the controller answers or the deadline passes; it goes on only when the controller runs the
// carried firmware. It ends done only after reading back what it wrote: the version (both paths),
// the settings and the texts (QPA).
#include "comm/Frame.h"
#include "config/ConfigBackup.h"
#include "config/Edition.h"
#include "config/Records.h"
#include "workflows/Chain.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QStringList>
#include <functional>

class QTimer;

extern const char* const kUpdateVersion;   // "V4.1.3d", the version the tool carries
extern const char* const kFirmwareVersion; // "V4.1.3", the version text its firmware reports once running

// The versions an update starts from.
QStringList UpdatableVersions();

// The update path that the check sets, the number the update window keeps in its button: 0 none,
// 1 the QPA path, 2 the QPB path, that is the edition's index plus one.
enum TUpdatePath : int {
    kPathNone = kEditionNone + 1,
    kPathQPA = kEditionQPA + 1,
    kPathQPB = kEditionQPB + 1
};
inline int UpdatePathOf(int edition) {
    return IsEdition(edition) ? edition + 1 : kPathNone;
}
inline int EditionOfPath(int path) {
    return path - 1;
}

// Connect and check: the version record, then version, jumper and edition.
class TUpdateCheckChain : public TChain {
    Q_OBJECT
public:
    explicit TUpdateCheckChain(TNodarixVersion& NodarixVersion, QObject* parent = nullptr);

    // Also resets the progress bar: a refusal never stands beside an earlier update's full bar.
    void Start(const TLinkTarget& target);
    TTaskStep* const VersionStep; // the window's Timer1

signals:
    // Version and jumper passed: the language box is enabled and takes the controller's language.
    void languageReady();
    // The edition decided the path (kPathNone: neither edition), before the chain's end.
    void pathChosen(int path);

private:
    void versionRead();
    TNodarixVersion& NodarixVersion;
};

// What one update run needs beyond the link.
struct TUpdateOptions {
    int Path = kPathNone;
    bool Convert = true;     // CheckBox1 (QPA only)
    QString Language;        // "PL", "EN", "IT"; empty when none is chosen
    QString ResCfgFile;      // the user resource list read for the images; empty: built-in pages only
    QString BackupDirectory; // where the QPA backup folder goes
    bool AcceptLoss = false; // go on when the conversion leaves out what the text cannot carry
    bool Rehearse = false;   // stop before the first write; Rehearsal tells what the update would do
};

// What a rehearsal found (also filled by an update up to its first write).
struct TUpdateRehearsal {
    QStringList Losses;            // what the conversion leaves out, one line each
    qint32 FirmwareFreeSpace = 0;  // free space of the firmware image (F101; F405 has none)
    qint32 ResourcesFreeSpace = 0; // QPB: free space of the resources image
    QString Before;                // QPA with the conversion: the text of the images as read
    QString After;                 // ... and of the images the update would write
};

class TUpdateChain : public TChain {
    Q_OBJECT
public:
    static constexpr int kQPAMaximum = 614400;
    static constexpr int kQPBMaximum = 1048576;
    static constexpr int kQPARestartWaitMs = 10000;
    static constexpr int kQPBRestartWaitMs = 15000;
    // After the wait the version is asked for until this long after the restart command.
    static constexpr int kRestartTimeoutMs = 60000;
    // Between two version requests to a controller that does not answer yet.
    static constexpr int kRestartRetryMs = 100;

    // `NodarixVersion` is the version record the check read: the update's first step reads the
    // controller's record again and refuses, writing nothing, when it is another controller's.
    // `renewPool` releases the link's task pool and makes a new one (5000, 5000) for the restarted
    // controller.
    TUpdateChain(const TNodarixVersion& NodarixVersion, std::function<void()> renewPool,
                 QObject* parent = nullptr);

    // Starts the path the check chose; false when there is none (nothing happens then).
    bool Start(const TLinkTarget& target, const TUpdateOptions& options);

    // A rehearsal without a controller: the images held (NodarixQPAConfig, NodarixQPAText) and the
    // version record stand for what the controller would answer. False when nothing was started.
    bool RehearseImages(const TUpdateOptions& options);

    // Finishes an interrupted QPA update from its backup folder, on the controller the check read:
    // refused unless it is the backup's controller (serial number) with the converted text at hand.
    // The firmware image is written again (after zeroing the settings) and the controller restarted,
    // unless it already runs the carried firmware and the backup was made under another version;
    // then the converted configuration is written and checked. False when nothing was started.
    bool Resume(const TLinkTarget& target, const TUpdateOptions& options, const TQPABackupFolder& backup);

    // Also stops the one-shot steps (conversion and the waits after the restart).
    void Stop() override;

    // Shortens the waits after the restart command (tests and rehearsals against the simulator).
    void SetRestartWaits(int qpaMs, int qpbMs);
    // The deadline, counted from the restart command, for the controller to answer again.
    void SetRestartTimeout(int ms) { restartTimeoutMs = ms; }
    int RestartTimeout() const { return restartTimeoutMs; }

    TTaskStep* const IdentityStep;    // the version record again, before anything else
    TTaskStep* const SettReadStep;    // Timer2
    TTaskStep* const TextReadStep;    // Timer3
    QTimer* const ConvertTimer;       // Timer4, one-shot
    TTaskStep* const ZeroStep;        // Timer5
    TTaskStep* const FlashStep;       // Timer6
    QTimer* const QPARestartTimer;    // Timer7, one-shot, 10 s
    TTaskStep* const RestoreSettStep; // Timer8
    TTaskStep* const RestoreTextStep; // Timer9
    TTaskStep* const FirmwareStep;    // Timer10
    QTimer* const QPBRestartTimer;    // Timer11, one-shot, 15 s
    TTaskStep* const ResourcesStep;   // Timer12
    // After the wait: the version asked for until the controller answers (tried again on failure).
    TTaskStep* const RestartPollStep;
    QTimer* const RestartRetryTimer; // one-shot, between two tries
    // The read-back after the last write.
    TTaskStep* const VerifyVersionStep;
    TTaskStep* const VerifySettStep; // QPA
    TTaskStep* const VerifyTextStep; // QPA

    TNodarixQPAConfig NodarixQPAConfig{};
    TNodarixQPAText NodarixQPAText{};
    TDCircuitRemap DCircuitRemap{};
    TACircuitRemap ACircuitRemap{};
    QString Settings;

    // The backup folder of the last QPA run, empty when none was written.
    QString BackupFolder;
    // The controller's settings image was cleared in this run (a resume counts it so from its start).
    bool Cleared() const { return cleared; }
    TUpdateRehearsal Rehearsal;
    // The version record the controller answered with after the restart and at the end.
    TNodarixVersion RunningVersion{};

    // The one-shot steps, each at its timer's tick: the conversion and zeroing (Timer4), and the
    // steps 10 s (Timer7, QPA) and 15 s (Timer11, QPB) after the restart command.
    void Timer4Timer();
    void Timer7Timer();
    void Timer11Timer();

protected:
    QString FailureStatus(const QString& text) const override;

private:
    void identityRead();
    void reset();
    // The start of a path; `fromController`: the QPA path reads the configuration first.
    bool begin(bool fromController);
    void Timer5Done();
    void Timer8Done();
    // The conversion's losses shown one by one; false (the update refused) unless accepted.
    bool weighLosses();
    // The zeroing of the settings image, then the firmware image (QPA).
    void zeroSettings();
    // The firmware image is written (Timer6, Timer10): restart the controller and wait at least
    // `restartWait`, then for the controller before `next`.
    void firmwareWritten(int end, QTimer* restartWait, void (TUpdateChain::*next)());
    // Waits for the restart command to leave, renews the pool and asks for the version.
    void awaitController();
    void controllerSilent(TStatus failure, const QString& text);
    void controllerBack();
    // False, with the failure shown, when the controller does not run the carried firmware.
    bool runsNewFirmware();
    // QPA after the restart: the converted configuration written back.
    void restoreConfiguration();
    // QPB after the restart: the resources image.
    void writeResources();
    // The read-back after the last write, and its end.
    void verify();
    void verifyVersionRead();
    void verifyTextsRead();
    void finishRehearsal();
    // Builds an image for this run's language; false (with the status shown and the chain ended) when
    // there is no language or the build fails.
    bool buildImage(const QString& variant, bool withFirmware, QByteArray& into, qint32& freeSpace);
    bool writeBackup();
    // Reads Settings into the images (AutoPlace as given); false, with the reader's message shown
    // and the chain ended, when it fails. `quiet`: no status on success.
    bool readSettings(std::uint8_t autoPlace, bool quiet = false);
    void fail(const QString& text, TChainEnd end);

    const TNodarixVersion& NodarixVersion;
    TNodarixVersion answered{}; // the record the update's first step read
    std::function<void()> renewPool;
    TLinkTarget target;
    TUpdateOptions options;
    QByteArray readConfig; // the images as read, for the backup
    QByteArray readTexts;
    QByteArray firstImage;  // firmware image (QPA: with the web resources)
    QByteArray secondImage; // QPB: the resources image
    bool cleared = false;   // the controller's settings image has been zeroed in this run
    int restartTimeoutMs = kRestartTimeoutMs;
    QElapsedTimer restartClock; // since the restart command
    qint32 restartTaskId = 0;   // the restart command, until it has left through the old pool
    void (TUpdateChain::*afterRestart)() = nullptr;
    TNodarixQPAConfig readBackConfig{};
    TNodarixQPAText readBackText{};
};
