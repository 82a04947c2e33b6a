/*
 * Drives a controller update as chains of task steps and one-shot timers, where each step's
 * success starts the next. TUpdateCheckChain reads the version, checks it against
 * UpdatableVersions and the Switch byte, and chooses the QPA or QPB path. TUpdateChain on the QPA
 * path confirms the controller's identity, reads the settings and texts, converts and backs them
 * up, zeroes the settings, writes the image, restarts the controller and waits for it, restores
 * the configuration and reads it back. On the QPB path it builds both images first, then writes
 * the firmware, restarts, writes the resources and checks the version. afterRestart holds the
 * continuation that runs after the restart, and cleared decides whether failure texts point to the
 * backup.
 */
#include "workflows/Update.h"

#include "config/ConfigError.h"
#include "config/ConfigModel.h"
#include "config/ConfigText.h"
#include "flash/ResCfg.h"
#include "workflows/ChainPlan.h"
#include "workflows/ControllerIdentity.h"
#include "workflows/Recognition.h"
#include "workflows/ResourcesUpload.h"

#include <QDateTime>
#include <QDir>
#include <QTimer>
#include <algorithm>
#include <cstring>

// kFirmwareVersion is the version the controller must report after the restart and at the end;
// runsNewFirmware compares against it exactly.
const char* const kUpdateVersion = "V4.1.3d";
const char* const kFirmwareVersion = "V4.1.3";

namespace {

// versionRead compares the version record's Switch byte with this value; any other value refuses
// the update.
constexpr std::uint8_t kJumperFitted = 101;

const char* const kWrongVersionText = "Aktualizacja możliwa tylko z wersji \"V4.0.1\".";
const char* const kNoJumperText = "Brak zwory odblokowującej programowanie nodarix-a.";
const char* const kQPAReadyText = "NodaRix \"QPA\" jest gotowy do aktualizacji.";
const char* const kQPBReadyText = "NodaRix \"QPB\" jest gotowy do aktualizacji.";
const char* const kUnknownEditionText = "Nie można zweryfikować wykonania nodarix-a.";

const char* const kConvertText = "Konwersja konfiguracji ...";
const char* const kConvertOkText = "Konwersja OK.";
const char* const kZeroText = "Zerowanie konfiguracji nodarix-a ...";
const char* const kZeroOkText = "Zerowanie OK.";
const char* const kUpdatingText = "Aktualizowanie nodarix-a ...";
const char* const kUpdatingOkText = "Aktualizowanie OK.";
const char* const kRestartText = "Restart nodarix-a ...";
const char* const kRestoreSettText = "Przywracanie konfiguracji nodarix-a ...";
const char* const kRestoreTextText = "Przywracanie tekstów nodarix-a ...";
const char* const kRestoreTextOkText = "Teksty OK.";
const char* const kRestoreResourcesText = "Przywracanie zasobów nodarix-a ...";
const char* const kDoneText = "Aktualizacja zakończona.";
const char* const kLossesText = "Błąd: konwersja pominęłaby część konfiguracji: %1 (pozycji: %2).";
const char* const kLossText = "Konwersja pominie: %1";
// The controller after the restart and at the end.
const char* const kWrongFirmwareText = "Błąd: nodarix pracuje z oprogramowaniem %1 zamiast %2.";
const char* const kVerifyText = "Sprawdzanie aktualizacji nodarix-a ...";
const char* const kMismatchText = "Błąd: nodarix przechowuje inną konfigurację niż zapisana (%1).";
const char* const kMismatchPartText = "%1: różnych bajtów %2 z %3, pierwszy pod adresem 0x%4";
const char* const kSettingsPart = "ustawienia";
const char* const kTextsPart = "teksty";
const char* const kRehearsedText = "Próba zakończona: nic nie zostało zapisane.";
// Finishing an interrupted update from its backup.
const char* const kResumeText = "Wznowienie aktualizacji z kopii: %1";
const char* const kResumeFirmwareText = "Nodarix pracuje z oprogramowaniem %1: zapis oprogramowania od nowa.";
const char* const kResumeConfigText = "Nodarix pracuje już z oprogramowaniem %1: zostaje zapis konfiguracji.";
const char* const kNotQPAText = "Błąd: kopia dotyczy nodarix-a QPA, a ten nodarix nim nie jest.";
const char* const kOtherControllerText = "Błąd: kopia pochodzi z nodarix-a o numerze %1, a ten ma numer %2.";
const char* const kNoConvertedText = "Błąd: kopia nie zawiera skonwertowanej konfiguracji (%1).";

// The restart command leaves through the old pool within moments; its end is looked for this often.
constexpr int kRestartSentPollMs = 10;

// Progress table: base while running and factor of Progres; each step ends where the next begins.
// After the configuration read (ChainPlan.h): zeroing, the image, and the configuration restored.
constexpr int kZeroEnd = kQPATextsEnd + kQpaSettingsSize;     // 49152
constexpr int kFlashEnd = kZeroEnd + kFlashImageSize;         // 573440
constexpr int kRestoreSettEnd = kFlashEnd + kQpaSettingsSize; // 581632
// Each end adds one step's size to the previous end, so the bar reaches exactly kQPAMaximum when
// the texts are restored; changing a size without its maximum stops the build.
static_assert(TUpdateChain::kQPAMaximum == kRestoreSettEnd + kQpaTextsSize);
// QPB: the firmware image, then the resources image.
static_assert(TUpdateChain::kQPBMaximum == 2 * kFlashImageEnd);

} // namespace

