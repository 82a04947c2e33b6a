// An interrupted QPA update finished with "update --resume" from its backup, and the update rehearsed
// with "update --rehearse" against the simulator and from a backup or a text without one.
#include "cli/update/UpdateRehearsal.h"
#include "config/ConfigBackup.h"
#include "tests/support/CliProcess.h"
#include "tests/support/DemoQpaImages.h"
#include "tests/support/SimProcess.h"
#include "tests/support/SimState.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace {

QStringList linkTo(const SimProcess& sim) {
    return {"--host", sim.host(), "--port", QString::number(sim.port()), "--timeout", "700"};
}

// A QPA controller at V4.0.1 holding the demonstration configuration, its memory in a state file.
class UpdateCliFixture : public ::testing::Test {
protected:
    // Builds the controller simulator for a test: version V4.0.1, the state file given and, unless
    // seed is false, the demonstration settings and texts passed as --seed key=path pairs made by
    // put from s.bin and t.bin in dir. A start failure is recorded as a non-fatal failure, and the
    // pointer is still returned, so the caller's own ASSERT or later checks decide how the test
    // ends.
    std::unique_ptr<SimProcess> startSim(const QString& state, const QStringList& more = {},
                                         bool seed = true) {
        // The state file keeps the simulator's memory after it stops, so a later simulator on the
        // same file, or ExportedImage, sees what the run left there.
        QStringList args{"--jumper", "--version-text", "V4.0.1",  "--restart-ms",
                         "100",      "--log",          "--state", state};
        if (seed)
            args << "--seed"
                 << "qpa-settings=" + put(dir, "s.bin", demo.settings) << "--seed"
                 << "qpa-texts=" + put(dir, "t.bin", demo.texts);
        // The caller's extra arguments come after the defaults, so a case adds --fault, --pcb,
        // --serial, --edition or --language on top of the same base controller.
        auto sim = std::make_unique<SimProcess>(args + more);
        EXPECT_TRUE(sim->started()) << sim->failure().toStdString();
        return sim;
    }
    // Callers read a state file only after its simulator has stopped or gone out of scope, so the
    // image is the one the run left.
    QByteArray exported(const QString& state, const char* kind) {
        return ExportedImage(state, QLatin1String(kind));
    }
    // Holds no host or port, so callers prepend linkTo of the simulator they mean; --backup-dir
    // names the folder that receives the backup.
    QStringList update(const QString& backups) const {
        return {"update", "--restart-wait", "200", "--backup-dir", backups};
    }

    // Seed files, state files and backup folders of a test all live here and go when the fixture
    // is destroyed.
    QTemporaryDir dir;
    DemoQpaImages demo;
};

// One interruption scenario; name doubles as the gtest case name through PrintTo and the name
// generator.
struct ResumeCase {
    const char* name;
    const char* fault;        // interrupts the update after the zeroing
    const char* versionAfter; // what the controller runs when the installer comes back
    bool firmwareAgain;       // the resume writes the firmware image again
};

// gtest prints a parameter through this overload, so a failing case is shown by its name instead
// of raw bytes.
void PrintTo(const ResumeCase& c, std::ostream* os) {
    *os << c.name;
}

class UpdateResume : public UpdateCliFixture, public ::testing::WithParamInterface<ResumeCase> {};

