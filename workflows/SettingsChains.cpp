/*
 * Runs the settings read, the settings write and the HTTP switch against a controller, driven by
 * one table row per edition. Each row holds the progress points, status texts and tasks for the
 * settings image and the companion record (QPA texts, QPB variables), and plan picks the row for
 * an edition. The read chain reads the version, the settings image and the companion into the
 * shared TSettingsImages, turns them into text and reads that text back. The write chain checks
 * the answering controller's edition and, when bound, its identity before saving the settings
 * image and then the companion. Each step's success handler starts the next one, so the steps run
 * one after another.
 */
#include "workflows/SettingsChains.h"

#include "config/ConfigText.h"
#include "workflows/ChainPlan.h"
#include "workflows/ControllerIdentity.h"
#include "workflows/Recognition.h"

#include <memory>

namespace {

// Every text the settings workflows show, in one place.
namespace text {
// %1 receives the losses joined by "; ".
const char* const kLosses =
    "Uwaga: tekst nie oddaje całej konfiguracji (%1); zachowano konfigurację odczytaną "
    "ze Nodarix-a.";
const char* const kSettingsWrite = "Zapis konfiguracji Nodarix-a.";
const char* const kSettingsWritten = "Konfiguracja zapisana.";
const char* const kWriteFailed = "Błąd zapisu Nodarix-a.";
const char* const kHttpOn = "Włączanie serwera HTTP w Nodarix-ie ...";
const char* const kHttpOnDone = "Serwer HTTP włączony.";
const char* const kHttpOff = "Wyłączanie serwera HTTP w Nodarix-ie ...";
const char* const kHttpOffDone = "Serwer HTTP wyłączony.";
} // namespace text

// What differs between the editions in the read and write chains.
struct EditionPlan {
    int settingsEnd;     // progress at the end of the settings image
    int maximum;         // progress at the end of the companion record, and the bar's maximum
    int settingsFactor;  // Progres x factor while the settings image moves
    int companionFactor; // 'settingsEnd + Progres x factor' while the companion record moves
    const char* companionRead;
    const char* companionReadDone;
    const char* companionWrite;
    const char* companionWritten;
    // The tasks that read and send the settings image and the companion record.
    TReadTask settingsReadTask, companionReadTask;
    TSaveTask settingsSaveTask, companionSaveTask;
};

// In the editions' index order.
const EditionPlan kPlans[] = {
    {kQPASettingsEnd, kQPATextsEnd, kQPASettingsFactor, kQPATextsFactor, kTextsReadText, kTextsReadOkText,
     "Zapis tekstów Nodarix-a ...", "Teksty zapisane.", &TCommTask::AddTaskConfQPASettRead,
     &TCommTask::AddTaskConfQPATextRead, &TCommTask::AddTaskConfQPASettSave,
     &TCommTask::AddTaskConfQPATextSave},
    {kQPBSettingsEnd, kQPBVarsEnd, kQPBSettingsFactor, kQPBVarsFactor, "Odczyt zmiennych nodarix-a ...",
     "Zmienne odczytane.", "Zapis zmiennych Nodarix-a ...", "Zmienne zapisane.",
     &TCommTask::AddTaskConfQPBSettRead, &TCommTask::AddTaskConfQPBVarsRead,
     &TCommTask::AddTaskConfQPBSettSave, &TCommTask::AddTaskConfQPBVarsSave},
};

const EditionPlan& plan(int edition) {
    // kPlans is indexed by the edition that EditionTraits reports, so the rows must stay in
    // edition index order. The chains call this only after they have established a known edition.
    return kPlans[EditionTraits(edition).Edition];
}

// Starts the read, or the save, of an edition's settings image or of its companion record.
void readSettings(TTaskStep* step, const TLinkTarget& target, TSettingsImages& images, int edition) {
    // WithEditionRecords hands the lambda a value whose type names the edition's record types;
    // Held picks the image of that type from `images`, so the task always gets the buffer that
    // matches the edition.
    WithEditionRecords(edition, [&](auto records) {
        step->StartRead(target, plan(edition).settingsReadTask,
                        images.Held<typename decltype(records)::Config>());
    });
}

void readCompanion(TTaskStep* step, const TLinkTarget& target, TSettingsImages& images, int edition) {
    WithEditionRecords(edition, [&](auto records) {
        step->StartRead(target, plan(edition).companionReadTask,
                        images.Held<typename decltype(records)::Companion>());
    });
}

// Saves take the images as const: what is sent is exactly what is held.
void saveSettings(TTaskStep* step, const TLinkTarget& target, const TSettingsImages& images, int edition) {
    WithEditionRecords(edition, [&](auto records) {
        step->StartSave(target, plan(edition).settingsSaveTask,
                        images.Held<typename decltype(records)::Config>());
    });
}

void saveCompanion(TTaskStep* step, const TLinkTarget& target, const TSettingsImages& images, int edition) {
    WithEditionRecords(edition, [&](auto records) {
        step->StartSave(target, plan(edition).companionSaveTask,
                        images.Held<typename decltype(records)::Companion>());
    });
}

} // namespace

