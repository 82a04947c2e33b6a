// nodarix-cli resources upload and update against the simulator: the same chains as the windows,
// their texts on stderr, and the exit statuses.
#include "config/ConfigBackup.h"
#include "tests/support/CliProcess.h"
#include "tests/support/DemoQpaImages.h"
#include "tests/support/SimProcess.h"
#include "tests/support/SimState.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

namespace {

// Builds the connection options put before each command: host and port of the running simulator
// and a timeout of 700 ms by default, the same 700 the expected resume hint spells out, so
// changing the default breaks that comparison.
QStringList linkTo(const SimProcess& sim, int timeoutMs = 700) {
    return {QStringLiteral("--host"),    sim.host(),
            QStringLiteral("--port"),    QString::number(sim.port()),
            QStringLiteral("--timeout"), QString::number(timeoutMs)};
}

// One row of the update and resources table; the test derives its stderr, backup-folder,
// resume-hint and simulator-log checks from these fields.
struct UpdateCliCase {
    const char* name;
    QStringList simArguments;
    // Placeholders are replaced by substring in every argument, so any argument containing DIR or
    // BIG is rewritten, not only ones equal to them.
    QStringList command; // DIR stands for the test's directory, BIG for a Res.txt listing a page too big
    int exitCode;
    // Matched as a substring of stderr, so it may be just the start of the line, as in the rows
    // ending with the backup label.
    QString message;                // the last status text on stderr
    bool backupNamed;               // stderr names the backup folder
    // Left true, nothing is checked after the restart; only rows giving a seventh value of false
    // make the test forbid settings and texts writes after it.
    bool writesAfterRestart = true; // the configuration is written to the restarted controller
};

// Lets gtest show a failing case by its name instead of a byte dump of the struct.
void PrintTo(const UpdateCliCase& c, std::ostream* os) {
    *os << c.name;
}

class UpdateCli : public ::testing::TestWithParam<UpdateCliCase> {};

// Each case gets a fresh simulator restarting in 200 ms and logging its exchanges, a 600000-byte
// page listed in a Res.txt, then the command's exit status, backup naming, message, resume hint
// and logged writes are checked.
TEST_P(UpdateCli, RunsTheWindowsChainsWithTheirExitStatus) {
    const UpdateCliCase& c = GetParam();
    // The case's own simulator arguments follow the common ones.
    SimProcess sim(QStringList{"--restart-ms", "200", "--log"} + c.simArguments);
    ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
    QTemporaryDir dir;
    QFile big(dir.filePath(QStringLiteral("big.html")));
    // The page is built for every case but reaches the controller only through commands that name
    // BIG.
    ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.write(QByteArray(600000, 'x')) == 600000);
    big.close();
    QFile list(dir.filePath(QStringLiteral("Res.txt")));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // Res.txt holds one CRLF-ended entry, u1= followed by the page's path in local 8-bit encoding.
    list.write("u1=" + big.fileName().toLocal8Bit() + "\r\n");
    list.close();
    QStringList command = c.command;
    command.replaceInStrings(QStringLiteral("DIR"), dir.path());
    command.replaceInStrings(QStringLiteral("BIG"), list.fileName());

