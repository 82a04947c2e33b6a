// The settings window against the simulator: the read, write, HTTP and recognition chains with
// their status texts and progress, text files, clearing, and a read written back unchanged.
#include "config/ConfigError.h"
#include "config/ConfigText.h"
#include "config/RawImport.h"
#include "tests/config/PopulatedConfig.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestFiles.h"
#include "tests/windows/SettingsWindowFixture.h"
#include "tests/windows/WindowChecks.h"
#include "windows/NodarixSet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Copies size bytes starting at data into a QByteArray, so raw records can be compared with plain
// QByteArray equality and printed by the test framework when they differ.
QByteArray bytesOf(const void* data, std::size_t size) {
    return QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(size));
}
// Takes the whole object representation, padding included, so two records compare equal here only
// when every byte matches, not just every field.
template <class Record> QByteArray bytesOf(const Record& r) {
    return bytesOf(&r, sizeof r);
}

// Images of a fully populated configuration of an edition, as a controller would hold them.
struct PopulatedImages {
    std::unique_ptr<TSettingsImages> images = std::make_unique<TSettingsImages>();
    // Turns the populated test text for the edition into images with TextToImages, passing false
    // as its last argument. A failed conversion is only a non-fatal expectation showing the
    // reader's status, so the test goes on with whatever images were produced.
    explicit PopulatedImages(bool qpb) {
        const TTextRead read = TextToImages(*images, qpb ? kEditionQPB : kEditionQPA,
                                            testcfg::populatedText({.qpb = qpb}), false);
        EXPECT_TRUE(read.Ok) << read.Status.toStdString();
    }
    // The settings image of the edition as raw bytes: the QPB config record for qpb, else the QPA
    // config record, ready for seeding the simulator or comparing with a window's images.
    QByteArray settings(bool qpb) const {
        return qpb ? bytesOf(images->NodarixQPBConfig) : bytesOf(images->NodarixQPAConfig);
    }
    // The second image of the edition: QPB's vars record or QPA's text record. The tests call it
    // the companion, matching the seed kinds qpb-vars and qpa-texts.
    QByteArray companion(bool qpb) const {
        return qpb ? bytesOf(images->NodarixQPBVars) : bytesOf(images->NodarixQPAText);
    }
};

// One row of an edition-parameterised suite; name becomes the test name's suffix through
// kEditionName.
struct EditionCase {
    const char* name;
    bool qpb;
    // The board letter passed to the simulator's --pcb in the round-trip test; "D" unless a case
    // gives another.
    const char* pcb = "D";
    // A lossy case expects a warning status and recorded losses instead of "Konfiguracja OK.", yet
    // the same byte-identical write-back.
    bool lossy = false; // the text cannot carry everything for this board
};

// Both suites take an EditionCase but are separate fixtures, so each can have its own
// instantiation with its own set of cases.
class SettingsWindowRead : public SettingsWindow, public ::testing::WithParamInterface<EditionCase> {};
class SettingsWindowRoundTrip : public SettingsWindow, public ::testing::WithParamInterface<EditionCase> {};

// Every position is 0, a step's end value, or base + Progres x factor of its step (Progres 0 to 100).
bool isProgressOfTheTable(const QList<int>& positions, bool qpb) {
    // The companion step spans maximum minus settingsEnd: 40960 − 8192 = 32768 for QPA, 82176 −
    // 65536 = 16640 for QPB.
    const int settingsEnd = qpb ? 65536 : 8192, maximum = qpb ? 82176 : 40960;
    // Each factor is its step's span divided by 100 and truncated: 8192/100 = 81.92 → 81,
    // 32768/100 = 327.68 → 327, 65536/100 = 655.36 → 655, 16640/100 = 166.4 → 166. Progres 100
    // therefore lands a little short of the step's end, which is why the end values are accepted
    // on their own.
    const int settingsFactor = qpb ? 655 : 81, companionFactor = qpb ? 166 : 327;
    for (int p : positions) {
        // Settings positions are multiples of the factor up to 100 of them, 0 included: for QPA
        // 8100 = 81 × 100 passes, while 8181 = 81 × 101 is refused by the bound.
        const bool settingsStep = p % settingsFactor == 0 && p / settingsFactor <= 100;
        // Companion positions count from settingsEnd: for QPA 8192 + 327 × 50 = 24542 passes, 8192
        // + 327 × 100 = 40892 is the highest, and 40960 passes only as the maximum.
        const bool companionStep = p >= settingsEnd && (p - settingsEnd) % companionFactor == 0 &&
                                   (p - settingsEnd) / companionFactor <= 100;
        // One position outside the four allowed forms fails the whole list; an empty list passes.
        if (!(settingsStep || companionStep || p == settingsEnd || p == maximum))
            return false;
    }
    return true;
}

