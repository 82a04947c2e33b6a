// nodarix-cli backup --hosts: several simulators backed up at once, one failing without stopping
// the others; the files, the per-controller lines, the summary and the exit status; hosts files
// that are refused before anything is sent.
#include "tests/support/CliProcess.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Formats "host:port". This form is used both for the hosts-file lines and for the first column of
// the tool's output.
QString where(const SimProcess& sim) {
    return QStringLiteral("%1:%2").arg(sim.host()).arg(sim.port());
}

// Runs backup --hosts over a list written from these lines, with a short time-out.
CliRun backupFleet(const QTemporaryDir& dir, const QStringList& lines, const QString& out) {
    // The lines are joined with LF and written to a file named hosts. put returns that file's
    // path.
    const QString hosts = put(dir, QStringLiteral("hosts"), lines.join(QLatin1Char('\n')).toUtf8());
    return RunCli({"--timeout", "800", "backup", "--hosts", hosts, "-o", out});
}

// The stdout line of a controller: ADDRESS:PORT, SERIAL, EXIT, TEXT.
QStringList lineOf(const CliRun& run, const QString& controller) {
    // Only the first stdout line that begins with the controller followed by a tab is returned,
    // split on tabs. The tab keeps port 708 from matching a line for port 7080. An empty list
    // means the controller has no line.
    for (const QString& line : run.out.split(QLatin1Char('\n')))
        if (line.startsWith(controller + QLatin1Char('\t')))
            return line.split(QLatin1Char('\t'));
    return {};
}

TEST(FleetCli, BacksUpEveryControllerAndAFailingOneStopsNoOther) {
    QTemporaryDir dir;
    SimProcess qpa({"--serial", "FLEET-A1"});
    SimProcess qpb({"--edition", "QPB", "--serial", "FLEET/B2"});
    // One simulator that never answers and one that fails with a wrong address (see the --fault
    // arguments). Each failure must be reported without stopping the two good controllers.
    SimProcess silent({"--fault", "silent"});
    SimProcess refusing({"--fault", "wrong-address,fault-after=1"});
    for (const SimProcess* sim : {&qpa, &qpb, &silent, &refusing})
        ASSERT_TRUE(sim->started()) << sim->failure().toStdString();
    const QString out = dir.filePath(QStringLiteral("fleet"));
    // The hosts file mixes a comment, a blank line and an indented entry with the plain entries,
    // so all three forms must be accepted.
    const CliRun r = backupFleet(
        dir, {"# the test's controllers", where(silent), "", where(qpa), "  " + where(refusing), where(qpb)},
        out);

    // The worst single status: the refusal (5) beats the silent controller (3).
    EXPECT_EQ(r.exitCode, 5) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(lineOf(r, where(qpa)), QStringList({where(qpa), "FLEET-A1", "0", "Konfiguracja OK."}));
    // A serial is a file name only after every character that could leave the folder is replaced.
    EXPECT_EQ(lineOf(r, where(qpb)), QStringList({where(qpb), "FLEET_B2", "0", "Konfiguracja OK."}));
    // A controller that never answered has "-" in place of a serial.
    EXPECT_EQ(lineOf(r, where(silent)),
              QStringList({where(silent), "-", "3", "Błąd: nodarix nie odpowiada."}));
    // Only the field count, the exit status and the start of the message are fixed for the refused
    // controller.
    const QStringList refused = lineOf(r, where(refusing));
    ASSERT_EQ(refused.size(), 4) << r.out.toStdString();
    EXPECT_EQ(refused.at(2), "5");
    EXPECT_TRUE(refused.at(3).startsWith(QStringLiteral("Błąd"))) << refused.at(3).toStdString();
    // The summary may list the two failures in either order, since the order they finish in is not
    // fixed.
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("backed up 2 of 4 controllers; failed: ") + where(silent) +
                               " (exit 3), " + where(refusing) + " (exit 5)\n") ||
                r.out.endsWith(QStringLiteral("backed up 2 of 4 controllers; failed: ") + where(refusing) +
                               " (exit 5), " + where(silent) + " (exit 3)\n"))
        << r.out.toStdString();
    // Progress goes to stderr, each line prefixed by the controller and two spaces.
    EXPECT_TRUE(r.err.contains(where(qpb) + "  Zmienne odczytane.")) << r.err.toStdString();

    // Each backed-up controller gets three entries: a folder of raw images, a .ndrx text and a
    // .ndrx.manifest. Controllers that failed leave nothing.
    const QDir fleet(out);
    EXPECT_EQ(fleet.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
              QStringList({"FLEET-A1", "FLEET-A1.ndrx", "FLEET-A1.ndrx.manifest", "FLEET_B2", "FLEET_B2.ndrx",
                           "FLEET_B2.ndrx.manifest"}));
    // Both texts must start with the version line and end with CRLF.
    for (const char* text : {"FLEET-A1.ndrx", "FLEET_B2.ndrx"}) {
        const QByteArray bytes = readFile(fleet.filePath(QLatin1String(text)));
        EXPECT_TRUE(bytes.startsWith("#version=V4.1.3")) << text;
        EXPECT_TRUE(bytes.endsWith("\r\n")) << text;
    }
    // The raw images as the single backup writes them with --images: QPA settings and texts,
    // QPB settings and variables, at the sizes the controller holds.
    EXPECT_EQ(QDir(fleet.filePath("FLEET-A1")).entryList(QDir::Files, QDir::Name),
              QStringList({"manifest", "settings.bin", "texts.bin"}));
    // The QPB folder holds vars.bin in place of texts.bin.
    EXPECT_EQ(QDir(fleet.filePath("FLEET_B2")).entryList(QDir::Files, QDir::Name),
              QStringList({"manifest", "settings.bin", "vars.bin"}));
    // 65536 bytes of settings and 16640 of variables.
    EXPECT_EQ(readFile(fleet.filePath("FLEET_B2/settings.bin")).size(), 65536);
    EXPECT_EQ(readFile(fleet.filePath("FLEET_B2/vars.bin")).size(), 16640);
}