// versionRead matches VersionText exactly against this list; kFirmwareVersion is in it, so a
// controller already on the target can be updated again.
QStringList UpdatableVersions() {
    return {QStringLiteral("V4.0.1"), QStringLiteral("V4.1.0"), QStringLiteral("V4.1.1"),
            QStringLiteral("V4.1.2"), QStringLiteral("V4.1.3")};
}

// The version is read into the caller's record, so the caller sees it when the chain ends.
TUpdateCheckChain::TUpdateCheckChain(TNodarixVersion& NodarixVersion, QObject* parent)
    : TChain(parent), VersionStep(AddStep()), NodarixVersion(NodarixVersion) {
    connect(VersionStep, &TTaskStep::succeeded, this, &TUpdateCheckChain::versionRead);
}

void TUpdateCheckChain::Start(const TLinkTarget& target) {
    VersionStep->StartRead(target, &TCommTask::AddTaskVersion, NodarixVersion);
    emit progressPosition(0);
}

// Checks the version first, then the Switch byte, then the edition; languageReady is sent once
// both checks pass, even if the edition is then unknown.
void TUpdateCheckChain::versionRead() {
    if (!UpdatableVersions().contains(VersionText(NodarixVersion))) {
        emit status(tr8(kWrongVersionText));
        Finish(TChainEnd::Refused);
        return;
    }
    if (static_cast<std::uint8_t>(NodarixVersion.Switch) != kJumperFitted) {
        emit status(tr8(kNoJumperText));
        Finish(TChainEnd::Refused);
        return;
    }
    emit languageReady();
    switch (EditionOf(NodarixVersion)) {
    case kEditionQPA:
        emit status(tr8(kQPAReadyText));
        emit pathChosen(kPathQPA);
        Finish(TChainEnd::Done);
        return;
    case kEditionQPB:
        emit status(tr8(kQPBReadyText));
        emit pathChosen(kPathQPB);
        Finish(TChainEnd::Done);
        return;
    // A controller of neither edition gets kPathNone and ends as Refused.
    default:
        emit status(tr8(kUnknownEditionText));
        emit pathChosen(kPathNone);
        Finish(TChainEnd::Refused);
        return;
    }
}

namespace {

// The timer is owned by parent and is left stopped; its owner starts it.
QTimer* oneShot(QObject* parent, int ms) {
    auto* timer = new QTimer(parent);
    timer->setSingleShot(true);
    timer->setInterval(ms);
    return timer;
}

} // namespace