// The two plain cases, board "D" and not lossy, shared by the read suite.
const auto kEditions = ::testing::Values(EditionCase{"Qpa", false}, EditionCase{"Qpb", true});
// Names each instantiated test after its parameter's name field; used with every parameter type
// here that has one.
const auto kEditionName = [](const auto& info) { return std::string(info.param.name); };

} // namespace

// Checks the window as SetUp leaves it: captions, which buttons start enabled, the preview, the
// bar, the timers and the static dialog specs.
TEST_F(SettingsWindow, StartsWithItsControlsAndTheClearedConfiguration) {
    SaveScreenshot(*window, QStringLiteral("settings-fresh.png"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Ustawienia nodarix-a"));
    EXPECT_EQ(window->SettingsGroup->title(), QStringLiteral("Ustawienia nodarix-a"));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()); // not resizable
    const std::pair<QPushButton*, const char*> buttons[] = {
        {window->Button1, "Odczytaj konfigurację ze Nodarix-a"},
        {window->Button2, "Zapisz konfigurację do Nodarix-a"},
        {window->Button3, "Zapisz konfigurację do pliku"},
        {window->Button4, "Odczytaj konfigurację z pliku"},
        {window->Button5, "Dołącz konfigurację z pliku"},
        {window->Button6, "Odczytaj ustawienia z pliku NDC"},
        {window->Button7, "Odczytaj teksty z pliku NDT"},
        {window->Button9, "Wyczyść ustawienia"},
        {window->Button10, "Włącz serwer HTTP"},
        {window->Button11, "Wyłącz serwer HTTP"},
        {window->Panel->Button8, "Rozpoznaj Nodarix-a"}};
    for (const auto& [button, caption] : buttons) {
        EXPECT_EQ(button->text(), QString::fromUtf8(caption));
        // Only the write, read-from-file and append buttons start disabled; a recognition's marks
        // enable them, as RecognitionEnablesFileAndWriteButtonsForGood shows.
        const bool startsEnabled =
            button != window->Button2 && button != window->Button4 && button != window->Button5;
        EXPECT_EQ(button->isEnabled(), startsEnabled) << caption;
    }
    EXPECT_EQ(window->CheckBox1->text(), QStringLiteral("Uwzględnij tylko skonfigurowane zasoby"));
    EXPECT_TRUE(window->CheckBox1->isChecked());
    EXPECT_TRUE(window->Memo2->toPlainText().isEmpty());
    EXPECT_EQ(window->Memo2->font().family(), QStringLiteral("Courier New"));
    EXPECT_FALSE(window->Memo2->isReadOnly());
    // 40960 is the QPA maximum that isProgressOfTheTable uses, so the bar starts sized for the QPA
    // table.
    EXPECT_EQ(bar()->maximum(), 40960);
    EXPECT_FALSE(window->Panel->ComboBox1->isEnabled());
    // Every step timer is idle with a 100 ms interval; Timer6 alone runs from the start.
    for (QTimer* t : {window->Timer1, window->Timer2, window->Timer3, window->Timer4, window->Timer5,
                      window->Timer7, window->Timer8, window->Timer9}) {
        EXPECT_FALSE(t->isActive());
        EXPECT_EQ(t->interval(), 100);
    }
    EXPECT_TRUE(window->Timer6->isActive());

    // The dialog specs are static members, checked without any click; the ChooseFile hook later
    // receives one of these per dialog opened.
    EXPECT_EQ(TfmWindows_Nodarix_Set::SaveDialog1.Filter, QStringLiteral("Ustawienia tekstowe (*.ndrx)"));
    EXPECT_TRUE(TfmWindows_Nodarix_Set::SaveDialog1.Save);
    EXPECT_EQ(TfmWindows_Nodarix_Set::OpenDialog1.DefaultExtension, QStringLiteral("ndrx"));
    EXPECT_EQ(TfmWindows_Nodarix_Set::OpenDialog2.Filter, QStringLiteral("Teksty nodarix-a (*.ndt)"));
    EXPECT_EQ(TfmWindows_Nodarix_Set::OpenDialog3.Filter, QStringLiteral("Ustawienia nodarix-a (*.ndc)"));
}

TEST_F(SettingsWindow, FirstShowAndClearLeaveOnlyTheCircuitParametersSet) {
    // A window built here rather than the fixture's, so its images can be filled with 0x5A before
    // its first show and the test sees what showing does to them.
    TfmWindows_Nodarix_Set fresh;
    std::memset(&fresh.Images->NodarixQPAConfig, 0x5A, sizeof fresh.Images->NodarixQPAConfig);
    std::memset(&fresh.Images->NodarixQPBVars, 0x5A, sizeof fresh.Images->NodarixQPBVars);
    fresh.Images->Settings = QStringLiteral("kept");
    fresh.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh));
    // The expected QPA record: every byte zero except D_CirParam, whose every byte is 1.
    TSettingsImages cleared;
    std::memset(&cleared.NodarixQPAConfig, 0, sizeof cleared.NodarixQPAConfig);
    std::memset(cleared.NodarixQPAConfig.D_CirParam, 1, sizeof cleared.NodarixQPAConfig.D_CirParam);
    EXPECT_EQ(bytesOf(fresh.Images->NodarixQPAConfig), bytesOf(cleared.NodarixQPAConfig));
    EXPECT_EQ(bytesOf(fresh.Images->NodarixQPBVars), QByteArray(sizeof(TNodarixQPBVars), '\0'));
    // Showing resets the binary images but leaves the Settings text as it was.
    EXPECT_EQ(fresh.Images->Settings, QStringLiteral("kept"));

    fresh.Memo2->setPlainText(QStringLiteral("something"));
    std::memset(&fresh.Images->NodarixQPBConfig, 0x33, sizeof fresh.Images->NodarixQPBConfig);
    // Button9 clears: the preview empties and the QPB config, filled with 0x33 above, is
    // rewritten.
    QTest::mouseClick(fresh.Button9, Qt::LeftButton);
    EXPECT_TRUE(fresh.Memo2->toPlainText().isEmpty());
    const QByteArray qpb = bytesOf(fresh.Images->NodarixQPBConfig);
    // Together these three checks require exactly 256 bytes of 1 at D_CirParam's offset and 65536
    // − 256 zero bytes, so every other byte of the QPB record is zero.
    EXPECT_EQ(qpb.count('\x01'), 256);
    EXPECT_EQ(qpb.mid(offsetof(TNodarixQPBConfig, D_CirParam), 256), QByteArray(256, '\x01'));
    EXPECT_EQ(qpb.count('\0'), 65536 - 256);
}

