/*
 * The settings window for the controller: a connection panel on the left, a preview editor and its
 * buttons on the right, and four chains (read, write, HTTP on, HTTP off) bound to that panel. A
 * read puts the controller's text in the preview and keeps a copy in heldText. A write first
 * rereads an edited preview into the shared TSettingsImages, so what is sent matches what is
 * shown. The file buttons load, append, save or import into those same images, which the window
 * owns and the read and write chains hold by reference. Each TimerN handler polls the chain step
 * whose timer the constructor stored in TimerN.
 */
#include "windows/NodarixSet.h"

#include "config/ConfigTextFile.h"
#include "config/RawImport.h"
#include "shell/FormParts.h"
#include "shell/Startup.h"
#include "windows/PreviewEditor.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Every text the window shows, in one place (the chains' texts are in workflows/).
namespace text {
// Used both as the window caption and as the title of the settings group box.
const char* const kCaption = "Ustawienia nodarix-a";
const char* const kRead = "Odczytaj konfigurację ze Nodarix-a";
const char* const kOnlyConfigured = "Uwzględnij tylko skonfigurowane zasoby";
const char* const kSaveFile = "Zapisz konfigurację do pliku";
const char* const kPreview = "Podgląd ustawień:";
const char* const kReadFile = "Odczytaj konfigurację z pliku";
const char* const kAppendFile = "Dołącz konfigurację z pliku";
const char* const kWrite = "Zapisz konfigurację do Nodarix-a";
const char* const kReadNdc = "Odczytaj ustawienia z pliku NDC";
const char* const kReadNdt = "Odczytaj teksty z pliku NDT";
const char* const kClear = "Wyczyść ustawienia";
const char* const kHttpOn = "Włącz serwer HTTP";
const char* const kHttpOff = "Wyłącz serwer HTTP";
const char* const kFileNotRead = "Błąd: nie można odczytać pliku %1";
const char* const kFileNotSaved = "Błąd: nie można zapisać pliku %1";
} // namespace text

// Put on the panel's progress bar in buildControls, before any chain has run.
constexpr int kInitialProgressMaximum = 40960;

} // namespace

// The first field is true only in this spec, which Button3Click uses to pick a file to write; the
// other three specs pick files to read.
const TFileDialogSpec TfmWindows_Nodarix_Set::SaveDialog1{
    true, QStringLiteral("Ustawienia tekstowe (*.ndrx)"), QStringLiteral("ndrx")};
const TFileDialogSpec TfmWindows_Nodarix_Set::OpenDialog1{
    false, QStringLiteral("Ustawienia tekstowe (*.ndrx)"), QStringLiteral("ndrx")};
const TFileDialogSpec TfmWindows_Nodarix_Set::OpenDialog2{false, QStringLiteral("Teksty nodarix-a (*.ndt)"),
                                                          QStringLiteral("ndt")};
const TFileDialogSpec TfmWindows_Nodarix_Set::OpenDialog3{
    false, QStringLiteral("Ustawienia nodarix-a (*.ndc)"), QStringLiteral("ndc")};