TReadTask SettingsReadTask(int edition) {
    return plan(edition).settingsReadTask;
}

int SettingsProgressMaximum(int edition) {
    return plan(edition).maximum;
}

TSettingsReadChain::TSettingsReadChain(TNodarixVersion& NodarixVersion, TSettingsImages& images,
                                       QObject* parent)
    : TChain(parent), VersionStep(AddStep()), SettingsStep(AddStep()), CompanionStep(AddStep()),
      NodarixVersion(NodarixVersion), images(images) {
    connect(VersionStep, &TTaskStep::succeeded, this, &TSettingsReadChain::versionRead);
    connect(SettingsStep, &TTaskStep::succeeded, this, &TSettingsReadChain::settingsRead);
    connect(CompanionStep, &TTaskStep::succeeded, this, &TSettingsReadChain::companionRead);
}

void TSettingsReadChain::Start(const TLinkTarget& linkTarget, bool OnlyConfigured) {
    target = linkTarget;
    onlyConfigured = OnlyConfigured;
    // Edition, read-back and losses are reset, so the accessors never report an earlier read while
    // this one runs.
    edition = kEditionNone;
    readBack = {};
    losses.clear();
    VersionStep->StartRead(target, &TCommTask::AddTaskVersion, NodarixVersion);
    emit status(tr8(kVersionReadText));
    emit progressPosition(0);
}

void TSettingsReadChain::versionRead() {
    emit status(tr8(kVersionOkText));
    emit status(VersionText(NodarixVersion));
    edition = EditionOf(NodarixVersion);
    // An unknown edition ends the chain before editionRead or any progress maximum is emitted.
    if (edition == kEditionNone) {
        emit status(tr8(kUnrecognisedText));
        Finish(TChainEnd::Unrecognised);
        return;
    }
    emit editionRead(edition);
    const EditionPlan& p = plan(edition);
    emit progressMaximum(p.maximum);
    emit progressPosition(0);
    SettingsStep->SetProgress(0, p.settingsFactor);
    readSettings(SettingsStep, target, images, edition);
    emit status(tr8(kSettReadText));
}

void TSettingsReadChain::settingsRead() {
    const EditionPlan& p = plan(edition);
    emit status(tr8(kSettReadOkText));
    emit progressPosition(p.settingsEnd);
    // The companion's progress continues from where the settings image ended.
    CompanionStep->SetProgress(p.settingsEnd, p.companionFactor);
    readCompanion(CompanionStep, target, images, edition);
    emit status(tr8(p.companionRead));
}

void TSettingsReadChain::companionRead() {
    const EditionPlan& p = plan(edition);
    emit status(tr8(p.companionReadDone));
    emit progressPosition(p.maximum);
    const QString version = VersionText(NodarixVersion);
    const QChar pcb = QChar::fromLatin1(NodarixVersion.PCB);
    // The text is stored and emitted before the read-back, so listeners get it even when the
    // read-back rejects it.
    images.Settings = ImagesToText(images, edition, version, pcb, onlyConfigured);
    emit textReady(images.Settings);
    // The loss report is built from the settings image as read, for the edition's own record
    // types.
    losses = WithEditionRecords(edition, [&](auto records) {
        using R = decltype(records);
        return R::LossReport(version, pcb, images.Held<typename R::Config>()).all();
    });
    // The read-back rebuilds the images and label tables from the text: what a later write sends.
    // When the text cannot carry everything, the images stay as read and only the tables are rebuilt.
    std::unique_ptr<TSettingsImages> asRead;
    // The snapshot is taken only when something is lost, before TextToImages overwrites the
    // images.
    if (!losses.isEmpty())
        asRead = std::make_unique<TSettingsImages>(images);
    readBack = TextToImages(images, edition, images.Settings, false, kConfigOkText);
    // All four images are restored, whatever the edition; the label tables that TextToImages
    // rebuilt are kept.
    if (asRead) {
        images.NodarixQPAConfig = asRead->NodarixQPAConfig;
        images.NodarixQPAText = asRead->NodarixQPAText;
        images.NodarixQPBConfig = asRead->NodarixQPBConfig;
        images.NodarixQPBVars = asRead->NodarixQPBVars;
    }
    // The loss warning replaces the read-back status only when the read-back succeeded; otherwise
    // its own status, naming the failing line, is shown.
    if (readBack.Ok && !losses.isEmpty())
        emit status(tr8(text::kLosses).arg(losses.join(QStringLiteral("; "))));
    else
        emit status(readBack.Status);
    // A failed read-back ends the chain as Rejected even though everything was read from the
    // controller.
    Finish(readBack.Ok ? TChainEnd::Done : TChainEnd::Rejected);
}