TUpdateChain::TUpdateChain(const TNodarixVersion& NodarixVersion, std::function<void()> renewPool,
                           QObject* parent)
    : TChain(parent), IdentityStep(AddStep()), SettReadStep(AddStep()), TextReadStep(AddStep()),
      ConvertTimer(oneShot(this, TTaskStep::kPollIntervalMs)), ZeroStep(AddStep()), FlashStep(AddStep()),
      QPARestartTimer(oneShot(this, kQPARestartWaitMs)), RestoreSettStep(AddStep()),
      RestoreTextStep(AddStep()), FirmwareStep(AddStep()), QPBRestartTimer(oneShot(this, kQPBRestartWaitMs)),
      ResourcesStep(AddStep()), RestartPollStep(AddOwnStep()),
      RestartRetryTimer(oneShot(this, kRestartRetryMs)), VerifyVersionStep(AddStep()),
      VerifySettStep(AddStep()), VerifyTextStep(AddStep()), NodarixVersion(NodarixVersion),
      renewPool(std::move(renewPool)) {
    // Each step's base is where the previous step ends, e.g. the flash write counts on from
    // kZeroEnd 49152 up to kFlashEnd 573440.
    SettReadStep->SetProgress(0, kQPASettingsFactor);
    TextReadStep->SetProgress(kQPASettingsEnd, kQPATextsFactor);
    ZeroStep->SetProgress(kQPATextsEnd, kQPASettingsFactor);
    FlashStep->SetProgress(kZeroEnd, kFlashFactor);
    RestoreSettStep->SetProgress(kFlashEnd, kQPASettingsFactor);
    RestoreTextStep->SetProgress(kRestoreSettEnd, kQPATextsFactor);
    // The QPB path runs its own scale from 0: firmware up to kFlashImageEnd, then resources up to
    // twice that.
    FirmwareStep->SetProgress(0, kFlashFactor);
    ResourcesStep->SetProgress(kFlashImageEnd, kFlashFactor);
    // The read-back keeps the bar at its end.
    VerifySettStep->SetProgress(kQPAMaximum, 0);
    VerifyTextStep->SetProgress(kQPAMaximum, 0);

    connect(IdentityStep, &TTaskStep::succeeded, this, &TUpdateChain::identityRead);
    connect(SettReadStep, &TTaskStep::succeeded, this, [this] {
        emit progressPosition(kQPASettingsEnd);
        emit status(tr8(kSettReadOkText));
        // The texts read starts only when the settings read succeeds, so the two reads never
        // overlap.
        TextReadStep->StartRead(target, &TCommTask::AddTaskConfQPATextRead, NodarixQPAText);
        emit status(tr8(kTextsReadText));
    });
    connect(TextReadStep, &TTaskStep::succeeded, this, [this] {
        emit progressPosition(kQPATextsEnd);
        emit status(tr8(kTextsReadOkText));
        if (options.Convert)
            emit status(tr8(kConvertText));
        // The conversion runs later, from ConvertTimer's timeout one poll interval on, not inside
        // this handler.
        ConvertTimer->start();
    });
    connect(ConvertTimer, &QTimer::timeout, this, &TUpdateChain::Timer4Timer);
    connect(ZeroStep, &TTaskStep::succeeded, this, &TUpdateChain::Timer5Done);
    connect(FlashStep, &TTaskStep::succeeded, this,
            [this] { firmwareWritten(kFlashEnd, QPARestartTimer, &TUpdateChain::restoreConfiguration); });
    connect(QPARestartTimer, &QTimer::timeout, this, &TUpdateChain::Timer7Timer);
    connect(RestoreSettStep, &TTaskStep::succeeded, this, &TUpdateChain::Timer8Done);
    connect(RestoreTextStep, &TTaskStep::succeeded, this, [this] {
        emit progressPosition(kQPAMaximum);
        emit status(tr8(kRestoreTextOkText));
        verify();
    });
    connect(FirmwareStep, &TTaskStep::succeeded, this,
            [this] { firmwareWritten(kFlashImageEnd, QPBRestartTimer, &TUpdateChain::writeResources); });
    connect(QPBRestartTimer, &QTimer::timeout, this, &TUpdateChain::Timer11Timer);
    connect(ResourcesStep, &TTaskStep::succeeded, this, [this] {
        emit progressPosition(kQPBMaximum);
        verify();
    });
    // A failed poll after the restart is retried until the restart time-out instead of ending the
    // chain.
    connect(RestartPollStep, &TTaskStep::failed, this, &TUpdateChain::controllerSilent);
    connect(RestartPollStep, &TTaskStep::succeeded, this, &TUpdateChain::controllerBack);
    connect(RestartRetryTimer, &QTimer::timeout, this, &TUpdateChain::awaitController);
    connect(VerifyVersionStep, &TTaskStep::succeeded, this, &TUpdateChain::verifyVersionRead);
    connect(VerifySettStep, &TTaskStep::succeeded, this,
            [this] { VerifyTextStep->StartRead(target, &TCommTask::AddTaskConfQPATextRead, readBackText); });
    connect(VerifyTextStep, &TTaskStep::succeeded, this, &TUpdateChain::verifyTextsRead);
}