TEST_P(SettingsWindowRead, ReadsTheWholeConfigurationWithEveryStatusAndProgress) {
    const bool qpb = GetParam().qpb;
    // The simulator reports this version text, which must then appear as the third status and in
    // the controller label.
    SimProcess sim({"--edition", qpb ? "QPB" : "QPA", "--version-text", "V4.1.7"});
    ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
    pointAt(sim);
    run(window->Button1);

    const QString companionRead = qpb ? QStringLiteral("Odczyt zmiennych nodarix-a ...")
                                      : QStringLiteral("Odczyt tekstów nodarix-a ...");
    const QString companionDone =
        qpb ? QStringLiteral("Zmienne odczytane.") : QStringLiteral("Teksty odczytane.");
    // The whole sequence in order: version query, version OK, the version text, settings read and
    // done, companion read and done, final OK; the companion wording depends on the edition.
    EXPECT_EQ(statuses, (QStringList{"Odczyt numeru wersji Nodarix-a ...", "Wersja OK.", "V4.1.7",
                                     "Odczyt konfiguracji nodarix-a ...", "Konfiguracja odczytana.",
                                     companionRead, companionDone, "Konfiguracja OK."}));
    EXPECT_EQ(status(), QStringLiteral("Konfiguracja OK."));
    const int maximum = qpb ? 82176 : 40960, settingsEnd = qpb ? 65536 : 8192;
    EXPECT_EQ(bar()->maximum(), maximum);
    EXPECT_EQ(bar()->value(), maximum);
    // The boundary itself must be reported when the settings step ends; the table check alone
    // would also pass without it.
    EXPECT_TRUE(positions.contains(settingsEnd));
    EXPECT_TRUE(isProgressOfTheTable(positions, qpb));
    // The preview uses LF and has no final line end, so one LF is appended to it and the held CR
    // LF text is converted before comparing.
    EXPECT_EQ(window->Memo2->toPlainText() + QStringLiteral("\n"),
              QString(window->Images->Settings).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // Reading needs no recognition and enables nothing that recognition would; the edition box shows
    // the edition read, and the window names the controller it read.
    EXPECT_FALSE(window->Button2->isEnabled());
    EXPECT_EQ(window->Panel->EditionIndex(), qpb ? kEditionQPB : kEditionQPA);
    EXPECT_TRUE(window->Panel->ControllerLabel->text().contains(QStringLiteral("V4.1.7")));
}

INSTANTIATE_TEST_SUITE_P(Editions, SettingsWindowRead, kEditions, kEditionName);

TEST_F(SettingsWindow, ReadFailingAtTheTextsKeepsTheSettingsImageAndThePreview) {
    // Only the settings image is seeded, since the read is made to fail at the texts step.
    PopulatedImages seed(false);
    const QString settingsFile = dir.filePath(QStringLiteral("settings.bin"));
    ASSERT_TRUE(writeBytes(settingsFile, seed.settings(false)));
    // The version, the read start and 32 settings blocks succeed; the texts step gets a wrong code.
    SimProcess sim({"--edition", "QPA", "--seed", "qpa-settings=" + settingsFile, "--fault", "wrong-code",
                    "--fault", "fault-after=34"});
    ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
    // Text put in the preview before the read, which must still be there after the failure.
    window->Memo2->setPlainText(QStringLiteral("earlier text"));
    pointAt(sim);
    run(window->Button1);
    EXPECT_EQ(status(), QStringLiteral("Błąd: błąd komunikacji ze nodarix-em."));
    EXPECT_EQ(statuses.mid(statuses.size() - 2),
              (QStringList{"Odczyt tekstów nodarix-a ...", "Błąd: błąd komunikacji ze nodarix-em."}));
    // The settings read before the failure stay in the window's images byte for byte.
    EXPECT_EQ(bytesOf(window->Images->NodarixQPAConfig), seed.settings(false));
    EXPECT_EQ(window->Memo2->toPlainText(), QStringLiteral("earlier text"));
    EXPECT_FALSE(window->Timer3->isActive());
    SaveScreenshot(*window, QStringLiteral("settings-failure.png"));
}

namespace {

// A read that stops at the version step: the simulator arguments that cause it and the single
// final status expected.
struct EarlyEnd {
    const char* name;
    QStringList simArguments;
    const char* status;
};

class SettingsWindowReadEnd : public SettingsWindow, public ::testing::WithParamInterface<EarlyEnd> {};

} // namespace

TEST_P(SettingsWindowReadEnd, EndsTheReadAtTheVersionWithItsText) {
    SimProcess sim(GetParam().simArguments);
    ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
    pointAt(sim);
    run(window->Button1);
    EXPECT_EQ(status(), QString::fromUtf8(GetParam().status));
    // Neither Timer1 nor Timer2 is left running, so nothing of the read goes on after the early
    // end.
    EXPECT_FALSE(window->Timer1->isActive());
    EXPECT_FALSE(window->Timer2->isActive());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsWindowReadEnd,
    ::testing::Values(
        EarlyEnd{"Silent", {"--fault", "silent"}, "Błąd: nodarix nie odpowiada."},
        EarlyEnd{"NeitherEdition", {"--realization", "XYZ1"}, "Błąd: nierozpoznana wersja nodarix-a."}),
    kEditionName);

// Read, recognise, write: the controller's images come back exactly as they were.
TEST_P(SettingsWindowRoundTrip, ReadThenWriteLeavesTheControllerImagesByteIdentical) {
    const bool qpb = GetParam().qpb;
    PopulatedImages seed(qpb);
    const QString settingsFile = dir.filePath(QStringLiteral("settings.bin"));
    const QString companionFile = dir.filePath(QStringLiteral("companion.bin"));
    const QString state = dir.filePath(QStringLiteral("state"));
    ASSERT_TRUE(writeBytes(settingsFile, seed.settings(qpb)));
    ASSERT_TRUE(writeBytes(companionFile, seed.companion(qpb)));
    const QString settingsKind = qpb ? QStringLiteral("qpb-settings") : QStringLiteral("qpa-settings");
    const QString companionKind = qpb ? QStringLiteral("qpb-vars") : QStringLiteral("qpa-texts");
    {
        // Both images are seeded from the populated configuration; the state file keeps what the
        // window writes.
        SimProcess sim({"--edition", qpb ? "QPB" : "QPA", "--pcb", GetParam().pcb, "--state", state, "--seed",
                        settingsKind + "=" + settingsFile, "--seed", companionKind + "=" + companionFile});
        ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
        pointAt(sim);
        run(window->Button1);
        // For a lossy board the read ends in a warning naming the logic instead of OK, and the
        // read chain records its losses; the write below still works from the images as read.
        if (GetParam().lossy) {
            EXPECT_TRUE(
                status().startsWith(QStringLiteral("Uwaga: tekst nie oddaje całej konfiguracji (Logika")))
                << status().toStdString();
            EXPECT_FALSE(window->ReadChain->Losses().isEmpty());
        } else {
            ASSERT_EQ(status(), QStringLiteral("Konfiguracja OK."));
        }
        // The write needs an edition, so a recognition runs first; without one the write button
        // refuses, as WriteWithoutEditionSaysSoAndStartsNothing shows.
        run(window->Panel->Button8);
        ASSERT_EQ(window->Panel->EditionIndex(), qpb ? kEditionQPB : kEditionQPA);
        run(window->Button2);
        const QString companionWrite = qpb ? QStringLiteral("Zapis zmiennych Nodarix-a ...")
                                           : QStringLiteral("Zapis tekstów Nodarix-a ...");
        const QString companionDone =
            qpb ? QStringLiteral("Zmienne zapisane.") : QStringLiteral("Teksty zapisane.");
        EXPECT_EQ(statuses, (QStringList{"Zapis konfiguracji Nodarix-a.", "Konfiguracja zapisana.",
                                         companionWrite, companionDone}));
        EXPECT_EQ(bar()->value(), qpb ? 82176 : 40960);
        EXPECT_EQ(bar()->maximum(), qpb ? 82176 : 40960);
        EXPECT_TRUE(isProgressOfTheTable(positions, qpb));
        // The simulator must stop with 0 before a separate run reads its state file.
        ASSERT_EQ(sim.stop(), 0);
    }
    const QString settingsOut = dir.filePath(QStringLiteral("settings.out"));
    const QString companionOut = dir.filePath(QStringLiteral("companion.out"));
    // A separate simulator run exports both images from the state file into files, which must
    // equal the seed bytes.
    const auto exported = SimProcess::run({"--state", state, "--export", settingsKind + "=" + settingsOut,
                                           "--export", companionKind + "=" + companionOut});
    ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    EXPECT_EQ(readFile(settingsOut), seed.settings(qpb));
    EXPECT_EQ(readFile(companionOut), seed.companion(qpb));
}

// With a board letter the logic numbering does not know, the text leaves the logic out; the window
// then keeps the images as read, says so, and the write still returns them unchanged.
INSTANTIATE_TEST_SUITE_P(Editions, SettingsWindowRoundTrip,
                         ::testing::Values(EditionCase{"Qpa", false}, EditionCase{"Qpb", true},
                                           EditionCase{"QpaUnknownBoard", false, "A", true}),
                         kEditionName);

// Simulator arguments that make one exchange of the write go wrong.
struct WriteFault {
    const char* name;
    QStringList simArguments;
};

class SettingsWindowWriteFault : public SettingsWindow, public ::testing::WithParamInterface<WriteFault> {};

TEST_P(SettingsWindowWriteFault, EveryWriteFailureShowsTheWriteErrorText) {
    SimProcess sim(GetParam().simArguments);
    ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
    pointAt(sim);
    run(window->Panel->Button8); // the first exchange is answered correctly
    ASSERT_EQ(window->Panel->EditionIndex(), kEditionQPA);
    // Recognition is answered; the faults are placed at the write's later exchanges.
    run(window->Button2);
    EXPECT_EQ(status(), QStringLiteral("Błąd zapisu Nodarix-a."));
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_EQ(statuses.first(), QStringLiteral("Zapis konfiguracji Nodarix-a."));
    EXPECT_EQ(statuses.last(), QStringLiteral("Błąd zapisu Nodarix-a."));
    // After any of the failures Timer4 is idle and the write button is usable again.
    EXPECT_FALSE(window->Timer4->isActive());
    EXPECT_TRUE(window->Button2->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SettingsWindowWriteFault,
    // Recognition is exchange 0, the write's own version query 1, the settings write's start 2.
    ::testing::Values(WriteFault{"VersionQuery", {"--fault", "wrong-code", "--fault", "fault-after=1"}},
                      WriteFault{"WrongCode", {"--fault", "wrong-code", "--fault", "fault-after=2"}},
                      WriteFault{"Silent", {"--fault", "silent", "--fault", "fault-after=2"}},
                      // Closed without a reply at every request from the settings write's start on
                      // (whether a connection closed after its reply is noticed before the next request
                      // is a race).
                      WriteFault{"Closed", {"--fault", "close-after=0", "--fault", "fault-after=2"}}),
    kEditionName);

TEST_F(SettingsWindow, WriteWithoutEditionSaysSoAndStartsNothing) {
    // Marks set by an earlier recognition stay when a later one fails; the edition box is then empty.
    window->Panel->SetMark(window->Button2);
    // SetMark with EnableControls enables Button2 without any recognition, so the edition box is
    // still empty.
    window->Panel->EnableControls();
    QTest::mouseClick(window->Button2, Qt::LeftButton);
    EXPECT_EQ(status(), QStringLiteral("Błąd: nie rozpoznano typu Nodarix-a."));
    EXPECT_FALSE(window->Timer4->isActive());
    EXPECT_TRUE(window->Button1->isEnabled());
    // No communication task is created, so nothing is sent to a controller.
    EXPECT_EQ(window->Panel->CommTask, nullptr);
}

TEST_F(SettingsWindow, RecognitionEnablesFileAndWriteButtonsForGood) {
    {
        SimProcess sim({"--edition", "QPB"});
        ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
        pointAt(sim);
        run(window->Panel->Button8);
        // A successful recognition shows the version and realization as the status and fills the
        // edition box.
        EXPECT_EQ(status(), QStringLiteral("V4.1.3 QPB1"));
        EXPECT_EQ(window->Panel->ComboBox1->currentText(), QStringLiteral("QPB"));
    }
    for (QPushButton* b : {window->Button2, window->Button4, window->Button5})
        EXPECT_TRUE(b->isEnabled());
    // A simulator with an unknown realization: the failed recognition empties the edition box
    // (index -1) but leaves the marks, so the three buttons stay enabled.
    SimProcess other({"--realization", "ABC"});
    ASSERT_TRUE(other.started()) << other.failure().toStdString();
    pointAt(other);
    run(window->Panel->Button8);
    EXPECT_EQ(status(), QStringLiteral("Błąd: nierozpoznana wersja nodarix-a."));
    EXPECT_EQ(window->Panel->ComboBox1->currentIndex(), -1);
    for (QPushButton* b : {window->Button2, window->Button4, window->Button5})
        EXPECT_TRUE(b->isEnabled());
}

TEST_F(SettingsWindow, HttpServerOnAndOff) {
    // A default simulator answers both HTTP commands; each run's statuses are checked alone
    // because press clears them first.
    SimProcess sim;
    ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
    pointAt(sim);
    run(window->Button10);
    EXPECT_EQ(statuses, (QStringList{"Włączanie serwera HTTP w Nodarix-ie ...", "Serwer HTTP włączony."}));
    EXPECT_FALSE(window->Timer8->isActive());
    run(window->Button11);
    EXPECT_EQ(statuses, (QStringList{"Wyłączanie serwera HTTP w Nodarix-ie ...", "Serwer HTTP wyłączony."}));
    EXPECT_FALSE(window->Timer9->isActive());

    // A simulator that never answers makes the switching-on fail with the no-answer text.
    SimProcess silent({"--fault", "silent"});
    ASSERT_TRUE(silent.started()) << silent.failure().toStdString();
    pointAt(silent);
    run(window->Button10);
    EXPECT_EQ(status(), QStringLiteral("Błąd: nodarix nie odpowiada."));
}

TEST_F(SettingsWindow, ReadingATextFileNeedsAnEditionAndFillsTheImages) {
    const QString text = testcfg::populatedText({.qpb = true});
    chosenFile = dir.filePath(QStringLiteral("lf.ndrx"));
    // The file is written with LF line ends to check that the read turns them into CR LF.
    ASSERT_TRUE(
        writeBytes(chosenFile, QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toUtf8()));
    window->Panel->SetMark(window->Button4);
    window->Panel->EnableControls();

    // No edition is chosen yet: the read refuses, yet the preview shows the loaded file and
    // exactly one dialog was opened, with OpenDialog1's filter.
    QTest::mouseClick(window->Button4, Qt::LeftButton);
    EXPECT_EQ(status(), QStringLiteral("Błąd: nie rozpoznano typu Nodarix-a."));
    EXPECT_FALSE(window->Memo2->toPlainText().isEmpty()); // the preview keeps the loaded file
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].Filter, TfmWindows_Nodarix_Set::OpenDialog1.Filter);

    chooseEdition(kEditionQPB);
    QTest::mouseClick(window->Button4, Qt::LeftButton);
    EXPECT_EQ(status(), QStringLiteral("Konfiguracja Ok."));
    EXPECT_EQ(window->Images->Settings, text); // LF line ends made CR LF
    // The images read from the file must equal those TextToImages gives for the same text,
    // settings and vars alike.
    PopulatedImages expected(true);
    EXPECT_EQ(bytesOf(window->Images->NodarixQPBConfig), expected.settings(true));
    EXPECT_EQ(bytesOf(window->Images->NodarixQPBVars), expected.companion(true));

    // An empty chosenFile makes the hook return an empty path, as a cancelled dialog would; the
    // status set just before must then stay.
    chosenFile.clear(); // a cancelled dialog changes nothing
    window->Panel->ShowStatus(QStringLiteral("unchanged"));
    QTest::mouseClick(window->Button4, Qt::LeftButton);
    EXPECT_EQ(status(), QStringLiteral("unchanged"));
}