// Every file button asks for its path through ChooseFile. An empty path from it means the button
// does nothing.
TfmWindows_Nodarix_Set::TfmWindows_Nodarix_Set(QWidget* parent)
    : QWidget(parent), ChooseFile([this](const TFileDialogSpec& spec) { return runFileDialog(this, spec); }),
      Images(std::make_unique<TSettingsImages>()) {
    // The panel comes first because the read chain takes its NodarixVersion and each chain is
    // bound to it below.
    Panel = new TConnectionPanel(*this, {.Recognition = true, .Language = false});
    // Images was already made in the initializer list. Both chains get it by reference, so they
    // work on the same images that the file buttons fill.
    ReadChain = new TSettingsReadChain(Panel->NodarixVersion, *Images, this);
    WriteChain = new TSettingsWriteChain(*Images, this);
    HttpOnChain = new THttpSwitchChain(true, this);
    HttpOffChain = new THttpSwitchChain(false, this);
    for (TChain* chain : std::initializer_list<TChain*>{ReadChain, WriteChain, HttpOnChain, HttpOffChain})
        Panel->BindChain(*chain);
    // The steps' timers are kept as Timer1 to Timer9, and each TimerNTimer handler below polls the
    // step its timer came from.
    Timer1 = ReadChain->VersionStep->Timer();
    Timer2 = ReadChain->SettingsStep->Timer();
    Timer3 = ReadChain->CompanionStep->Timer();
    Timer4 = WriteChain->SettingsStep->Timer();
    Timer5 = WriteChain->CompanionStep->Timer();
    Timer6 = Panel->ListTimer;
    Timer7 = Panel->Recognition->VersionStep->Timer();
    Timer8 = HttpOnChain->SwitchStep->Timer();
    Timer9 = HttpOffChain->SwitchStep->Timer();

    // This must run before the connect calls below, which use Button1 to Button11 and would
    // otherwise get null pointers.
    buildControls();
    ApplyWindowFrame(*this, tr8(text::kCaption), 980, 640);

    // A read from the controller sets the edition box to the edition it read, and binds the window
    // to that controller.
    connect(ReadChain, &TSettingsReadChain::editionRead, this, [this](int edition) {
        // The edition number is used directly as the combo box index. readTarget is the target
        // stored by Button1Click when the read began.
        Panel->ComboBox1->setCurrentIndex(edition);
        Panel->BindController(readTarget, Panel->NodarixVersion);
    });
    connect(ReadChain, &TSettingsReadChain::textReady, this, [this](const QString& text) {
        showText(text);
        // heldText is taken from the editor after showText has normalised the line ends, so that
        // Button2Click's comparison only finds a difference after a real edit.
        heldText = Memo2->toPlainText();
    });
    connect(ReadChain, &TChain::finished, this, [this](TChainEnd end) {
        // The read-back rejected a line of the text, so that line is marked in the preview.
        if (end == TChainEnd::Rejected)
            selectLine(ReadChain->ReadBack().FailedLine);
    });
    connect(Panel, &TConnectionPanel::recognised, this, [this](int edition) {
        // Nothing is marked when the controller was not recognised.
        if (edition == kEditionNone)
            return;
        // These are the same three controls that buildControls registers with the flag false.
        Panel->SetMark(Button4);
        Panel->SetMark(Button5);
        Panel->SetMark(Button2);
    });
    connect(Button1, &QPushButton::clicked, this, &TfmWindows_Nodarix_Set::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TfmWindows_Nodarix_Set::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TfmWindows_Nodarix_Set::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TfmWindows_Nodarix_Set::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TfmWindows_Nodarix_Set::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &TfmWindows_Nodarix_Set::Button6Click);
    connect(Button7, &QPushButton::clicked, this, &TfmWindows_Nodarix_Set::Button7Click);
    connect(Button9, &QPushButton::clicked, this, &TfmWindows_Nodarix_Set::Button9Click);
    connect(Button10, &QPushButton::clicked, this, &TfmWindows_Nodarix_Set::Button10Click);
    connect(Button11, &QPushButton::clicked, this, &TfmWindows_Nodarix_Set::Button11Click);
}

TfmWindows_Nodarix_Set::~TfmWindows_Nodarix_Set() {
    FormClose();
}