// Also stops the chain's four one-shot timers, so none of them can start a step after Stop.
void TUpdateChain::Stop() {
    TChain::Stop();
    ConvertTimer->stop();
    QPARestartTimer->stop();
    QPBRestartTimer->stop();
    RestartRetryTimer->stop();
}

// The QPA interval set here is also recorded in the backup by writeBackup.
void TUpdateChain::SetRestartWaits(int qpaMs, int qpbMs) {
    QPARestartTimer->setInterval(qpaMs);
    QPBRestartTimer->setInterval(qpbMs);
}

QString TUpdateChain::FailureStatus(const QString& text) const {
    // The backup folder is added only once cleared is set (zeroing begun, or resuming), so
    // failures before the controller is touched do not mention it.
    if (!cleared || BackupFolder.isEmpty())
        return text;
    return text + QLatin1Char(' ') + tr8(kBackupText).arg(BackupFolder);
}

void TUpdateChain::fail(const QString& text, TChainEnd end) {
    emit status(FailureStatus(text));
    Finish(end);
}

// Clears what a previous run left, so a second run never reuses its images, backup folder or
// restart task.
void TUpdateChain::reset() {
    BackupFolder.clear();
    Rehearsal = {};
    cleared = false;
    restartTaskId = 0;
    firstImage.clear();
    secondImage.clear();
}

bool TUpdateChain::Start(const TLinkTarget& linkTarget, const TUpdateOptions& runOptions) {
    target = linkTarget;
    options = runOptions;
    reset();
    return begin(true);
}

// No controller is reached: target is empty, and begin(false) works only from images already held.
bool TUpdateChain::RehearseImages(const TUpdateOptions& runOptions) {
    target = {};
    options = runOptions;
    options.Rehearse = true;
    reset();
    return begin(false);
}

// Returns false when nothing was started; after an image build failure, fail has already reported
// the end.
bool TUpdateChain::begin(bool fromController) {
    if (options.Path == kPathQPA) {
        emit progressMaximum(kQPAMaximum);
        emit progressPosition(0);
    } else if (options.Path == kPathQPB) {
        emit progressMaximum(kQPBMaximum);
        emit progressPosition(0);
        emit status(tr8(kUpdatingText));
        // Both images are built before the first is sent: a failure leaves the controller untouched
        // (the chain has then reported its end and nothing was queued).
        if (!buildImage(FlashVariant(kEditionQPB), true, firstImage, Rehearsal.FirmwareFreeSpace) ||
            !buildImage(FlashVariant(kEditionQPB), false, secondImage, Rehearsal.ResourcesFreeSpace))
            return false;
    } else {
        // A path that is neither QPA nor QPB returns false with no status and no Finish.
        return false;
    }
    if (!fromController) {
        // A rehearsal from a backup: the images as read are already held.
        if (options.Path == kPathQPB) {
            finishRehearsal();
            return true;
        }
        if (options.Convert)
            emit status(tr8(kConvertText));
        ConvertTimer->start();
        return true;
    }
    // The identity is read into answered and compared with the version record read at the check.
    IdentityStep->StartRead(target, &TCommTask::AddTaskVersion, answered);
    return true;
}