TEST_F(SettingsWindow, RejectedTextShowsTheReaderMessageAndMarksTheFailingLine) {
    chosenFile = dir.filePath(QStringLiteral("bad.ndrx"));
    ASSERT_TRUE(writeBytes(chosenFile, "#settings\r\nNoSuchSetting=1\r\n"));
    chooseEdition(kEditionQPA);
    window->Panel->SetMark(window->Button4);
    window->Panel->EnableControls();
    QTest::mouseClick(window->Button4, Qt::LeftButton);
    EXPECT_TRUE(status().startsWith(QStringLiteral("Błąd konfiguracji: "))) << status().toStdString();
    EXPECT_EQ(window->Memo2->RejectedLine(), 2);
}

TEST_F(SettingsWindow, AppendingKeepsTheHeldSettingsSection) {
    const QString text = testcfg::populatedText({.qpb = false});
    chooseEdition(kEditionQPA);
    window->Panel->SetMark(window->Button5);
    window->Panel->EnableControls();
    // Changed in memory only, so any overwrite by the append would show in the comparison.
    window->Images->NodarixQPAConfig.D_CirParam[0] = 7; // anything the file's settings would not restore
    const QByteArray held = bytesOf(window->Images->NodarixQPAConfig);

    // A file with a settings section only: appending it changes nothing held.
    const qsizetype end = text.indexOf(QStringLiteral("\r\n#logic"));
    // The file holds the text up to, not including, the CR LF before #logic, then one CR LF.
    chosenFile = dir.filePath(QStringLiteral("settings.ndrx"));
    ASSERT_TRUE(writeBytes(chosenFile, (text.left(end) + QStringLiteral("\r\n")).toUtf8()));
    QTest::mouseClick(window->Button5, Qt::LeftButton);
    EXPECT_EQ(status(), QStringLiteral("Konfiguracja Ok."));
    EXPECT_EQ(bytesOf(window->Images->NodarixQPAConfig), held);
    // The preview shows the whole configuration now held, not the appended part.
    QString whole = ImagesToText(*window->Images, kEditionQPA, VersionText(window->Panel->NodarixVersion),
                                 QChar::fromLatin1(window->Panel->NodarixVersion.PCB), true);
    // The expected preview uses LF and drops the final character, as the preview holds no trailing
    // line end.
    whole.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).chop(1);
    EXPECT_EQ(window->Memo2->toPlainText(), whole);
}

