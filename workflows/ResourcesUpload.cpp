/*
 * Builds a resources flash image and sends it to a controller, with two helpers that other chains
 * share: a build that returns its own copy of the image, and a configuration backup. Start stores
 * its inputs and, for QPB, builds the image before queuing a version read. versionRead refuses
 * another edition; QPB then goes straight to send, while QPA reads settings, then texts, and
 * textsRead builds the image from them and writes the backup before sending. send saves the list
 * file and queues the image, and uploaded ends the chain.
 */
#include "workflows/ResourcesUpload.h"

#include "config/ConfigBackup.h"
#include "flash/FlashImage.h"
#include "workflows/Recognition.h"
#include "workflows/SettingsImages.h"

#include <QDateTime>
#include <QDir>

namespace {

const char* const kResourcesOkText = "Zasoby OK.";
const char* const kLoadingText = "Ładowanie zasobów nodarix-a ...";
const char* const kLoadedText = "Zasoby załadowane OK.";

} // namespace

QByteArray BuildImageCopy(const QString& variant, const QString& language, bool withFirmware,
                          const TResCfg& resCfg, qint32& freeSpace, const TNodarixQPAText* texts,
                          TFlashBuildFailure* failure, const TNodarixQPAConfig* settings) {
    if (!BuildFlashImage(variant, language, withFirmware, resCfg, freeSpace, texts, failure, settings))
        return {};
    // The copy is taken right after the build, so the returned array does not change when a later
    // build refills the shared buffer.
    return QByteArray(reinterpret_cast<const char*>(FlashImage()), kFlashImageBytes);
}

QString ImageFailedStatus(const TFlashBuildFailure& failure) {
    const QString text = tr8(kImageFailedText);
    // With no file error only the bare text is shown.
    return failure.FileError.isEmpty() ? text : text + QLatin1Char(' ') + failure.FileError;
}

QString WriteConfigurationBackup(const QString& directory, const TNodarixVersion& version,
                                 const TNodarixQPAConfig& config, const TNodarixQPAText& texts,
                                 const QString& converted, const TLinkTarget& target, QString& error,
                                 const TBackupRecord& record) {
    // backup.Config and backup.Texts point at the caller's objects, so those must outlive the call
    // to WriteQPABackup.
    TQPABackup backup;
    backup.Serial = FieldText(version.Serial, sizeof version.Serial);
    backup.Version = VersionText(version);
    backup.PCB = QLatin1Char(version.PCB);
    backup.Config = &config;
    backup.Texts = &texts;
    backup.Converted = converted;
    // An empty folder means WriteQPABackup failed and has set `error`; nothing else is written
    // then.
    const QString folder = WriteQPABackup(directory, backup, QDateTime::currentDateTime(), error);
    if (folder.isEmpty())
        return {};
    // The record is written only when it is not empty, and the manifest after it, so a folder that
    // has a manifest holds every other part. When either write fails the whole folder is removed,
    // so no partial backup stays behind.
    if ((!record.isEmpty() && !WriteBackupRecord(folder, record, error)) ||
        !WriteFolderManifest(folder, BackupIdentityOf(version, target.Host, target.Port), error)) {
        QDir(folder).removeRecursively();
        return {};
    }
    return folder;
}

TResourcesUploadChain::TResourcesUploadChain(TNodarixQPAText& NodarixQPAText, QObject* parent)
    : TChain(parent), VersionStep(AddStep()), SettingsStep(AddStep()), TextsStep(AddStep()),
      QPAFlashStep(AddStep()), QPBFlashStep(AddStep()), NodarixQPAText(NodarixQPAText) {
    // The QPA steps follow one another on the bar: settings from 0, texts from kQPASettingsEnd,
    // the image from kQPATextsEnd. QPB has no reads, so its image starts at 0.
    SettingsStep->SetProgress(0, kQPASettingsFactor);
    TextsStep->SetProgress(kQPASettingsEnd, kQPATextsFactor);
    QPAFlashStep->SetProgress(kQPATextsEnd, kFlashFactor);
    QPBFlashStep->SetProgress(0, kFlashFactor);
    connect(VersionStep, &TTaskStep::succeeded, this, &TResourcesUploadChain::versionRead);
    connect(SettingsStep, &TTaskStep::succeeded, this, [this] {
        emit status(tr8(kSettReadOkText));
        emit progressPosition(kQPASettingsEnd);
        // this-> names the member, not the constructor parameter of the same name, which the
        // lambda does not capture.
        TextsStep->StartRead(target, &TCommTask::AddTaskConfQPATextRead, this->NodarixQPAText);
        emit status(tr8(kTextsReadText));
    });
    connect(TextsStep, &TTaskStep::succeeded, this, &TResourcesUploadChain::textsRead);
    // Each edition ends at its own maximum, so the bar is full when the upload is done.
    connect(QPAFlashStep, &TTaskStep::succeeded, this, [this] { uploaded(kQPAMaximum); });
    connect(QPBFlashStep, &TTaskStep::succeeded, this, [this] { uploaded(kQPBMaximum); });
}