void TUpdateChain::identityRead() {
    // Any difference between the record from the check and the one read now refuses the update
    // before anything is written.
    if (const QStringList differences = ControllerDifferences(NodarixVersion, answered);
        !differences.isEmpty()) {
        fail(OtherControllerText(differences), TChainEnd::Refused);
        return;
    }
    if (options.Path == kPathQPB) {
        if (options.Rehearse) {
            finishRehearsal();
            return;
        }
        FirmwareStep->StartSave(target, &TCommTask::AddTaskFlashSave, firstImage);
        return;
    }
    // The configuration is read and backed up whether or not it is converted.
    SettReadStep->StartRead(target, &TCommTask::AddTaskConfQPASettRead, NodarixQPAConfig);
    emit status(tr8(kSettReadText));
}

// Finishes a QPA update from a backup folder. It forces conversion, then checks the edition, the
// controller's serial and the converted text, in that order.
bool TUpdateChain::Resume(const TLinkTarget& linkTarget, const TUpdateOptions& runOptions,
                          const TQPABackupFolder& backup) {
    target = linkTarget;
    options = runOptions;
    options.Path = kPathQPA;
    options.Convert = true;
    options.Rehearse = false;
    reset();
    emit progressMaximum(kQPAMaximum);
    emit status(tr8(kResumeText).arg(backup.Folder));
    if (EditionOf(NodarixVersion) != kEditionQPA) {
        fail(tr8(kNotQPAText), TChainEnd::Refused);
        return false;
    }
    // A folder without the update's record knows its controller only by the name it was given.
    const QString serial = SerialText(NodarixVersion);
    // With the update's record in the folder, the serial must match exactly; without it, only the
    // folder stem made from the serial is compared.
    const bool sameController = backup.Record.contains(QLatin1String(kRecordSerial))
                                    ? backup.Serial == serial
                                    : backup.Serial == BackupFolderStem(serial);
    if (!sameController) {
        fail(tr8(kOtherControllerText).arg(backup.Serial, serial), TChainEnd::Refused);
        return false;
    }
    if (backup.Converted.isEmpty()) {
        fail(tr8(kNoConvertedText).arg(QLatin1String(kBackupConvertedFile)), TChainEnd::Refused);
        return false;
    }
    BackupFolder = backup.Folder;
    // cleared is set at once, because the controller may already be zeroed, so every failure from
    // here names the backup.
    cleared = true;
    Settings = backup.Converted;
    emit status(tr8(kConvertText));
    // Reads the converted text into the images with automatic placement (1), as Timer4Timer does
    // during an update.
    if (!readSettings(1))
        return false;
    // A controller updated from the carried version itself proves nothing by its version: its
    // firmware image is written again.
    const QString running = VersionText(NodarixVersion);
    const QString before =
        backup.Record.value(QLatin1String(kRecordVersion), VersionLineOf(backup.AsRead).Version);
    // E.g. before V4.0.1 and running V4.1.3 means the firmware was written, so only the
    // configuration is restored; before V4.1.3 and running V4.1.3 proves nothing, so the image is
    // written again.
    if (running == QLatin1String(kFirmwareVersion) && before != QLatin1String(kFirmwareVersion)) {
        emit status(tr8(kResumeConfigText).arg(running));
        restoreConfiguration();
        return true;
    }
    emit status(tr8(kResumeFirmwareText).arg(running));
    if (!buildImage(FlashVariant(kEditionQPA), true, firstImage, Rehearsal.FirmwareFreeSpace))
        return false;
    // Zeroing leads on through Timer5Done to the flash write, as in a full update.
    zeroSettings();
    return true;
}