TEST_F(SettingsWindow, SavingWritesThePreviewWithCrLfAndAnEmptyPreviewOpensNoDialog) {
    chosenFile = dir.filePath(QStringLiteral("saved.ndrx"));
    // With an empty preview Button3 neither asks for a file nor writes one.
    QTest::mouseClick(window->Button3, Qt::LeftButton);
    EXPECT_TRUE(dialogs.empty());
    EXPECT_FALSE(QFile::exists(chosenFile));

    window->Memo2->setPlainText(QStringLiteral("#settings\nNazwa=Łódź"));
    QTest::mouseClick(window->Button3, Qt::LeftButton);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(dialogs[0].Save);
    EXPECT_EQ(dialogs[0].DefaultExtension, QStringLiteral("ndrx"));
    // Each LF of the preview is written as CR LF, a final CR LF is added, and the text is stored
    // as UTF-8.
    EXPECT_EQ(readFile(chosenFile), QStringLiteral("#settings\r\nNazwa=Łódź\r\n").toUtf8());
}

namespace {

// One NDC file size and whether the window must accept it.
struct NdcSize {
    const char* name;
    qsizetype size;
    bool accepted;
};

class SettingsWindowNdc : public SettingsWindow, public ::testing::WithParamInterface<NdcSize> {};

} // namespace