TSettingsWriteChain::TSettingsWriteChain(TSettingsImages& images, QObject* parent)
    : TChain(parent), VersionStep(AddStep()), SettingsStep(AddStep()), CompanionStep(AddStep()),
      images(images) {
    // Every step of the write reports the same failure text.
    for (TTaskStep* step : Steps())
        step->SetFailureText(tr8(text::kWriteFailed));
    connect(VersionStep, &TTaskStep::succeeded, this, &TSettingsWriteChain::versionRead);
    connect(SettingsStep, &TTaskStep::succeeded, this, &TSettingsWriteChain::settingsSaved);
    connect(CompanionStep, &TTaskStep::succeeded, this, &TSettingsWriteChain::companionSaved);
}

bool TSettingsWriteChain::Start(const TLinkTarget& linkTarget, int Edition,
                                std::optional<TNodarixVersion> Bound) {
    // The edition is checked before anything is stored or queued, so a refused start leaves the
    // chain's earlier state untouched.
    if (!IsEdition(Edition)) {
        emit status(tr8(kNoEditionText));
        return false;
    }
    target = linkTarget;
    edition = Edition;
    bound = Bound;
    // The answer goes into a record of its own, kept apart from the images and from `bound`.
    VersionStep->StartRead(target, &TCommTask::AddTaskVersion, answered);
    emit status(tr8(text::kSettingsWrite));
    emit progressMaximum(plan(edition).maximum);
    emit progressPosition(0);
    return true;
}

void TSettingsWriteChain::versionRead() {
    // The images of one edition never go into a controller of the other.
    if (EditionOf(answered) != edition) {
        emit status(tr8(kNoEditionText));
        Finish(TChainEnd::Refused);
        return;
    }
    // Nor into another controller than the one the window read or recognised at this address.
    if (bound) {
        // The jumper is ignored because a settings write does not depend on it; any difference in
        // the other fields refuses the write.
        if (const QStringList differences = ControllerDifferences(*bound, answered, TJumperCheck::Ignored);
            !differences.isEmpty()) {
            emit status(OtherControllerText(differences));
            Finish(TChainEnd::Refused);
            return;
        }
    }
    const EditionPlan& p = plan(edition);
    // Progress restarts at 0 for the settings image, as in the read chain.
    SettingsStep->SetProgress(0, p.settingsFactor);
    saveSettings(SettingsStep, target, images, edition);
}

void TSettingsWriteChain::settingsSaved() {
    const EditionPlan& p = plan(edition);
    emit progressPosition(p.settingsEnd);
    emit status(tr8(text::kSettingsWritten));
    emit status(tr8(p.companionWrite));
    CompanionStep->SetProgress(p.settingsEnd, p.companionFactor);
    // The companion is saved only after the settings image succeeded, so a failure there leaves
    // the companion unsent.
    saveCompanion(CompanionStep, target, images, edition);
}

void TSettingsWriteChain::companionSaved() {
    const EditionPlan& p = plan(edition);
    emit progressPosition(p.maximum);
    emit status(tr8(p.companionWritten));
    Finish(TChainEnd::Done);
}

THttpSwitchChain::THttpSwitchChain(bool on, QObject* parent) : TChain(parent), SwitchStep(AddStep()), on(on) {
    connect(SwitchStep, &TTaskStep::succeeded, this, [this] {
        // `on` is fixed at construction, so one chain always switches in a single direction.
        emit status(tr8(this->on ? text::kHttpOnDone : text::kHttpOffDone));
        Finish(TChainEnd::Done);
    });
}

void THttpSwitchChain::Start(const TLinkTarget& target) {
    // The switch task carries no data record; only the direction picks the task.
    SwitchStep->Start(target, on ? &TCommTask::AddTaskHttpOn : &TCommTask::AddTaskHttpOff);
    emit status(tr8(on ? text::kHttpOn : text::kHttpOff));
    emit progressPosition(0);
}