// Even serial and MAC alike (a fake, or a cloned board): the address keeps them apart.
TEST(FleetCli, TwoControllersWithOneSerialAndMacKeepBothBackupsAndAllSucceeding) {
    QTemporaryDir dir;
    SimProcess first({"--serial", "SAME"});
    SimProcess second({"--serial", "SAME"});
    // Both simulators get the same serial, and the expected names below show they also report the
    // same MAC.
    ASSERT_TRUE(first.started() && second.started());
    const QString out = dir.filePath(QStringLiteral("fleet"));
    const CliRun r = backupFleet(dir, {where(first), where(second)}, out);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString second_ = QStringLiteral("SAME_02-00-00-00-00-01_127_0_0_1_%1").arg(second.port());
    EXPECT_TRUE(
        r.out.endsWith("backed up 2 of 2 controllers; named by serial and MAC (serial blank or shared): "
                       "SAME_02-00-00-00-00-01, " +
                       second_ + "\n"))
        << r.out.toStdString();
    EXPECT_TRUE(QFile::exists(out + "/SAME_02-00-00-00-00-01.ndrx"));
    EXPECT_TRUE(QFile::exists(out + "/" + second_ + ".ndrx"));
    // The second controller's image folder carries the same longer name as its text.
    EXPECT_TRUE(QFile::exists(out + "/" + second_ + "/texts.bin"));
}

struct RefusedCase {
    const char* name;
    const char* line; // after a good line naming the simulator
    // A substring that stderr must contain.
    const char* why;
};

class FleetCliRefusedHosts : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(FleetCliRefusedHosts, ExitsTwoBeforeAnythingIsSent) {
    QTemporaryDir dir;
    // --log lets the test check afterwards that no connection reached the simulator.
    SimProcess sim({"--log"});
    ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
    const QString out = dir.filePath(QStringLiteral("fleet"));
    // %PORT% is replaced by this simulator's port, which makes the ListedTwice line repeat the
    // first line exactly.
    const QString line =
        QString::fromUtf8(GetParam().line).replace(QStringLiteral("%PORT%"), QString::number(sim.port()));
    const CliRun r = backupFleet(dir, {where(sim), line}, out);
    EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(GetParam().why))) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_FALSE(QFile::exists(out));
    ASSERT_EQ(sim.stop(), 0);
    // Not even the good first line was contacted, so the whole hosts file is checked before any
    // controller is reached.
    EXPECT_FALSE(sim.log().contains("[conn")) << sim.log().toStdString();
}

// Every malformed case fails with the same "not ADDRESS[:PORT]" message. Only a repeated entry
// gets "listed twice".
INSTANTIATE_TEST_SUITE_P(
    Lines, FleetCliRefusedHosts,
    ::testing::Values(RefusedCase{"PortZero", "127.0.0.1:0", "hosts:2: not ADDRESS[:PORT]"},
                      RefusedCase{"PortTooLarge", "127.0.0.1:65536", "not ADDRESS[:PORT]"},
                      RefusedCase{"PortNotANumber", "127.0.0.1:+80", "not ADDRESS[:PORT]"},
                      RefusedCase{"EmptyPort", "127.0.0.1:", "not ADDRESS[:PORT]"},
                      RefusedCase{"ShortAddress", "127.0.1", "not ADDRESS[:PORT]"},
                      RefusedCase{"Spaces", "127.0.0.1 7080", "not ADDRESS[:PORT]"},
                      RefusedCase{"PathInName", "../etc", "not ADDRESS[:PORT]"},
                      RefusedCase{"ListedTwice", "127.0.0.1:%PORT%", "listed twice"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FleetCli, OptionErrorsAreRefused) {
    QTemporaryDir dir;
    // Port 1 is never reached, because each combination below is refused before anything is sent.
    const QString hosts = put(dir, QStringLiteral("hosts"), "127.0.0.1:1\n");
    // Only a comment and a blank line, so the file names no controllers.
    const QString empty = put(dir, QStringLiteral("empty"), "# nobody\n\n");
    const QString out = dir.filePath(QStringLiteral("fleet"));
    // The refused combinations are: no -o; --hosts with --all; --wait with --hosts; --all with
    // --wait 0; --images with --hosts; and an empty hosts file.
    for (const QStringList& args :
         {QStringList{"--hosts", hosts}, QStringList{"--hosts", hosts, "--all", "-o", out},
          QStringList{"--hosts", hosts, "--wait", "100", "-o", out},
          QStringList{"--all", "--wait", "0", "-o", out},
          QStringList{"--hosts", hosts, "-o", out, "--images", out},
          QStringList{"--hosts", empty, "-o", out}}) {
        const CliRun r = RunCli(QStringList{"backup"} + args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString() << r.err.toStdString();
        // A refused command must not create the output folder.
        EXPECT_FALSE(QFile::exists(out)) << args.join(' ').toStdString();
    }
    const CliRun missing = RunCli({"backup", "--hosts", dir.filePath("no-such-file"), "-o", out});
    // A hosts file that does not exist exits with 1, not with the usage status 2.
    EXPECT_EQ(missing.exitCode, 1) << missing.err.toStdString();
}

} // namespace