bool TUpdateChain::buildImage(const QString& variant, bool withFirmware, QByteArray& into,
                              qint32& freeSpace) {
    // No language means no image can be built; the chain ends as NoImage before anything is
    // queued.
    if (options.Language.isEmpty()) {
        fail(tr8(kNoLanguageText), TChainEnd::NoImage);
        return false;
    }
    TResCfg resCfg;
    // Without a ResCfg file the default-constructed TResCfg is used.
    if (!options.ResCfgFile.isEmpty())
        LoadResCfg(options.ResCfgFile, resCfg);
    TFlashBuildFailure failure;
    into = BuildImageCopy(variant, options.Language, withFirmware, resCfg, freeSpace, nullptr, &failure);
    // An empty image is the failure signal; failure then carries the reason.
    if (into.isEmpty()) {
        fail(ImageFailedStatus(failure), TChainEnd::NoImage);
        return false;
    }
    return true;
}

// Writes the backup from the raw bytes captured in Timer4Timer, not from the images, which
// readSettings has already replaced.
bool TUpdateChain::writeBackup() {
    const TBackupRecord record = {
        {QLatin1String(kRecordSerial), SerialText(NodarixVersion)},
        {QLatin1String(kRecordVersion), VersionText(NodarixVersion)},
        {QLatin1String(kRecordPCB), QString(QLatin1Char(NodarixVersion.PCB))},
        {QLatin1String(kRecordLanguage), options.Language},
        {QLatin1String(kRecordResCfg), options.ResCfgFile},
        {QLatin1String(kRecordRestartWait), QString::number(QPARestartTimer->interval())},
        {QLatin1String(kRecordRestartTimeout), QString::number(restartTimeoutMs)},
    };
    QString error;
    BackupFolder =
        WriteConfigurationBackup(options.BackupDirectory, NodarixVersion,
                                 *reinterpret_cast<const TNodarixQPAConfig*>(readConfig.constData()),
                                 *reinterpret_cast<const TNodarixQPAText*>(readTexts.constData()),
                                 options.Convert ? Settings : QString(), target, error, record);
    if (BackupFolder.isEmpty()) {
        fail(tr8(kBackupFailedText).arg(error), TChainEnd::Failure);
        return false;
    }
    emit status(tr8(kBackupText).arg(BackupFolder));
    return true;
}

// Parses Settings into NodarixQPAConfig and NodarixQPAText, filling the circuit tables. A rejected
// text ends the chain as Rejected, and quiet suppresses the success status.
bool TUpdateChain::readSettings(std::uint8_t autoPlace, bool quiet) {
    if (!TextToConfigQPA(Settings, autoPlace, false, ACircuitRemap, DCircuitRemap, NodarixQPAText,
                         NodarixQPAConfig)) {
        fail(ConfigErrorText(), TChainEnd::Rejected);
        return false;
    }
    if (!quiet)
        emit status(tr8(kConvertOkText));
    return true;
}

bool TUpdateChain::weighLosses() {
    // Each loss is shown as a status. The failure text names only the first loss and the count,
    // e.g. three losses give the first with 3.
    Rehearsal.Losses =
        ConfigQPATextLosses(VersionText(NodarixVersion), QLatin1Char(NodarixVersion.PCB), NodarixQPAConfig);
    for (const QString& loss : Rehearsal.Losses)
        emit status(tr8(kLossText).arg(loss));
    if (Rehearsal.Losses.isEmpty() || options.AcceptLoss)
        return true;
    fail(tr8(kLossesText).arg(Rehearsal.Losses.first()).arg(Rehearsal.Losses.size()), TChainEnd::Rejected);
    return false;
}

void TUpdateChain::Timer4Timer() {
    // These snapshots must come before the conversion, because readSettings overwrites the images
    // they copy.
    readConfig = QByteArray(reinterpret_cast<const char*>(&NodarixQPAConfig), sizeof NodarixQPAConfig);
    readTexts = QByteArray(reinterpret_cast<const char*>(&NodarixQPAText), sizeof NodarixQPAText);
    if (options.Convert) {
        Settings = ConfigQPAToText(VersionText(NodarixVersion), QLatin1Char(NodarixVersion.PCB),
                                   NodarixQPAConfig, true, NodarixQPAText);
        // A conversion that would drop part of the configuration is refused while the controller
        // is still untouched, unless the installer accepted the loss.
        if (!weighLosses() || !readSettings(1))
            return;
    }
    // Everything that could still stop the update is done before the controller is touched.
    if (!buildImage(FlashVariant(kEditionQPA), true, firstImage, Rehearsal.FirmwareFreeSpace))
        return;
    if (options.Rehearse) {
        finishRehearsal();
        return;
    }
    // The backup comes after all checks and before zeroing, so a refused update leaves no backup
    // and a touched controller always has one.
    if (!writeBackup())
        return;
    zeroSettings();
}