void TfmWindows_Nodarix_Set::buildControls() {
    auto* page = new QGridLayout(this);
    page->setContentsMargins(8, 6, 8, 8);
    page->setHorizontalSpacing(8);
    page->setVerticalSpacing(8);

    // The HTTP buttons are placed in the panel's connection group, below its own controls.
    Button10 = new QPushButton(tr8(text::kHttpOn), Panel->ConnectionGroup);
    Button11 = new QPushButton(tr8(text::kHttpOff), Panel->ConnectionGroup);
    // rowCount() is read again on each call, so the spacer row, the two buttons and the stretch
    // row each land below the one before.
    Panel->ConnectionLayout->setRowMinimumHeight(Panel->ConnectionLayout->rowCount(), 8);
    Panel->ConnectionLayout->addWidget(Button10, Panel->ConnectionLayout->rowCount(), 0);
    Panel->ConnectionLayout->addWidget(Button11, Panel->ConnectionLayout->rowCount(), 0);
    Panel->ConnectionLayout->setRowStretch(Panel->ConnectionLayout->rowCount(), 1);
    Panel->ConnectionGroup->setFixedWidth(270);
    page->addWidget(Panel->ConnectionGroup, 0, 0);

    SettingsGroup = new QGroupBox(tr8(text::kCaption), this);
    auto* settings = new QGridLayout(SettingsGroup);
    settings->setHorizontalSpacing(10);
    settings->setVerticalSpacing(6);
    auto* preview = new QLabel(tr8(text::kPreview), SettingsGroup);
    Memo2 = new TPreviewEditor(SettingsGroup);
    preview->setBuddy(Memo2);
    settings->addWidget(preview, 0, 0);
    // The editor spans rows 1 to 12 of column 0, beside the button column.
    settings->addWidget(Memo2, 1, 0, 12, 1);

    Button1 = new QPushButton(tr8(text::kRead), SettingsGroup);
    CheckBox1 = new QCheckBox(tr8(text::kOnlyConfigured), SettingsGroup);
    CheckBox1->setChecked(true);
    Button3 = new QPushButton(tr8(text::kSaveFile), SettingsGroup);
    Button4 = new QPushButton(tr8(text::kReadFile), SettingsGroup);
    Button5 = new QPushButton(tr8(text::kAppendFile), SettingsGroup);
    Button2 = new QPushButton(tr8(text::kWrite), SettingsGroup);
    Button6 = new QPushButton(tr8(text::kReadNdc), SettingsGroup);
    Button7 = new QPushButton(tr8(text::kReadNdt), SettingsGroup);
    Button9 = new QPushButton(tr8(text::kClear), SettingsGroup);
    // The buttons in the order of the installer's work: read, save, load, write; then the imports.
    int row = 1;
    // Rows 1 to 6 get the read-to-write buttons. After the loop, row is 7.
    for (QWidget* w : std::initializer_list<QWidget*>{Button1, CheckBox1, Button3, Button4, Button5, Button2})
        settings->addWidget(w, row++, 1);
    // Row 7 is a 16-pixel gap. Button6, Button7 and Button9 then take rows 8 to 10, and row 11
    // takes the spare height.
    settings->setRowMinimumHeight(row++, 16);
    for (QWidget* w : std::initializer_list<QWidget*>{Button6, Button7, Button9})
        settings->addWidget(w, row++, 1);
    settings->setRowStretch(row, 1);
    settings->setColumnStretch(0, 1);
    page->addWidget(SettingsGroup, 0, 1, 2, 1);

    Panel->ProgressBar1->setMaximum(kInitialProgressMaximum);
    page->addWidget(Panel->StatusGroup, 2, 0, 1, 2);
    page->setColumnStretch(1, 1);
    page->setRowStretch(1, 1);

    // Locking and releasing (the connection boxes and Button8 are the panel's own).
    const std::pair<QWidget*, bool> controls[] = {{Button1, true},  {Button2, false},  {Button3, true},
                                                  {Button4, false}, {Button5, false},  {Button6, true},
                                                  {Button7, true},  {Button9, true},   {Button10, true},
                                                  {Button11, true}, {CheckBox1, true}, {Memo2, true}};
    for (const auto& [control, mark] : controls)
        Panel->AddControl(control, mark);
    // Runs once every control is registered, so the panel sets all of them in one pass.
    Panel->EnableControls();
}

void TfmWindows_Nodarix_Set::Button1Click() {
    Panel->StartChain([this](const TLinkTarget& target) {
        // Stored so that editionRead can later bind the window to the controller this read was
        // started on.
        readTarget = target;
        ReadChain->Start(target, CheckBox1->isChecked());
        return true;
    });
}