    const CliRun r = RunCli(linkTo(sim) + command);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
    // The backup counts as named only if stderr has the label followed by the test directory in
    // native separators; a folder elsewhere reads as not named.
    const bool named =
        r.err.contains(QStringLiteral("Kopia konfiguracji: ") + QDir::toNativeSeparators(dir.path()));
    EXPECT_EQ(named, c.backupNamed) << r.err.toStdString();
    if (named) {
        // The backup folder says whose it is and what it held, every file it holds included.
        const QStringList folders = QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        ASSERT_EQ(folders.size(), 1);
        // verify gets no link options, so it judges the folder on its own.
        const CliRun verified = RunCli({"backup", "verify", dir.filePath(folders.first())});
        EXPECT_EQ(verified.exitCode, 0) << verified.err.toStdString();
        // Every named-backup row expects this same serial, MAC and QPA V4 identity.
        EXPECT_TRUE(verified.out.contains("serial \"00012345\", MAC 02-00-00-00-00-01, QPA V4."))
            << verified.out.toStdString();
        // Every file besides the manifest itself.
        const qsizetype files = QDir(dir.filePath(folders.first())).entryList(QDir::Files).size() - 1;
        EXPECT_GE(files, 3);
        // The verify report must state the counted files in the form ", N file(s)".
        EXPECT_TRUE(verified.out.contains(QStringLiteral(", %1 file(s)").arg(files)))
            << verified.out.toStdString();
    }
    EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
    // A failure after the configuration was cleared says how to finish the update from the backup.
    const QString resume =
        QStringLiteral("Dokończenie aktualizacji: nodarix-cli --host 127.0.0.1 --port %1 --timeout 700 "
                       "update --resume %2")
            .arg(sim.port())
            .arg(QDir(dir.path()).absolutePath());
    // The hint, with host, port, 700 ms timeout and absolute backup path, is expected exactly when
    // a backup was named and the command failed; a successful run, or a failure before any backup,
    // must not print it.
    EXPECT_EQ(r.err.contains(resume), c.backupNamed && c.exitCode != 0) << r.err.toStdString();
    // The log is read only after the simulator is stopped.
    sim.stop();
    // Exit statuses 6, 7 and 9 are taken as failures before any write, so the log may hold no 0xA1
    // exchange at all.
    if (c.exitCode == 7 || c.exitCode == 9 || c.exitCode == 6) {
        EXPECT_FALSE(sim.log().contains(" 0xA1 ")) << "nothing is written to the controller";
    }
    // Keeps the log from the simulator's "restart requested" entry on.
    const QByteArray afterRestart = sim.log().mid(sim.log().indexOf("restart requested"));
    if (!c.writesAfterRestart) {
        // With writesAfterRestart false, neither 0xA1 nor 0xA7 exchanges may follow the restart.
        EXPECT_FALSE(afterRestart.contains(" 0xA1 ") || afterRestart.contains(" 0xA7 "))
            << afterRestart.toStdString();
    }
}