// The controller ends exactly as an update that was never interrupted leaves it: the whole flash
// area (firmware, web pages, converted settings and texts) byte for byte.
TEST_P(UpdateResume, FinishesTheUpdateByteForByte) {
    const ResumeCase& c = GetParam();
    const QString referenceState = dir.filePath(QStringLiteral("reference.state"));
    {
        const auto reference = startSim(referenceState);
        // The reference run backs up into its own folder, apart from the backups folder of the
        // interrupted run.
        const CliRun done = RunCli(linkTo(*reference) + update(dir.filePath(QStringLiteral("reference"))));
        ASSERT_EQ(done.exitCode, 0) << done.err.toStdString();
    }
    // The flash image of an update that ran through without a fault; the resumed controller must
    // end with these exact bytes.
    const QByteArray expected = exported(referenceState, "flash");

    const QString state = dir.filePath(QStringLiteral("controller.state"));
    auto sim = startSim(state, {"--fault", QLatin1String(c.fault)});
    const CliRun failed = RunCli(linkTo(*sim) + update(dir.filePath(QStringLiteral("backups"))));
    // The fault must end the first run with exit status 3, and stderr must carry the line with the
    // command that finishes the update.
    ASSERT_EQ(failed.exitCode, 3) << failed.err.toStdString();
    // MultilineOption lets ^ and $ match at each line of stderr; group 1 takes everything after
    // the prefix up to the end of that line.
    static const QRegularExpression resumeLine(QStringLiteral("^Dokończenie aktualizacji: nodarix-cli (.+)$"),
                                               QRegularExpression::MultilineOption);
    const QRegularExpressionMatch printed = resumeLine.match(failed.err);
    ASSERT_TRUE(printed.hasMatch()) << failed.err.toStdString();
    // The first simulator stops before a second one opens the same state file.
    sim->stop();

    // The installer comes back later to the same controller and runs the command as printed.
    sim = std::make_unique<SimProcess>(
        QStringList{"--jumper", "--version-text", QLatin1String(c.versionAfter), "--restart-ms", "100",
                    "--log", "--state", state, "--port", QString::number(sim->port())});
    ASSERT_TRUE(sim->started()) << sim->failure().toStdString();
    // The captured command is split on single spaces into arguments and run as printed, with no
    // linkTo added, so it must carry its own host, port and backup folder.
    const CliRun resumed = RunCli(printed.captured(1).split(QLatin1Char(' ')));
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
    EXPECT_TRUE(resumed.err.contains(QStringLiteral("Aktualizacja zakończona.")))
        << resumed.err.toStdString();
    // The rewrite phrase must appear exactly when the case expects the firmware to be written
    // again; in the silence case the controller already runs V4.1.3.
    EXPECT_EQ(resumed.err.contains(QStringLiteral("zapis oprogramowania od nowa")), c.firmwareAgain)
        << resumed.err.toStdString();
    sim->stop();
    // The log is read after stop; a switch to V4.1.3 shows up only where the resume wrote the
    // firmware again.
    EXPECT_EQ(sim->log().contains("now running firmware V4.1.3"), c.firmwareAgain);
    EXPECT_TRUE(exported(state, "flash") == expected);
}