bool TResourcesUploadChain::Start(const TLinkTarget& linkTarget, int editionIndex,
                                  const QString& languageText, const TResCfg& files, const QString& listFile,
                                  const QString& backupDir) {
    target = linkTarget;
    edition = editionIndex;
    language = languageText;
    resCfg = files;
    resCfgFile = listFile;
    backupDirectory = backupDir;
    // Cleared on every start, so a failure of this run never names an earlier run's backup.
    BackupFolder.clear();
    if (edition == kEditionQPA) {
        emit progressMaximum(kQPAMaximum);
    } else if (edition == kEditionQPB) {
        // The image is built before anything is asked of the controller: a failure sends nothing.
        if (!build(FlashVariant(kEditionQPB), nullptr, nullptr))
            return false;
        emit progressMaximum(kQPBMaximum);
    } else {
        // An index that is neither QPA nor QPB returns false with no status shown and no end
        // reported.
        return false;
    }
    emit progressPosition(0);
    // The answer goes into the chain's own record, which versionRead compares with the edition
    // asked for.
    VersionStep->StartRead(target, &TCommTask::AddTaskVersion, answered);
    return true;
}

QString TResourcesUploadChain::FailureStatus(const QString& text) const {
    // Appending the folder tells the installer where the configuration was saved when the upload
    // fails after the backup.
    return BackupFolder.isEmpty() ? text : text + QLatin1Char(' ') + tr8(kBackupText).arg(BackupFolder);
}

void TResourcesUploadChain::versionRead() {
    // An image of one edition never goes into a controller of the other.
    if (EditionOf(answered) != edition) {
        emit status(tr8(kNoEditionText));
        Finish(TChainEnd::Refused);
        return;
    }
    // The QPB image was already built in Start, without texts or settings, so it is sent at once.
    if (edition == kEditionQPB) {
        send(QPBFlashStep);
        return;
    }
    SettingsStep->StartRead(target, &TCommTask::AddTaskConfQPASettRead, NodarixQPAConfig);
    emit status(tr8(kSettReadText));
}

void TResourcesUploadChain::textsRead() {
    emit status(tr8(kTextsReadOkText));
    emit progressPosition(kQPATextsEnd);
    // The QPA image is built only here because it carries the settings and texts just read. On
    // failure build has already shown the status and ended the chain.
    if (!build(FlashVariant(kEditionQPA), &NodarixQPAText, &NodarixQPAConfig))
        return;
    // The image rewrites the flash area that holds the settings and texts: they are backed up first.
    QString error;
    // No converted text and no record are passed, so the folder holds the configuration, the texts
    // and the manifest.
    BackupFolder = WriteConfigurationBackup(backupDirectory, answered, NodarixQPAConfig, NodarixQPAText,
                                            QString(), target, error);
    if (BackupFolder.isEmpty()) {
        emit status(tr8(kBackupFailedText).arg(error));
        Finish(TChainEnd::Failure);
        return;
    }
    emit status(tr8(kBackupText).arg(BackupFolder));
    send(QPAFlashStep);
}

bool TResourcesUploadChain::build(const QString& variant, const TNodarixQPAText* texts,
                                  const TNodarixQPAConfig* settings) {
    if (language.isEmpty()) {
        emit status(tr8(kNoLanguageText));
        Finish(TChainEnd::NoImage);
        return false;
    }
    TFlashBuildFailure failure;
    image = BuildImageCopy(variant, language, false, resCfg, FreeFlash, texts, &failure, settings);
    if (image.isEmpty()) {
        emit status(ImageFailedStatus(failure));
        Finish(TChainEnd::NoImage);
        return false;
    }
    return true;
}

void TResourcesUploadChain::send(TTaskStep* step) {
    emit status(tr8(kResourcesOkText));
    // A list that cannot be saved costs the installer the choice next time, not the upload: it goes
    // on, and the end says so.
    listNotSaved.clear();
    // The list file is saved only when one was named; a failure is shown and kept for the final
    // status, and the upload goes on.
    if (QString error; !resCfgFile.isEmpty() && !SaveResCfg(resCfgFile, resCfg, &error)) {
        listNotSaved = tr8(kListNotSavedText).arg(error);
        emit status(listNotSaved);
    }
    emit status(tr8(kLoadingText));
    // The image member is the copy from BuildImageCopy, so the data sent is the data built for
    // this run.
    step->StartSave(target, &TCommTask::AddTaskFlashSave, image);
}

void TResourcesUploadChain::uploaded(int end) {
    emit progressPosition(end);
    const QString loaded = tr8(kLoadedText);
    emit status(listNotSaved.isEmpty() ? loaded : loaded + QLatin1Char(' ') + listNotSaved);
    Finish(TChainEnd::Done);
}