TEST_P(SettingsWindowNdc, OnlyAFileOfExactly8192BytesIsImported) {
    PopulatedImages seed(false);
    QByteArray bytes = seed.settings(false);
    // The QPA settings image is cut or padded with 0x01 bytes to the case's size: 8191 drops its
    // last byte, 8193 adds one.
    bytes.resize(GetParam().size, '\x01');
    chosenFile = dir.filePath(QStringLiteral("old.ndc"));
    ASSERT_TRUE(writeBytes(chosenFile, bytes));
    const QByteArray before = bytesOf(window->Images->NodarixQPAConfig);
    window->Panel->ShowStatus(QStringLiteral("before"));
    QTest::mouseClick(window->Button6, Qt::LeftButton);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].Filter, TfmWindows_Nodarix_Set::OpenDialog3.Filter);
    EXPECT_EQ(dialogs[0].DefaultExtension, QStringLiteral("ndc"));
    if (GetParam().accepted) {
        // An accepted file clears the status, takes the bytes into the QPA record unchanged and
        // shows them as text in the preview.
        EXPECT_EQ(status(), QString()) << "an earlier error does not stand under the new preview";
        EXPECT_EQ(bytesOf(window->Images->NodarixQPAConfig), bytes);
        EXPECT_TRUE(window->Memo2->toPlainText().contains(QStringLiteral("V4.0.1")));
    } else {
        // A refused size changes neither the images nor the empty preview.
        EXPECT_EQ(status(), QStringLiteral("Błąd: niewłaściwy rozmiar pliku."));
        EXPECT_EQ(bytesOf(window->Images->NodarixQPAConfig), before);
        EXPECT_TRUE(window->Memo2->toPlainText().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SettingsWindowNdc,
                         ::testing::Values(NdcSize{"OneShort", 8191, false}, NdcSize{"Exact", 8192, true},
                                           NdcSize{"OneOver", 8193, false}),
                         kEditionName);

TEST_F(SettingsWindow, NdtAfterNdcShowsBothAndAMissingFileIsNamed) {
    PopulatedImages seed(false);
    const QString ndc = dir.filePath(QStringLiteral("old.ndc"));
    const QString ndt = dir.filePath(QStringLiteral("old.ndt"));
    ASSERT_TRUE(writeBytes(ndc, seed.settings(false)));
    ASSERT_TRUE(writeBytes(ndt, seed.companion(false)));
    chosenFile = ndc;
    // NDC first, then NDT: the held text must be what ImportedQPAText builds from both records.
    QTest::mouseClick(window->Button6, Qt::LeftButton);
    chosenFile = ndt;
    QTest::mouseClick(window->Button7, Qt::LeftButton);
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[1].Filter, TfmWindows_Nodarix_Set::OpenDialog2.Filter);
    EXPECT_EQ(bytesOf(window->Images->NodarixQPAText), seed.companion(false));
    EXPECT_EQ(window->Images->Settings,
              ImportedQPAText(window->Images->NodarixQPAConfig, true, window->Images->NodarixQPAText));
    EXPECT_EQ(window->Memo2->toPlainText() + QStringLiteral("\n"),
              QString(window->Images->Settings).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));

    // A missing NDT is named in the status and leaves the texts record from the earlier import as
    // it was.
    chosenFile = dir.filePath(QStringLiteral("missing.ndt"));
    QTest::mouseClick(window->Button7, Qt::LeftButton);
    EXPECT_TRUE(status().contains(QStringLiteral("missing.ndt"))) << status().toStdString();
    EXPECT_EQ(bytesOf(window->Images->NodarixQPAText), seed.companion(false));
}

