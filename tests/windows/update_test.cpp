// The update window against the simulator: the check, the QPA path with and without the
// conversion, the QPB path, and a controller failing at each step, with the backup from which the
// configuration comes back byte for byte.
#include "config/ConfigBackup.h"
#include "flash/FlashImage.h"
#include "tests/support/CliProcess.h"
#include "tests/windows/UpdateWindowFixture.h"
#include "tests/windows/WindowChecks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// Checks the window as built, before any check or update: its titles and captions, which controls
// start enabled, the starting progress maximum and the timers' settings. The maximum 614400 is the
// sum of the QPA stages traced in the QPA path test below, so a fresh bar already expects that
// path.
TEST_F(UpdateWindow, StartsWithItsControlsAndLooksRight) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Aktualizacja NodaRix-a do wersji V4.1.3d"));
    EXPECT_EQ(window->UpdateGroup->title(), QStringLiteral("Aktualizacja oprogramowania NodaRix-a"));
    EXPECT_EQ(window->Button1->text(), QStringLiteral("Połącz i sprawdź NodaRix-a"));
    EXPECT_EQ(window->Button2->text(), QStringLiteral("Aktualizuj Nodarix-a"));
    EXPECT_EQ(window->CheckBox1->text(), QStringLiteral("Przeprowadź konwersję ustawień konfiguracyjnych"));
    EXPECT_TRUE(window->Button1->isEnabled());
    EXPECT_FALSE(window->Button2->isEnabled());
    // The conversion box starts ticked and enabled. The check test below shows that only a QPB
    // result unticks and locks it.
    EXPECT_TRUE(window->CheckBox1->isChecked() && window->CheckBox1->isEnabled());
    // The language box stays disabled and empty (-1) until a check selects an entry for it.
    EXPECT_FALSE(window->Panel->ComboBox2->isEnabled());
    EXPECT_EQ(window->Panel->ComboBox2->currentIndex(), -1);
    EXPECT_EQ(bar()->maximum(), 614400);
    // A second window is built on the fixture's directory, so its timers are seen exactly as
    // constructed, untouched by anything the fixture did to its own window.
    TfmWindows_Update fresh(dir.path());
    EXPECT_EQ(fresh.Timer7->interval(), 10000);
    EXPECT_EQ(fresh.Timer11->interval(), 15000);
    // Timer7 (10 s), Timer11 (15 s) and Timer4 are single-shot. The intervals of the others are
    // checked in the loop below.
    EXPECT_TRUE(fresh.Timer7->isSingleShot() && fresh.Timer11->isSingleShot() &&
                fresh.Timer4->isSingleShot());
    for (const QTimer* t :
         {fresh.Timer1, fresh.Timer2, fresh.Timer3, fresh.Timer4, fresh.Timer5, fresh.Timer6, fresh.Timer7,
          fresh.Timer8, fresh.Timer9, fresh.Timer10, fresh.Timer11, fresh.Timer12}) {
        EXPECT_FALSE(t->isActive());
        // Timer7 and Timer11 are left out here because their longer intervals were checked above.
        // Every other timer runs at 100 ms.
        if (t != fresh.Timer7 && t != fresh.Timer11) {
            EXPECT_EQ(t->interval(), 100);
        }
    }
    // Timer13 is the only timer already running in a fresh window, at the same 100 ms.
    EXPECT_TRUE(fresh.Timer13->isActive());
    EXPECT_EQ(fresh.Timer13->interval(), 100);
    window->Panel->ComboEdit1->setEditText(QStringLiteral("192.168.0.177")); // shown only; nothing is sent
    SaveScreenshot(*window, QStringLiteral("update.png"));
    EXPECT_GT(ExpectNothingClippedOrOverlapping(*window), 10u);
}

// Pairs one simulator setup for the check with what the window must conclude from it. args sets
// the firmware version, the jumper, the edition, the realization and the language.
struct CheckCase {
    const char* name;
    QStringList args;
    const char* text;
    // Compared with UpdatePath(). The instances give it as a plain number, and Button2 must be
    // enabled exactly when it differs from kPathNone.
    int path;
    int language; // the language box's entry afterwards, -1 none
};

// gtest prints a parameter through this overload, so a failing case shows its name instead of a
// dump of the struct's bytes.
void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class UpdateCheck : public UpdateWindow, public ::testing::WithParamInterface<CheckCase> {};