void TfmWindows_Nodarix_Set::Button2Click() {
    // A write needs an idle panel and a chosen link target.
    if (Panel->Busy() || !Panel->LinkTarget())
        return;
    const int edition = Panel->EditionIndex();
    // What the preview shows is what is written: edits are read into the images first, and a
    // preview the reader rejects sends nothing.
    if (edition != kEditionNone && Memo2->toPlainText() != heldText) {
        const QString preview = Memo2->toPlainText();
        // The preview's lines as a saved file holds them: CR LF after each.
        const QString text =
            QString(preview).replace(QLatin1Char('\n'), QLatin1String("\r\n")) + QLatin1String("\r\n");
        // The false argument means the reread replaces the images rather than appending to them.
        const TTextRead read = TextToImages(*Images, edition, text, false);
        Panel->ShowStatus(read.Status);
        if (!read.Ok) {
            selectLine(read.FailedLine);
            return;
        }
        // The accepted text becomes the held one, so writing again without further edits skips the
        // reread.
        Images->Settings = text;
        heldText = preview;
    }
    // The controller the window read or recognised here, when it is still bound to it.
    std::optional<TNodarixVersion> bound;
    if (Panel->BoundController())
        bound = Panel->BoundController()->Version;
    Panel->StartChain([this, edition, bound](const TLinkTarget& target) {
        // Unlike the other chains' lambdas, this one passes on the write chain's own Start result.
        return WriteChain->Start(target, edition, bound);
    });
}

void TfmWindows_Nodarix_Set::Button3Click() {
    // An empty preview saves nothing and opens no dialog.
    if (Memo2->document()->isEmpty())
        return;
    const QString path = ChooseFile(SaveDialog1);
    if (path.isEmpty())
        return;
    // The text carries the controller's passwords (text16_0 to text16_3): the owner's alone.
    QString error;
    // The editor's lines are handed over split on LF. SaveConfigTextFile decides how they are
    // written out.
    if (!SaveConfigTextFile(path, Memo2->toPlainText().split(QLatin1Char('\n')), error,
                            TFileAccess::OwnerOnly))
        Panel->ShowStatus(tr8(text::kFileNotSaved).arg(error));
}

void TfmWindows_Nodarix_Set::Button4Click() {
    readTextFile(false);
}

void TfmWindows_Nodarix_Set::Button5Click() {
    readTextFile(true);
}

// Shared by Button4 (replace) and Button5 (append). Only the append flag differs.
void TfmWindows_Nodarix_Set::readTextFile(bool append) {
    if (Panel->Busy())
        return;
    const QString path = ChooseFile(OpenDialog1);
    if (path.isEmpty())
        return;
    const TConfigTextLoad load = LoadConfigTextFile(path);
    if (!load.Text) {
        Panel->ShowStatus(tr8(text::kFileNotRead).arg(load.Error));
        return;
    }
    // The loaded text is shown before it is parsed, so a failing or warned line can be marked in
    // it.
    showText(*load.Text);
    const int edition = Panel->EditionIndex();
    const TTextRead read = TextToImages(*Images, edition, *load.Text, append);
    // Any warning is joined to the status with one space.
    Panel->ShowStatus(read.Warning.isEmpty() ? read.Status : read.Status + QLatin1Char(' ') + read.Warning);
    // On success the line named by the warning is marked; on failure, the rejected line is marked.
    selectLine(read.Ok ? read.WarningLine : read.FailedLine);
    if (!read.Ok)
        return;
    // The loaded text becomes the images' text. For an append it is replaced just below.
    Images->Settings = *load.Text;
    // After an append the preview shows the whole configuration now held, not the appended part.
    if (append) {
        // The text is rebuilt from the merged images, using the panel's version text, its PCB
        // letter and the checkbox choice.
        Images->Settings = ImagesToText(*Images, edition, VersionText(Panel->NodarixVersion),
                                        QChar::fromLatin1(Panel->NodarixVersion.PCB), CheckBox1->isChecked());
        showText(Images->Settings);
    }
    heldText = Memo2->toPlainText();
}

void TfmWindows_Nodarix_Set::Button6Click() {
    // The importer writes into the images field named here and returns an error text, which is
    // empty on success.
    importRawFile(OpenDialog3,
                  [this](const QString& path) { return ImportNdcFile(path, Images->NodarixQPAConfig); });
}