// A look at the window after a QPB read: NODARIX_SCREENSHOT_DIR=DIR saves it as DIR/settings.png.
TEST_F(SettingsWindow, NothingIsClippedAfterAQpbRead) {
    SimProcess sim({"--edition", "QPB"});
    ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
    pointAt(sim);
    window->CheckBox1->setChecked(false); // the whole text, so that the preview is full
    run(window->Button1);
    ASSERT_EQ(status(), QStringLiteral("Konfiguracja OK."));
    // The picture shows the usual address; it is only shown, nothing is sent to it.
    window->Panel->ComboEdit1->setEditText(QStringLiteral("192.168.0.177"));
    window->Panel->Edit2->setText(QStringLiteral("7080"));
    SaveScreenshot(*window, QStringLiteral("settings.png"));
    // More than 20 controls must have been looked at, so the check cannot pass on an almost empty
    // window.
    EXPECT_GT(ExpectNothingClippedOrOverlapping(*window), 20u);
}

// Closing stops the step timers and releases the pool while a task is still waiting for its answer.
TEST_F(SettingsWindow, ClosingWhileAReadRunsReleasesThePool) {
    // A silent simulator keeps the read waiting for its answer, and 5000 ms time-outs keep it
    // waiting past the checks below.
    SimProcess sim({"--fault", "silent"});
    ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
    pointAt(sim);
    window->Panel->SetPoolTimeouts(5000, 5000);
    QTest::mouseClick(window->Button1, Qt::LeftButton);
    ASSERT_TRUE(window->Timer1->isActive());
    ASSERT_NE(window->Panel->CommTask, nullptr);
    // Closing alone must stop Timer1 and drop CommTask; the window is destroyed only afterwards,
    // while the simulator still runs.
    window->close();
    EXPECT_FALSE(window->Timer1->isActive());
    EXPECT_EQ(window->Panel->CommTask, nullptr);
    window.reset();
}