// The conversion box follows the path: it is ticked and enabled on every path but QPB, where it is
// unticked and locked. Button1 must be usable again whatever the outcome.
TEST_P(UpdateCheck, VersionJumperAndEditionDecideThePath) {
    const CheckCase& c = GetParam();
    const auto sim = startSim(c.args, false);
    check();
    EXPECT_EQ(status(), QString::fromUtf8(c.text));
    EXPECT_EQ(window->UpdatePath(), c.path);
    EXPECT_EQ(window->Button2->isEnabled(), c.path != kPathNone);
    EXPECT_EQ(window->Panel->ComboBox2->currentIndex(), c.language);
    EXPECT_EQ(window->CheckBox1->isChecked(), c.path != kPathQPB);
    EXPECT_EQ(window->CheckBox1->isEnabled(), c.path != kPathQPB);
    EXPECT_TRUE(window->Button1->isEnabled()) << "the check releases the controls at its end";
}

// A V4.1.1 QPA with the jumper goes to path 1, and a V4.0.1 QPB in English goes to path 2 with
// language entry 1. V4.0.0 is refused as too old, and a missing jumper is refused as well; both
// leave the language box empty. An unknown realization gives no path, yet its IT language still
// selects entry 2. The lambda names each case by its name field.
INSTANTIATE_TEST_SUITE_P(Update, UpdateCheck,
                         ::testing::Values(CheckCase{"qpa_v411",
                                                     {"--version-text", "V4.1.1", "--jumper"},
                                                     "NodaRix \"QPA\" jest gotowy do aktualizacji.",
                                                     1,
                                                     0},
                                           CheckCase{"qpb_english",
                                                     {"--edition", "QPB", "--version-text", "V4.0.1",
                                                      "--jumper", "--language", "EN"},
                                                     "NodaRix \"QPB\" jest gotowy do aktualizacji.",
                                                     2,
                                                     1},
                                           CheckCase{"old_version",
                                                     {"--version-text", "V4.0.0", "--jumper"},
                                                     "Aktualizacja możliwa tylko z wersji \"V4.0.1\".",
                                                     0,
                                                     -1},
                                           CheckCase{"no_jumper",
                                                     {"--version-text", "V4.1.3"},
                                                     "Brak zwory odblokowującej programowanie nodarix-a.",
                                                     0,
                                                     -1},
                                           CheckCase{"neither_edition",
                                                     {"--realization", "XYZ", "--jumper", "--language", "IT"},
                                                     "Nie można zweryfikować wykonania nodarix-a.",
                                                     0,
                                                     2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs a check, then an update on a V4.0.1 QPA with the conversion ticked, and compares every
// status line in order.
TEST_F(UpdateWindow, QpaPathCarriesTheConvertedConfigurationAcrossTheUpdate) {
    const auto sim = startSim({"--version-text", "V4.0.1", "--jumper"}, true);
    check();
    ASSERT_TRUE(window->Button2->isEnabled());
    update();
    const QStringList expected = {"Odczyt konfiguracji nodarix-a ...",
                                  "Konfiguracja odczytana.",
                                  "Odczyt tekstów nodarix-a ...",
                                  "Teksty odczytane.",
                                  "Konwersja konfiguracji ...",
                                  "Konwersja OK.",
                                  "KOPIA",
                                  "Zerowanie konfiguracji nodarix-a ...",
                                  "Zerowanie OK.",
                                  "Aktualizowanie nodarix-a ...",
                                  "Aktualizowanie OK.",
                                  "Restart nodarix-a ...",
                                  "Konwersja OK.",
                                  "Przywracanie konfiguracji nodarix-a ...",
                                  "Konfiguracja OK.",
                                  "Przywracanie tekstów nodarix-a ...",
                                  "Teksty OK.",
                                  "Sprawdzanie aktualizacji nodarix-a ...",
                                  "Aktualizacja zakończona."};
    // The sizes are asserted first so that the indexed loop below stays inside statuses. On
    // failure, all the lines are printed joined by bars.
    ASSERT_EQ(statuses.size(), expected.size()) << statuses.join(QLatin1Char('|')).toStdString();
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // "KOPIA" marks the backup line. Its text ends with a folder name that differs on each
        // run, so only its prefix is compared.
        if (expected[i] == QLatin1String("KOPIA"))
            EXPECT_TRUE(statuses[i].startsWith(QStringLiteral("Kopia konfiguracji: ")))
                << statuses[i].toStdString();
        else
            EXPECT_EQ(statuses[i], expected[i]);
    }
    EXPECT_EQ(status(), QStringLiteral("Aktualizacja zakończona."));
    EXPECT_EQ(bar()->maximum(), 614400);
    EXPECT_EQ(bar()->value(), 614400);
    // Each value is the end of one stage. 8192 comes after the settings read and 40960 after the
    // 32768 text bytes. 49152 comes after zeroing 8192 bytes and 573440 after 524288 firmware
    // bytes. 581632 comes after the settings restore, and 614400 after the texts are restored.
    for (int end : {8192, 40960, 49152, 573440, 581632, 614400})
        EXPECT_TRUE(positions.contains(end)) << end;
    EXPECT_FALSE(window->Button2->isEnabled()) << "a new check is needed before the next update";
    // The language box is locked again once the update ends.
    EXPECT_FALSE(window->Panel->ComboBox2->isEnabled());

    const QDir backup(window->UpdateChain->BackupFolder);
    // section(..., 0, -2) drops the last path element. The backup folder must therefore sit
    // directly inside the fixture's temporary directory.
    EXPECT_EQ(backup.absolutePath().section(QLatin1Char('/'), 0, -2), QDir(dir.path()).absolutePath());
    // The backup holds the configuration as read from the controller, not the converted one.
    EXPECT_EQ(readFile(backup.filePath(QLatin1String(kBackupSettingsFile))), demo.settings);
    EXPECT_EQ(readFile(backup.filePath(QLatin1String(kBackupTextsFile))), demo.texts);
    // The converted images are taken from the window's chain while it still exists. They are what
    // the controller must hold after the restore.
    const QByteArray converted = DemoQpaImages::bytesOf(window->UpdateChain->NodarixQPAConfig);
    const QByteArray convertedTexts = DemoQpaImages::bytesOf(window->UpdateChain->NodarixQPAText);
    // The simulator is stopped before its stored images are exported, as in every test here.
    sim->stop();
    EXPECT_EQ(exported("qpa-settings"), converted);
    EXPECT_EQ(exported("qpa-texts"), convertedTexts);
    EXPECT_TRUE(sim->log().contains("now running firmware V4.1.3"));
}

// The controller restarts in twice the window's wait: past the wait the window keeps asking for the
// version with its status unchanged and its controls locked, and completes once the controller answers.
TEST_F(UpdateWindow, QpaPathWaitsForAControllerThatRestartsSlowly) {
    const auto sim = startSim({"--version-text", "V4.0.1", "--jumper"}, true, kRestartMs * 6);
    check();
    // The check's status lines are dropped, so the wait below sees only lines from the update.
    statuses.clear();
    // Clicking the button directly, rather than calling update(), lets the test look at the window
    // while the chain is still running.
    QTest::mouseClick(window->Button2, Qt::LeftButton);
    const auto waiting = [&] {
        // The window's wait counts as over once the restart line has appeared and the single-shot
        // Timer7 is no longer running.
        return statuses.contains(QStringLiteral("Restart nodarix-a ...")) && !window->Timer7->isActive();
    };
    ASSERT_TRUE(QTest::qWaitFor(waiting, 30000));
    EXPECT_EQ(status(), QStringLiteral("Restart nodarix-a ..."));
    EXPECT_FALSE(window->Button1->isEnabled()) << "the controls stay locked while the window waits";
    SaveScreenshot(*window, QStringLiteral("update-restart.png"));
    // Button1 coming back marks the end of the chain. The 30 s bound leaves room for the slow
    // restart.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Button1->isEnabled(); }, 30000));
    EXPECT_EQ(status(), QStringLiteral("Aktualizacja zakończona."))
        << statuses.join(QLatin1Char('|')).toStdString();
    const QByteArray converted = DemoQpaImages::bytesOf(window->UpdateChain->NodarixQPAConfig);
    sim->stop();
    EXPECT_EQ(exported("qpa-settings"), converted);
}

// A controller that stores a settings byte wrongly: the read-back finds it, the window says what
// differs and names the backup, never "Aktualizacja zakończona.".
TEST_F(UpdateWindow, QpaPathEndsWithWhatTheControllerHoldsOtherwise) {
    // The simulator stores settings byte 100 wrongly. The status reports this as one differing
    // byte out of 8192, at 0x0064, which is 100 in hex.
    const auto sim =
        startSim({"--version-text", "V4.0.1", "--jumper", "--fault", "bad-settings-byte=100"}, true);
    check();
    update();
    const QString folder = window->UpdateChain->BackupFolder;
    EXPECT_EQ(status(),
              QStringLiteral("Błąd: nodarix przechowuje inną konfigurację niż zapisana "
                             "(ustawienia: różnych bajtów 1 z 8192, pierwszy pod adresem 0x0064). ") +
                  QStringLiteral("Kopia konfiguracji: ") + folder);
    EXPECT_FALSE(statuses.contains(QStringLiteral("Aktualizacja zakończona.")));
    // Posted layout events are delivered first, so the label's height reflects the longer two-part
    // status before it is measured.
    QCoreApplication::sendPostedEvents(); // the layout makes room for the status lines
    const QLabel* line = window->Panel->SInfo;
    // heightForWidth gives the height the wrapped text needs at the label's current width. A
    // smaller height would hide lines of the message.
    EXPECT_GE(line->height(), line->heightForWidth(line->width())) << "the whole status text is shown";
    SaveScreenshot(*window, QStringLiteral("update-mismatch.png"));
    ExpectNothingClippedOrOverlapping(*window);
}

// A V4.1.2 update with the box unticked still reads the configuration and makes the backup. It
// then zeroes the controller and writes nothing back.
TEST_F(UpdateWindow, QpaPathWithoutConversionBacksUpBeforeLeavingAnEmptyConfiguration) {
    const auto sim = startSim({"--version-text", "V4.1.2", "--jumper"}, true);
    check();
    window->CheckBox1->setChecked(false);
    update();
    EXPECT_EQ(status(), QStringLiteral("Aktualizacja zakończona."));
    EXPECT_EQ(statuses.mid(0, 4), QStringList({"Odczyt konfiguracji nodarix-a ...", "Konfiguracja odczytana.",
                                               "Odczyt tekstów nodarix-a ...", "Teksty odczytane."}))
        << "the configuration is read even without the conversion";
    EXPECT_FALSE(statuses.contains(QStringLiteral("Konwersja konfiguracji ...")));
    // Without the conversion, the backup line comes directly after the four read lines, and the
    // zeroing follows it.
    EXPECT_TRUE(statuses[4].startsWith(QStringLiteral("Kopia konfiguracji: ")));
    EXPECT_EQ(statuses[5], QStringLiteral("Zerowanie konfiguracji nodarix-a ..."));
    // The bar still ends at its full 614400, even though no converted configuration is restored.
    EXPECT_EQ(bar()->value(), 614400);
    const QDir backup(window->UpdateChain->BackupFolder);
    // The folder must be set, so that the file paths below point into a real backup.
    ASSERT_FALSE(window->UpdateChain->BackupFolder.isEmpty());
    EXPECT_EQ(readFile(backup.filePath(QLatin1String(kBackupSettingsFile))), demo.settings);
    EXPECT_EQ(readFile(backup.filePath(QLatin1String(kBackupTextsFile))), demo.texts);
    EXPECT_FALSE(backup.exists(QLatin1String(kBackupConvertedFile))) << "nothing was converted";
    sim->stop();
    // The zeroing leaves 8192 zero settings bytes and 32768 zero text bytes, and nothing replaces
    // them.
    EXPECT_EQ(exported("qpa-settings"), QByteArray(8192, '\0'));
    EXPECT_EQ(exported("qpa-texts"), QByteArray(32768, '\0'));
}

// The QPB path has no read, backup or conversion step. After the restart the statuses go straight
// to restoring the resources.
TEST_F(UpdateWindow, QpbPathWritesFirmwareThenResourcesOverANewConnection) {
    const auto sim =
        startSim({"--edition", "QPB", "--version-text", "V4.1.0", "--jumper", "--language", "IT"}, false);
    check();
    EXPECT_FALSE(window->CheckBox1->isEnabled());
    update();
    EXPECT_EQ(statuses, QStringList({"Aktualizowanie nodarix-a ...", "Aktualizowanie OK.",
                                     "Restart nodarix-a ...", "Przywracanie zasobów nodarix-a ...",
                                     "Sprawdzanie aktualizacji nodarix-a ...", "Aktualizacja zakończona."}));
    // The maximum 1048576 is twice 524288. The position 524288 marks the point where the firmware
    // part ends and the resources follow.
    EXPECT_EQ(bar()->maximum(), 1048576);
    EXPECT_EQ(bar()->value(), 1048576);
    EXPECT_TRUE(positions.contains(524288));
    qint32 freeSpace = 0;
    TFlashImageBuilder builder;
    // The expected flash is built here with the same builder: F405, the IT language the simulator
    // reported, and an empty resource configuration. Build must succeed before the comparison
    // means anything.
    ASSERT_TRUE(builder.Build(QStringLiteral("F405"), QStringLiteral("IT"), false, TResCfg{}, freeSpace));
    sim->stop();
    // The simulator's exported flash must equal the first kFlashImageBytes of the builder's image.
    EXPECT_EQ(exported("flash"),
              QByteArray(reinterpret_cast<const char*>(builder.Image()), kFlashImageBytes));
    EXPECT_TRUE(sim->log().contains("boot: F405 firmware image")) << sim->log().toStdString();
    // The controller is asked to restart only once over the whole path.
    EXPECT_EQ(sim->log().count("restart requested"), 1);
}

// Names a failure, the simulator arguments that cause it, and whether a backup must exist by the
// time it happens.
struct FailureCase {
    const char* name;
    // These arguments are appended to the jumper and V4.0.1 arguments.
    QStringList args; // the simulator's edition and fault
    bool cleared;     // the failure comes after the QPA settings were cleared
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class UpdateFailure : public UpdateWindow, public ::testing::WithParamInterface<FailureCase> {};

// A block write is faulted after `after` good ones: 32 zeroed settings blocks, 2048 flash blocks,
// 32 settings blocks and 128 text blocks in this order on the QPA path.
TEST_P(UpdateFailure, EndsWithTheSpecifiedTextAndABackupFromTheZeroingOn) {
    const FailureCase& c = GetParam();
    const auto sim = startSim(QStringList{"--jumper", "--version-text", "V4.0.1"} + c.args, true);
    check();
    ASSERT_TRUE(window->Button2->isEnabled());
    update();
    EXPECT_TRUE(status().startsWith(QStringLiteral("Błąd: nodarix nie odpowiada.")))
        << status().toStdString();
    EXPECT_TRUE(window->Button1->isEnabled());
    EXPECT_FALSE(window->Button2->isEnabled());
    const QString folder = window->UpdateChain->BackupFolder;
    // A failure before the zeroing leaves the controller's configuration in place. The status is
    // then the bare failure text, with no backup named.
    if (!c.cleared) {
        EXPECT_EQ(status(), QStringLiteral("Błąd: nodarix nie odpowiada."));
        return;
    }
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(status().endsWith(folder)) << "the status line names the backup";
    sim->stop();

    // The backup's images put the configuration back byte for byte.
    const auto restored = startSim({"--jumper"}, false);
    // The command-line tool reaches the new simulator through its loopback host and port.
    const QStringList link = {"--host", restored->host(), "--port", QString::number(restored->port())};
    EXPECT_EQ(RunCli(link + QStringList{"write", "qpa-settings", QDir(folder).filePath(kBackupSettingsFile)})
                  .exitCode,
              0);
    EXPECT_EQ(
        RunCli(link + QStringList{"write", "qpa-texts", QDir(folder).filePath(kBackupTextsFile)}).exitCode,
        0);
    restored->stop();
    EXPECT_EQ(exported("qpa-settings"), demo.settings);
    EXPECT_EQ(exported("qpa-texts"), demo.texts);
}

// fault-after counts good block writes in the order given above. 40 = 32 zeroing blocks + 8 flash
// blocks, so that fault lands in the firmware. 2080 = 32 + 2048 hits the first restored settings
// block, and 2112 = 2080 + 32 hits the first text block. The two read cases use another fault code
// and end before anything is cleared.
INSTANTIATE_TEST_SUITE_P(
    Update, UpdateFailure,
    ::testing::Values(
        FailureCase{"settings_read", {"--fault", "silent,fault-code=0xA0"}, false},
        FailureCase{"texts_read", {"--fault", "silent,fault-code=0xA0,fault-after=32"}, false},
        FailureCase{"zeroing", {"--fault", "silent,fault-code=0xA1"}, true},
        FailureCase{"flash", {"--fault", "silent,fault-code=0xA1,fault-after=40"}, true},
        FailureCase{"settings_restore", {"--fault", "silent,fault-code=0xA1,fault-after=2080"}, true},
        FailureCase{"texts_restore", {"--fault", "silent,fault-code=0xA1,fault-after=2112"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// On QPB, a fault at the first write or after 2048 good writes gives only the plain failure text.
// That path makes no backup to name.
TEST_F(UpdateWindow, QpbFailuresEndWithTheSpecifiedText) {
    for (const char* after : {"0", "2048"}) {
        const auto sim = startSim({"--edition", "QPB", "--jumper", "--fault",
                                   QStringLiteral("silent,fault-code=0xA1,fault-after=%1").arg(after)},
                                  false);
        check();
        update();
        EXPECT_EQ(status(), QStringLiteral("Błąd: nodarix nie odpowiada.")) << after;
    }
}

// Describes one way the update must stop before any write reaches the controller. cause selects
// what the test changes after the check; AsSimulated leaves the refusal to the simulator's
// arguments alone.
struct NothingWrittenCase {
    const char* name;
    QStringList args;
    enum { NoLanguage, PageTooBig, AsSimulated } cause;
    const char* text; // the status text's start
};

void PrintTo(const NothingWrittenCase& c, std::ostream* os) {
    *os << c.name;
}

class UpdateRefusesBeforeWriting : public UpdateWindow,
                                   public ::testing::WithParamInterface<NothingWrittenCase> {};

TEST_P(UpdateRefusesBeforeWriting, NothingIsWrittenToTheController) {
    const NothingWrittenCase& c = GetParam();
    const auto sim = startSim(QStringList{"--jumper"} + c.args, true);
    check();
    if (c.cause == NothingWrittenCase::NoLanguage) {
        window->Panel->ComboBox2->setCurrentIndex(-1); // as after a controller language outside the list
    } else if (c.cause == NothingWrittenCase::PageTooBig) {
        // A 600000-byte page is set as the first U_Cgi entry of the resource configuration saved
        // in the fixture's directory. Gathering the resources must then fail.
        const QString page = dir.filePath(QStringLiteral("big.html"));
        ASSERT_TRUE(writeBytes(page, QByteArray(600000, 'x')));
        TResCfg resCfg;
        resCfg.U_Cgi[0] = page;
        ASSERT_TRUE(SaveResCfg(ResCfgPath(dir.path()), resCfg));
    }
    // update's argument is true for the QPA cases and false for the QPB ones, decided by the "QPB"
    // element in the case's arguments.
    update(!c.args.contains(QStringLiteral("QPB")));
    EXPECT_TRUE(status().startsWith(QString::fromUtf8(c.text))) << status().toStdString();
    sim->stop();
    // The log must not show 0xA1, the code the write faults above use, in either spelling, so no
    // write exchange took place.
    EXPECT_FALSE(sim->log().contains(" 0xA1 ") || sim->log().contains(" A1 ")) << sim->log().toStdString();
    // The controller's settings remain the demo configuration.
    EXPECT_EQ(exported("qpa-settings"), demo.settings);
}

// The language and page cases each run for both editions. The last case relies on the simulator's
// board letter alone.
INSTANTIATE_TEST_SUITE_P(
    Update, UpdateRefusesBeforeWriting,
    ::testing::Values(
        NothingWrittenCase{
            "qpa_no_language", {}, NothingWrittenCase::NoLanguage, "Błąd: nie określono języka programu."},
        NothingWrittenCase{"qpb_no_language",
                           {"--edition", "QPB"},
                           NothingWrittenCase::NoLanguage,
                           "Błąd: nie określono języka programu."},
        NothingWrittenCase{"qpa_page_too_big",
                           {},
                           NothingWrittenCase::PageTooBig,
                           "Błąd: nie można pobrać zasobów programu."},
        NothingWrittenCase{"qpb_page_too_big",
                           {"--edition", "QPB"},
                           NothingWrittenCase::PageTooBig,
                           "Błąd: nie można pobrać zasobów programu."},
        // Board letter E selects no logic numbering: the text would drop every cell of the logic.
        NothingWrittenCase{"qpa_conversion_would_lose_logic",
                           {"--pcb", "E"},
                           NothingWrittenCase::AsSimulated,
                           "Błąd: konwersja pominęłaby część konfiguracji: "}),
    [](const auto& info) { return std::string(info.param.name); });