void TfmWindows_Nodarix_Set::Button7Click() {
    importRawFile(OpenDialog2,
                  [this](const QString& path) { return ImportNdtFile(path, Images->NodarixQPAText); });
}

void TfmWindows_Nodarix_Set::importRawFile(const TFileDialogSpec& dialog,
                                           const std::function<QString(const QString&)>& import) {
    if (Panel->Busy())
        return;
    const QString path = ChooseFile(dialog);
    if (path.isEmpty())
        return;
    // On error the images' text and the preview are left as they were.
    if (const QString error = import(path); !error.isEmpty()) {
        Panel->ShowStatus(error);
        return;
    }
    // The imported image is not read back: a following write sends it as it came from the file.
    Images->Settings =
        ImportedQPAText(Images->NodarixQPAConfig, CheckBox1->isChecked(), Images->NodarixQPAText);
    showText(Images->Settings);
    heldText = Memo2->toPlainText();
    Panel->ShowStatus(QString()); // an earlier import's error does not stand under the new preview
}

void TfmWindows_Nodarix_Set::Button9Click() {
    // A running chain may still be using the images, so nothing is cleared while the panel is
    // busy.
    if (Panel->Busy())
        return;
    Memo2->clear();
    // The preview, the images and heldText are cleared together, so a later write finds no edit to
    // reread.
    Images->Clear();
    heldText.clear();
}

void TfmWindows_Nodarix_Set::Button10Click() {
    Panel->StartChain([this](const TLinkTarget& target) {
        // The HTTP chains' Start result is not used: the lambda always reports true.
        HttpOnChain->Start(target);
        return true;
    });
}

void TfmWindows_Nodarix_Set::Button11Click() {
    Panel->StartChain([this](const TLinkTarget& target) {
        HttpOffChain->Start(target);
        return true;
    });
}

// Each handler only polls its step; the step decides whether its chain moves on.
void TfmWindows_Nodarix_Set::Timer1Timer() {
    ReadChain->VersionStep->Poll();
}
void TfmWindows_Nodarix_Set::Timer2Timer() {
    ReadChain->SettingsStep->Poll();
}
void TfmWindows_Nodarix_Set::Timer3Timer() {
    ReadChain->CompanionStep->Poll();
}
void TfmWindows_Nodarix_Set::Timer4Timer() {
    WriteChain->SettingsStep->Poll();
}
void TfmWindows_Nodarix_Set::Timer5Timer() {
    WriteChain->CompanionStep->Poll();
}
void TfmWindows_Nodarix_Set::Timer6Timer() {
    Panel->ListRefreshTick();
}
void TfmWindows_Nodarix_Set::Timer7Timer() {
    Panel->Recognition->VersionStep->Poll();
}
void TfmWindows_Nodarix_Set::Timer8Timer() {
    HttpOnChain->SwitchStep->Poll();
}
void TfmWindows_Nodarix_Set::Timer9Timer() {
    HttpOffChain->SwitchStep->Poll();
}

void TfmWindows_Nodarix_Set::showText(const QString& text) {
    QString shown = text;
    // For example, "a\r\nb\r\n" becomes "a\nb": CR LF becomes LF and one final LF is dropped.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (shown.endsWith(QLatin1Char('\n')))
        shown.chop(1);
    Memo2->setPlainText(shown);
}

void TfmWindows_Nodarix_Set::selectLine(int line) {
    Memo2->MarkRejectedLine(line);
}

// The window opens with an empty preview and cleared images.
void TfmWindows_Nodarix_Set::FormShow() {
    Button9Click();
}

// Called from both closeEvent and the destructor, so the panel's FormClose runs on each path.
void TfmWindows_Nodarix_Set::FormClose() {
    Panel->FormClose();
}

void TfmWindows_Nodarix_Set::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The shown flag makes FormShow run on the first show only. Later shows keep the preview and
    // the images as they are.
    if (!shown) {
        shown = true;
        FormShow();
    }
}

void TfmWindows_Nodarix_Set::closeEvent(QCloseEvent* event) {
    FormClose();
    QWidget::closeEvent(event);
}