// Rows cover success (0), rejected options (2), no answer (3), an unrecognised edition (4), a page
// too big (7), wrong firmware or stored settings after the update (8) and refused preconditions
// (9); each case is named by its name field.
INSTANTIATE_TEST_SUITE_P(
    Cli, UpdateCli,
    ::testing::Values(
        UpdateCliCase{"resources_qpa",
                      {"--edition", "QPA"},
                      {"resources", "upload", "--backup-dir", "DIR"},
                      0,
                      "Zasoby załadowane OK.",
                      true},
        UpdateCliCase{"resources_qpb_italian",
                      {"--edition", "QPB"},
                      {"resources", "upload", "--lang", "it"},
                      0,
                      "Zasoby załadowane OK.",
                      false},
        UpdateCliCase{"resources_too_big",
                      {"--edition", "QPB"},
                      {"resources", "upload", "--res", "BIG"},
                      7,
                      "Błąd: nie można pobrać zasobów programu.",
                      false},
        UpdateCliCase{"resources_neither_edition",
                      {"--realization", "ABC"},
                      {"resources", "upload"},
                      4,
                      "Błąd: nierozpoznana wersja nodarix-a.",
                      false},
        UpdateCliCase{"update_qpa",
                      {"--jumper", "--version-text", "V4.0.1"},
                      {"update", "--restart-wait", "600", "--backup-dir", "DIR"},
                      0,
                      "Aktualizacja zakończona.",
                      true},
        UpdateCliCase{"update_qpa_no_convert",
                      {"--jumper"},
                      {"update", "--no-convert", "--restart-wait", "600", "--backup-dir", "DIR"},
                      0,
                      "Aktualizacja zakończona.",
                      true},
        UpdateCliCase{"update_qpb",
                      {"--jumper", "--edition", "QPB"},
                      {"update", "--restart-wait", "600"},
                      0,
                      "Aktualizacja zakończona.",
                      false},
        UpdateCliCase{"update_no_jumper",
                      {},
                      {"update"},
                      9,
                      "Brak zwory odblokowującej programowanie nodarix-a.",
                      false},
        UpdateCliCase{"update_old_version",
                      {"--jumper", "--version-text", "V3.9.0"},
                      {"update"},
                      9,
                      "Aktualizacja możliwa tylko z wersji \"V4.0.1\".",
                      false},
        UpdateCliCase{"update_image_too_big",
                      {"--jumper"},
                      {"update", "--res", "BIG", "--backup-dir", "DIR"},
                      7,
                      "Błąd: nie można pobrać zasobów programu.",
                      false},
        UpdateCliCase{"update_silent_after_zeroing",
                      {"--jumper", "--fault", "silent,fault-code=0xA1,fault-after=100"},
                      {"update", "--restart-wait", "600", "--backup-dir", "DIR"},
                      3,
                      "Błąd: nodarix nie odpowiada.",
                      true},
        UpdateCliCase{"update_bad_option", {"--jumper"}, {"update", "--lang", "DE"}, 2, "--lang", false},
        // The controller takes longer to restart than the wait: the update asks until it answers.
        UpdateCliCase{"update_slow_restart",
                      {"--jumper", "--version-text", "V4.0.1", "--restart-ms", "1500"},
                      {"update", "--restart-wait", "200", "--backup-dir", "DIR"},
                      0,
                      "Aktualizacja zakończona.",
                      true},
        UpdateCliCase{"update_qpb_slow_restart",
                      {"--jumper", "--edition", "QPB", "--restart-ms", "1500"},
                      {"update", "--restart-wait", "200"},
                      0,
                      "Aktualizacja zakończona.",
                      false},
        UpdateCliCase{"update_never_back",
                      {"--jumper", "--version-text", "V4.0.1", "--restart-ms", "600000"},
                      {"update", "--restart-wait", "200", "--restart-timeout", "1500", "--backup-dir", "DIR"},
                      3,
                      "Błąd: nodarix nie odpowiada. Kopia konfiguracji: ",
                      true,
                      false},
        UpdateCliCase{"update_ignores_firmware",
                      {"--jumper", "--version-text", "V4.0.1", "--fault", "ignore-firmware"},
                      {"update", "--restart-wait", "200", "--backup-dir", "DIR"},
                      8,
                      "Błąd: nodarix pracuje z oprogramowaniem V4.0.1 zamiast V4.1.3. Kopia konfiguracji: ",
                      true,
                      false},
        UpdateCliCase{
            "update_qpb_ignores_firmware",
            {"--jumper", "--edition", "QPB", "--version-text", "V4.1.0", "--fault", "ignore-firmware"},
            {"update", "--restart-wait", "200"},
            8,
            "Błąd: nodarix pracuje z oprogramowaniem V4.1.0 zamiast V4.1.3.",
            false,
            false},
        UpdateCliCase{"update_stores_a_settings_byte_wrongly",
                      {"--jumper", "--version-text", "V4.0.1", "--fault", "bad-settings-byte=100"},
                      {"update", "--restart-wait", "200", "--backup-dir", "DIR"},
                      8,
                      "Błąd: nodarix przechowuje inną konfigurację niż zapisana (ustawienia: różnych bajtów "
                      "1 z 8192, pierwszy pod adresem 0x0064). Kopia konfiguracji: ",
                      true},
        UpdateCliCase{"update_resume_with_rehearse",
                      {"--jumper"},
                      {"update", "--resume", "DIR", "--rehearse"},
                      2,
                      "--resume does not go with --rehearse",
                      false},
        UpdateCliCase{"update_from_without_rehearse",
                      {"--jumper"},
                      {"update", "--from", "DIR"},
                      2,
                      "--from goes with --rehearse",
                      false},
        UpdateCliCase{"update_bad_restart_timeout",
                      {"--jumper"},
                      {"update", "--restart-timeout", "soon"},
                      2,
                      "--restart-timeout",
                      false}),
    [](const auto& info) { return std::string(info.param.name); });