// Builds the before and after texts of a QPA conversion rehearsal; for QPB only the status and the
// end are sent.
void TUpdateChain::finishRehearsal() {
    if (options.Path == kPathQPA && options.Convert) {
        const QString version = VersionText(NodarixVersion);
        const QChar pcb = QLatin1Char(NodarixVersion.PCB);
        // Before is the configuration as read, in the controller's current version.
        Rehearsal.Before =
            ConfigQPAToText(version, pcb, *reinterpret_cast<const TNodarixQPAConfig*>(readConfig.constData()),
                            false, *reinterpret_cast<const TNodarixQPAText*>(readTexts.constData()));
        // The images as the update writes them after the restart, in the new firmware's layout.
        if (!readSettings(0, true))
            return;
        Rehearsal.After =
            ConfigQPAToText(QLatin1String(kFirmwareVersion), pcb, NodarixQPAConfig, false, NodarixQPAText);
    }
    emit status(tr8(kRehearsedText));
    Finish(TChainEnd::Done);
}

void TUpdateChain::zeroSettings() {
    emit status(tr8(kZeroText));
    // The zeroed record is what is sent; restoreConfiguration later refills it or zeroes it again.
    std::memset(&NodarixQPAConfig, 0, sizeof NodarixQPAConfig);
    // Set before the save is queued, so a failing zero step already names the backup.
    cleared = true;
    ZeroStep->StartSave(target, &TCommTask::AddTaskConfQPASettSave, NodarixQPAConfig);
}

void TUpdateChain::Timer5Done() {
    emit progressPosition(kZeroEnd);
    emit status(tr8(kZeroOkText));
    emit status(tr8(kUpdatingText));
    FlashStep->StartSave(target, &TCommTask::AddTaskFlashSave, firstImage);
}

void TUpdateChain::firmwareWritten(int end, QTimer* restartWait, void (TUpdateChain::*next)()) {
    emit progressPosition(end);
    emit status(tr8(kUpdatingOkText));
    emit status(tr8(kRestartText));
    // The restart command is not answered: the controller drops the connection as it restarts. Its
    // identifier is kept only to release the old pool after the command has left.
    restartTaskId = target.Pool().AddTaskUpdate(target.Host, target.Port, true, target.Pass);
    restartClock.start();
    afterRestart = next;
    restartWait->start();
}

void TUpdateChain::Timer7Timer() {
    awaitController();
}

void TUpdateChain::Timer11Timer() {
    awaitController();
}

// While the restart command is still waiting or running, and the time-out has not passed, checks
// again every 10 ms. Then it renews the pool once and polls the version. Retries come back here
// with restartTaskId 0 and go straight to the version read.
void TUpdateChain::awaitController() {
    if (restartTaskId != 0) {
        const TStatus sent = target.Pool().GetTaskStatus(restartTaskId);
        // The same restartTimeoutMs, counted from restartClock, also bounds controllerSilent's
        // retries.
        if ((sent == statWait || sent == statProgress) && restartClock.elapsed() < restartTimeoutMs) {
            RestartRetryTimer->start(kRestartSentPollMs);
            return;
        }
        restartTaskId = 0;
        // The restarted controller is reached over a new connection.
        renewPool();
    }
    RestartPollStep->StartRead(target, &TCommTask::AddTaskVersion, RunningVersion);
}

void TUpdateChain::controllerSilent(TStatus failure, const QString& text) {
    // E.g. with 300 ms left and a longer retry interval, the retry comes after 300 ms; if it
    // fails, left is no longer positive and the chain ends as ChainEndOf gives.
    const qint64 left = restartTimeoutMs - restartClock.elapsed();
    if (left <= 0) {
        fail(text, ChainEndOf(failure));
        return;
    }
    RestartRetryTimer->start(static_cast<int>(std::min<qint64>(kRestartRetryMs, left)));
}