// Each case is named by its name field through the lambda, so the two runs appear as UpdateResume
// cases under those names.
INSTANTIATE_TEST_SUITE_P(
    Cli, UpdateResume,
    ::testing::Values(
        // The power fails in the middle of the firmware image; the old firmware still runs.
        ResumeCase{"power_cut_in_the_firmware_image", "power-cut=1000", "V4.0.1", true},
        // The firmware is in and running; the link fails while the settings are written back.
        ResumeCase{"silence_while_the_settings_are_written_back", "silent,fault-code=0xA1,fault-after=2090",
                   "V4.1.3", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateCliFixture, ResumeRefusesTheBackupOfAnotherController) {
    const QString state = dir.filePath(QStringLiteral("controller.state"));
    // The backup folder is dir itself, so the folder pattern below finds the only backup this run
    // made.
    auto sim = startSim(state, {"--fault", "power-cut=1000"});
    const CliRun failed = RunCli(linkTo(*sim) + update(dir.path()));
    ASSERT_EQ(failed.exitCode, 3) << failed.err.toStdString();
    // The one backup folder's name begins with 00012345_, the serial the refusal message later
    // quotes for it.
    const QStringList folders = QDir(dir.path()).entryList({QStringLiteral("00012345_*")}, QDir::Dirs);
    ASSERT_EQ(folders.size(), 1);
    sim->stop();

    // A second controller on its own state file with serial 00099999, to which the first
    // controller's backup does not belong.
    sim = startSim(dir.filePath(QStringLiteral("other.state")), {"--serial", "00099999"});
    const CliRun refused =
        RunCli(linkTo(*sim) + QStringList{"update", "--resume", QDir(dir.path()).filePath(folders.first())});
    // A backup from another serial is refused with exit status 9 and a message naming both
    // serials.
    EXPECT_EQ(refused.exitCode, 9) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains(
        QStringLiteral("Błąd: kopia pochodzi z nodarix-a o numerze 00012345, a ten ma numer 00099999.")))
        << refused.err.toStdString();
    // A folder that does not exist ends with exit status 2.
    const CliRun missing = RunCli(linkTo(*sim) + QStringList{"update", "--resume", dir.filePath("nowhere")});
    EXPECT_EQ(missing.exitCode, 2) << missing.err.toStdString();
    sim->stop();
    // Both refused resumes ran against this one simulator, so its single log covers them.
    EXPECT_FALSE(sim->log().contains(" 0xA1 ")) << "nothing is written to the controller";
}

// Board letter E selects no logic numbering: the converted text carries no logic at all.
TEST_F(UpdateCliFixture, AnAcceptedLossIsPrintedAndTheBackupKeepsTheRawImages) {
    const auto sim = startSim(dir.filePath(QStringLiteral("sim.state")), {"--pcb", "E"});
    // Without --accept-loss the update stops with exit status 6.
    const CliRun refused = RunCli(linkTo(*sim) + update(dir.path()));
    EXPECT_EQ(refused.exitCode, 6) << refused.err.toStdString();
    const CliRun accepted = RunCli(linkTo(*sim) + update(dir.path()) + QStringList{"--accept-loss"});
    EXPECT_EQ(accepted.exitCode, 0) << accepted.err.toStdString();
    EXPECT_TRUE(accepted.err.contains(QStringLiteral("Konwersja pominie: Logika nie trafi do tekstu")))
        << accepted.err.toStdString();
    // Both runs used dir as the backup folder, so a single match means only the accepted run wrote
    // one.
    const QStringList folders = QDir(dir.path()).entryList({QStringLiteral("00012345_*")}, QDir::Dirs);
    ASSERT_EQ(folders.size(), 1) << "the refused update wrote no backup";
    const QDir backup(QDir(dir.path()).filePath(folders.first()));
    // The backup keeps the images exactly as read from the controller, equal to the demonstration
    // images it was seeded with.
    EXPECT_TRUE(readFile(backup.filePath(QLatin1String(kBackupSettingsFile))) == demo.settings);
    EXPECT_TRUE(readFile(backup.filePath(QLatin1String(kBackupTextsFile))) == demo.texts);
}

// One rehearsal scenario, with the command, the exit status and the text expected on each stream.
struct RehearsalCase {
    const char* name;
    bool controller; // else the command names a backup or a text
    // Extra simulator arguments for startSim, used only when controller is true.
    QStringList simArguments;
    QStringList command; // DEMO: the demonstration text; BACKUP: a backup folder recording IT
    int exitCode;
    QStringList out; // on stdout, in this order
    QString err;     // on stderr
};

void PrintTo(const RehearsalCase& c, std::ostream* os) {
    *os << c.name;
}

class UpdateRehearsal : public UpdateCliFixture, public ::testing::WithParamInterface<RehearsalCase> {};

TEST_P(UpdateRehearsal, TellsWhatTheUpdateWouldDoAndWritesNothing) {
    const RehearsalCase& c = GetParam();
    // A copy, so the placeholders can be replaced without touching the shared parameter;
    // replaceInStrings replaces the substring within every element.
    QStringList command = c.command;
    command.replaceInStrings(QStringLiteral("DEMO"),
                             QStringLiteral(NODARIX_SOURCE_DIR "/resources/demo/demo-qpa.ndrx"));
    // For a BACKUP case the folder is written here, without a simulator, from the demonstration
    // images.
    if (command.contains(QStringLiteral("BACKUP"))) {
        // memcpy copies the full size of each structure, so the demonstration settings and texts
        // must be at least that long.
        auto config = std::make_unique<TNodarixQPAConfig>();
        auto texts = std::make_unique<TNodarixQPAText>();
        std::memcpy(config.get(), demo.settings.constData(), sizeof *config);
        std::memcpy(texts.get(), demo.texts.constData(), sizeof *texts);
        // Serial, version and board D here are what the rehearsal report quotes for the backup
        // case.
        const TQPABackup backup{QStringLiteral("00012345"),
                                QStringLiteral("V4.0.1"),
                                QLatin1Char('D'),
                                config.get(),
                                texts.get(),
                                QString()};
        QString error;
        // The folder name comes from the current time; an empty name means the write failed and
        // error says why.
        const QString folder = WriteQPABackup(dir.path(), backup, QDateTime::currentDateTime(), error);
        ASSERT_FALSE(folder.isEmpty()) << error.toStdString();
        // The record adds lang IT, which the rehearsal reports as language IT.
        ASSERT_TRUE(WriteBackupRecord(folder, {{"serial", "00012345"}, {"lang", "IT"}}, error))
            << error.toStdString();
        command.replaceInStrings(QStringLiteral("BACKUP"), folder);
    }
    // Without a controller sim stays null and link stays empty, so the command runs with no host
    // options.
    std::unique_ptr<SimProcess> sim;
    QStringList link;
    if (c.controller) {
        sim = startSim(dir.filePath(QStringLiteral("sim.state")), c.simArguments);
        link = linkTo(*sim);
    }

    const CliRun r = RunCli(link + command);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
    // Each expected part must be found at or after where the previous one started: for example, if
    // the first part is found at offset 120, the search for the second begins at 120. A missing
    // part gives -1, fails the check and leaves at unchanged, so the later parts are still
    // searched.
    qsizetype at = 0;
    for (const QString& part : c.out) {
        const qsizetype found = r.out.indexOf(part, at);
        EXPECT_GE(found, at) << part.toStdString() << "\n" << r.out.toStdString();
        at = found < 0 ? at : found;
    }
    EXPECT_TRUE(r.err.contains(c.err)) << r.err.toStdString();
    // With a controller, its log after stop must contain none of the four codes.
    if (sim) {
        sim->stop();
        for (const char* write : {" 0xA1 ", " 0xA7 ", " 0xAC ", " 0xAD "})
            EXPECT_FALSE(sim->log().contains(write)) << write << " was sent";
    }
}

// The first four cases rehearse against the seeded simulator, the last three from a backup folder
// or the demonstration text; without --lang the text case ends with exit status 7.
INSTANTIATE_TEST_SUITE_P(
    Cli, UpdateRehearsal,
    ::testing::Values(
        RehearsalCase{
            "qpa_conversion_changes_nothing",
            true,
            {},
            {"update", "--rehearse"},
            0,
            {"controller 00012345 (QPA, version V4.0.1, board D) to V4.1.3d; nothing was written.",
             "1. read the configuration", "clear the settings image",
             "write the firmware and web pages image F101, language PL (524288 bytes; free space",
             "restart the controller, wait 10000 ms", "at most 60000 ms after the restart",
             "check that the controller runs V4.1.3",
             "The conversion changes nothing: the controller would hold the configuration it holds now."},
            "Próba zakończona: nic nie zostało zapisane."},
        // Board letter E selects no logic numbering: the text would drop every cell of the logic.
        RehearsalCase{"qpa_conversion_would_lose_the_logic",
                      true,
                      {"--pcb", "E"},
                      {"update", "--rehearse"},
                      6,
                      {},
                      "Błąd: konwersja pominęłaby część konfiguracji: "},
        RehearsalCase{"qpa_loss_accepted",
                      true,
                      {"--pcb", "E"},
                      {"update", "--rehearse", "--accept-loss", "--restart-timeout", "5000"},
                      0,
                      {"at most 5000 ms after the restart",
                       "The conversion leaves out (accepted with --accept-loss", "Logika nie trafi do tekstu",
                       "Apart from what it leaves out, the conversion changes nothing"},
                      "Konwersja pominie: "},
        RehearsalCase{"qpb",
                      true,
                      {"--edition", "QPB", "--language", "EN"},
                      {"update", "--rehearse", "--restart-wait", "700"},
                      0,
                      {"(QPB, version V4.0.1", "write the firmware image F405, language EN (524288 bytes)",
                       "wait 700 ms",
                       "write the web resources image F405, language EN (524288 bytes; free space",
                       "check that the controller runs V4.1.3"},
                      "Próba zakończona: nic nie zostało zapisane."},
        RehearsalCase{"from_a_backup_folder_in_its_language",
                      false,
                      {},
                      {"update", "--rehearse", "--from", "BACKUP"},
                      0,
                      {"controller 00012345 (QPA, version V4.0.1, board D)",
                       "Rehearsed without a controller, from", "language IT",
                       "The conversion changes nothing"},
                      "Próba zakończona"},
        RehearsalCase{
            "from_a_text",
            false,
            {},
            {"update", "--rehearse", "--from", "DEMO", "--lang", "en"},
            0,
            {"a controller (QPA, version V4.1.0, board C)", "language EN", "The conversion changes nothing"},
            "Próba zakończona"},
        RehearsalCase{"from_a_text_without_a_language",
                      false,
                      {},
                      {"update", "--rehearse", "--from", "DEMO"},
                      7,
                      {},
                      "Błąd: nie określono języka programu."}),
    [](const auto& info) { return std::string(info.param.name); });

// The report lists the conversion's changes as config diff does; the installer reads them there.
TEST(RehearsalReport, ListsWhatTheConversionChangesAsConfigDiffDoes) {
    // Value-initialised, so the bytes after the six copied characters stay zero.
    TNodarixVersion version{};
    std::memcpy(version.Version, "V4.0.1", 6);
    version.PCB = 'C';
    TUpdateChain chain(version, [] {});
    TUpdateOptions options;
    options.Path = kPathQPA;
    options.Language = QStringLiteral("PL");
    // The demonstration text is read as Latin-1 and used as the configuration before the
    // conversion.
    const QString before =
        QString::fromLatin1(readFile(QStringLiteral(NODARIX_SOURCE_DIR "/resources/demo/demo-qpa.ndrx")));
    // Guards the replacement below: without this line in the demo text, After would equal Before
    // and the report check would fail for another reason.
    ASSERT_TRUE(before.contains(QStringLiteral("\tip_0=192.168.0.177\r\n")));
    chain.Rehearsal.Before = before;
    // After differs from Before in ip_0 alone, so the report must list exactly that one setting.
    chain.Rehearsal.After =
        QString(before).replace(QStringLiteral("\tip_0=192.168.0.177"), QStringLiteral("\tip_0=10.0.0.7"));
    const QString report = cli::rehearsalReport({chain, options, version, QString(), 10000});
    EXPECT_TRUE(report.contains(
        QStringLiteral("What the conversion changes (as config diff lists it, before -> after):\n"
                       "  setting ip_0: \"192.168.0.177\" → \"10.0.0.7\"\n")))
        << report.toStdString();
}

} // namespace