// A QPA controller seeded with the demonstration configuration: whatever the command, its
// configuration is backed up (as read) before anything overwrites it.
struct BackupCase {
    // Used by PrintTo and as the gtest case name.
    const char* name;
    // The test appends --backup-dir and the backups folder, so they are parsed as the command's
    // option.
    QStringList command;    // the backup directory follows
    // UTF-8 text whose position in stderr must come after the backup label.
    const char* beforeText; // the status text the backup must come before
    // When false, the exported images must be all zero: 8192 settings bytes and 32768 text bytes.
    bool keeps;             // the controller keeps its configuration; else it ends cleared
};

// Prints the case by name in gtest output.
void PrintTo(const BackupCase& c, std::ostream* os) {
    *os << c.name;
}

class BackupFirst : public ::testing::TestWithParam<BackupCase> {};

// Seeds a QPA simulator with the demo settings and texts through files, runs the command, then
// checks that the backup label precedes the step's text, that the backup holds the seeded images
// byte for byte, and, from the state file, what the controller kept.
TEST_P(BackupFirst, BacksUpBeforeAnythingIsOverwritten) {
    const BackupCase& c = GetParam();
    QTemporaryDir dir;
    // Supplies the settings and texts images the simulator is seeded with and the backup is
    // compared against.
    DemoQpaImages demo;
    ASSERT_TRUE(writeBytes(dir.filePath(QStringLiteral("s.bin")), demo.settings));
    ASSERT_TRUE(writeBytes(dir.filePath(QStringLiteral("t.bin")), demo.texts));
    // The simulator keeps its memory in this file, so the images can be exported after it stops.
    const QString state = dir.filePath(QStringLiteral("sim.state"));
    SimProcess sim({"--jumper", "--version-text", "V4.0.1", "--restart-ms", "200", "--state", state, "--seed",
                    "qpa-settings=" + dir.filePath(QStringLiteral("s.bin")), "--seed",
                    "qpa-texts=" + dir.filePath(QStringLiteral("t.bin"))});
    ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
    const QString backups = dir.filePath(QStringLiteral("backups"));
    const CliRun r = RunCli(linkTo(sim) + c.command + QStringList{"--backup-dir", backups});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Both cases must succeed and must print the backup label.
    const qsizetype backupAt = r.err.indexOf(QStringLiteral("Kopia konfiguracji: "));
    ASSERT_GE(backupAt, 0) << r.err.toStdString();
    // A missing beforeText gives indexOf -1, so this comparison fails instead of passing.
    EXPECT_LT(backupAt, r.err.indexOf(QString::fromUtf8(c.beforeText))) << r.err.toStdString();

    // A fresh backups folder must receive exactly one backup folder.
    const QStringList folders = QDir(backups).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1);
    const QDir backup(QDir(backups).filePath(folders.first()));
    // Equality with the seeded images shows the backup was read before anything overwrote the
    // controller.
    EXPECT_TRUE(readFile(backup.filePath(QLatin1String(kBackupSettingsFile))) == demo.settings);
    EXPECT_TRUE(readFile(backup.filePath(QLatin1String(kBackupTextsFile))) == demo.texts);
    // Neither command converts, so no converted image may be stored.
    EXPECT_FALSE(backup.exists(QLatin1String(kBackupConvertedFile))) << "nothing was converted";

    // Stopped before the state file is exported.
    sim.stop();
    const auto exported = [&](const char* kind) { return ExportedImage(state, QLatin1String(kind)); };
    // The update clears the configuration to zeros; resources upload leaves the seeded images in
    // place.
    EXPECT_TRUE(exported("qpa-settings") == (c.keeps ? demo.settings : QByteArray(8192, '\0')));
    EXPECT_TRUE(exported("qpa-texts") == (c.keeps ? demo.texts : QByteArray(32768, '\0')));
}

// The update is expected to back up before the zeroing step, the resources upload before its
// loading step.
INSTANTIATE_TEST_SUITE_P(Cli, BackupFirst,
                         ::testing::Values(BackupCase{"update_no_convert",
                                                      {"update", "--no-convert", "--restart-wait", "600"},
                                                      "Zerowanie konfiguracji nodarix-a ...",
                                                      false},
                                           BackupCase{"resources_upload",
                                                      {"resources", "upload"},
                                                      "Ładowanie zasobów nodarix-a ...",
                                                      true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