void TUpdateChain::controllerBack() {
    // A controller that answers with another version ends the chain as Mismatch through
    // runsNewFirmware.
    if (runsNewFirmware())
        (this->*afterRestart)();
}

bool TUpdateChain::runsNewFirmware() {
    const QString running = VersionText(RunningVersion);
    if (running == QLatin1String(kFirmwareVersion))
        return true;
    fail(tr8(kWrongFirmwareText).arg(running, QLatin1String(kFirmwareVersion)), TChainEnd::Mismatch);
    return false;
}

void TUpdateChain::restoreConfiguration() {
    // Converting re-reads Settings with automatic placement off (0); without conversion, zeroed
    // settings and texts are written.
    if (options.Convert) {
        if (!readSettings(0))
            return;
    } else {
        std::memset(&NodarixQPAConfig, 0, sizeof NodarixQPAConfig);
        std::memset(&NodarixQPAText, 0, sizeof NodarixQPAText);
    }
    emit status(tr8(kRestoreSettText));
    RestoreSettStep->StartSave(target, &TCommTask::AddTaskConfQPASettSave, NodarixQPAConfig);
}

void TUpdateChain::Timer8Done() {
    emit progressPosition(kRestoreSettEnd);
    emit status(tr8(kConfigOkText));
    emit status(tr8(kRestoreTextText));
    RestoreTextStep->StartSave(target, &TCommTask::AddTaskConfQPATextSave, NodarixQPAText);
}

void TUpdateChain::writeResources() {
    emit status(tr8(kRestoreResourcesText));
    ResourcesStep->StartSave(target, &TCommTask::AddTaskFlashSave, secondImage);
}

// Both paths check the version here; only QPA goes on to read back the settings and texts.
void TUpdateChain::verify() {
    emit status(tr8(kVerifyText));
    VerifyVersionStep->StartRead(target, &TCommTask::AddTaskVersion, RunningVersion);
}

void TUpdateChain::verifyVersionRead() {
    if (!runsNewFirmware())
        return;
    if (options.Path == kPathQPA) {
        VerifySettStep->StartRead(target, &TCommTask::AddTaskConfQPASettRead, readBackConfig);
        return;
    }
    emit status(tr8(kDoneText));
    Finish(TChainEnd::Done);
}

namespace {

// "" when both are the same, else what differs in the installer's words.
QString differenceOf(const char* part, const void* written, const void* read, std::size_t size) {
    const auto* a = static_cast<const unsigned char*>(written);
    const auto* b = static_cast<const unsigned char*>(read);
    std::size_t count = 0;
    std::size_t first = 0;
    // The loop walks down from the end, so first ends at the lowest differing offset; e.g.
    // differences at 0x10 and 0x200 give count 2 and first 0x0010 (at least four hex digits).
    for (std::size_t i = size; i-- > 0;) {
        if (a[i] != b[i]) {
            ++count;
            first = i;
        }
    }
    if (count == 0)
        return {};
    return tr8(kMismatchPartText).arg(tr8(part)).arg(count).arg(size).arg(first, 4, 16, QLatin1Char('0'));
}

} // namespace

void TUpdateChain::verifyTextsRead() {
    QStringList differences;
    // Compares the images as last sent with those read back; both parts are checked, so the
    // message can list both.
    for (const QString& d :
         {differenceOf(kSettingsPart, &NodarixQPAConfig, &readBackConfig, sizeof readBackConfig),
          differenceOf(kTextsPart, &NodarixQPAText, &readBackText, sizeof readBackText)})
        if (!d.isEmpty())
            differences << d;
    if (!differences.isEmpty()) {
        fail(tr8(kMismatchText).arg(differences.join(QStringLiteral("; "))), TChainEnd::Mismatch);
        return;
    }
    emit status(tr8(kDoneText));
    Finish(TChainEnd::Done);
}
