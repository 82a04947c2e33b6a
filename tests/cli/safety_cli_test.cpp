// What nodarix-cli refuses or guards when it writes: a backup of another controller, a text that
// moves the controller on the network, backups that say whose they are and are checked, fleet file
// names that stay the controllers' own, the password kept off the command line, one writer per
// controller, an interrupt that stops at an exchange boundary, controller texts escaped.
#include "cli/core/ControllerLock.h"
#include "tests/config/PopulatedConfig.h"
#include "tests/support/CliProcess.h"
#include "tests/support/FakeController.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

QStringList linkTo(const SimProcess& sim) {
    return {"--host", sim.host(), "--port", QString::number(sim.port()), "--timeout", "2000"};
}

// A QPA settings image with a network address (last byte `host`), mask 255.255.255.`maskEnd` and MAC
// ending in `macEnd`.
QByteArray settingsImage(quint8 host, quint8 macEnd, quint8 maskEnd = 0) {
    QByteArray image(8192, '\0');
    const char network[] = {char(192), char(168), 1,         char(host),
                            char(255), char(255), char(255), char(maskEnd)};
    image.replace(0, 8, QByteArray(network, 8));
    const char mac[] = {2, 0, 0, 0, 0, char(macEnd)};
    image.replace(20, 6, QByteArray(mac, 6));
    return image;
}

// A simulator of serial `serial` holding `settings`, logging every exchange.
QStringList simulator(const QTemporaryDir& dir, const QString& serial, const QByteArray& settings) {
    const QString seed = put(dir, serial + QStringLiteral("-seed.bin"), settings);
    return {"--log", "--serial", serial, "--seed", "qpa-settings=" + seed};
}

bool wroteAnything(const SimProcess& sim) {
    return sim.log().contains("write");
}

class SafetyCli : public ::testing::Test {
protected:
    // A backup of the controller AAA (192.168.1.50, MAC ..:0A) in dir/aaa.ndrx, raw images in dir/aaa/.
    void SetUp() override {
        SimProcess source(simulator(dir, "AAA", settingsImage(50, 0x0A)));
        ASSERT_TRUE(source.started()) << source.failure().toStdString();
        const CliRun backup =
            RunCli(linkTo(source) + QStringList{"backup", "-o", text(), "--images", images()});
        ASSERT_EQ(backup.exitCode, 0) << backup.err.toStdString();
    }
    QString text() const { return dir.filePath(QStringLiteral("aaa.ndrx")); }
    QString images() const { return dir.filePath(QStringLiteral("aaa")); }
    QTemporaryDir dir;
};

struct RestoreCase {
    const char* name;
    const char* serial; // of the controller written to
    quint8 host;        // its address's last byte (the backup's is 50); 0: its settings are cleared
    quint8 macEnd;      // its MAC's last byte (the backup's is 0x0A)
    quint8 maskEnd;     // its mask's last byte (the backup's is 0)
    bool force;
    int exitCode;
    const char* said; // on stderr
};

class RestoreChecks : public SafetyCli, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreChecks, RefuseAnotherControllerOrAMoveUnlessForced) {
    const RestoreCase& c = GetParam();
    for (const bool raw : {false, true}) {
        // Host 0: a controller whose settings are cleared.
        const QByteArray held =
            c.host == 0 ? QByteArray(8192, '\0') : settingsImage(c.host, c.macEnd, c.maskEnd);
        SimProcess target(simulator(dir, c.serial, held));
        ASSERT_TRUE(target.started()) << target.failure().toStdString();
        QStringList args = linkTo(target) + (raw ? QStringList{"restore", "--images", images()}
                                                 : QStringList{"restore", text()});
        if (c.force)
            args << "--force";
        const CliRun r = RunCli(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << (raw ? "images " : "text ") << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.said))) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("Usage:"));
        ASSERT_EQ(target.stop(), 0);
        EXPECT_EQ(wroteAnything(target), c.exitCode == 0) << target.log().toStdString();
        // The settings are read before anything is written.
        const QByteArray log = target.log();
        EXPECT_LT(log.indexOf("qpa-read-start"), c.exitCode == 0 ? log.indexOf("write") : log.size());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreChecks,
    ::testing::Values(
        RestoreCase{"AnotherControllersBackup", "BBB", 50, 0x0A, 0, false, 2,
                    "is a backup of the controller with serial \"AAA\""},
        RestoreCase{
            "AnotherAddress", "AAA", 77, 0x0A, 0, false, 2,
            "moves the controller on the network (controller -> file): ip_0 192.168.1.77 -> 192.168.1.50; "
            "refused"},
        RestoreCase{"AnotherMac", "AAA", 50, 0x0B, 0, false, 2, "mac 02-00-00-00-00-0B -> 02-00-00-00-00-0A"},
        RestoreCase{"ForcedGoesOn", "BBB", 77, 0x0B, 0, true, 0, "written all the same (--force)"},
        RestoreCase{"MaskChangeIsSaid", "AAA", 50, 0x0A, 128, false, 0,
                    "changes the controller's mask 255.255.255.128 -> 255.255.255.0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SafetyCli, BackupVerifyFindsDamageAndMissingManifests) {
    const QByteArray manifest = readFile(text() + ".manifest");
    EXPECT_TRUE(manifest.contains("\"serial\": \"AAA\"")) << manifest.toStdString();
    EXPECT_TRUE(manifest.contains("\"mac\": \"02-00-00-00-00-01\"")) << manifest.toStdString();
    EXPECT_TRUE(manifest.contains("\"edition\": \"QPA\""));
    const CliRun good = RunCli({"backup", "verify", text()});
    EXPECT_EQ(good.exitCode, 0) << good.err.toStdString();
    EXPECT_TRUE(good.out.startsWith("OK\t")) << good.out.toStdString();
    EXPECT_EQ(RunCli({"backup", "verify", images()}).exitCode, 0);

    put(dir, QStringLiteral("aaa/texts.bin"), QByteArray(32768, 'x'));
    const CliRun damaged = RunCli({"backup", "verify", images()});
    EXPECT_EQ(damaged.exitCode, 11);
    EXPECT_TRUE(damaged.out.startsWith("DAMAGED\t")) << damaged.out.toStdString();
    EXPECT_TRUE(damaged.err.contains("texts.bin: content differs")) << damaged.err.toStdString();

    QFile::remove(text() + ".manifest");
    const CliRun unowned = RunCli({"backup", "verify", text()});
    EXPECT_EQ(unowned.exitCode, 11);
    EXPECT_TRUE(unowned.err.contains("no manifest")) << unowned.err.toStdString();
    EXPECT_EQ(RunCli({"backup", "verify", dir.path()}).exitCode, 11);
}

// Runs backup --hosts over these simulators into out.
CliRun backupFleet(const QTemporaryDir& dir, const std::vector<const SimProcess*>& sims, const QString& out) {
    QStringList lines;
    for (const SimProcess* sim : sims)
        lines << QStringLiteral("%1:%2").arg(sim->host()).arg(sim->port());
    const QString hosts = put(dir, QStringLiteral("hosts"), lines.join('\n').toUtf8());
    return RunCli({"--timeout", "2000", "backup", "--hosts", hosts, "--jobs", "2", "-o", out});
}

QStringList backups(const QString& out) {
    return QDir(out).entryList({"*.ndrx"}, QDir::Files, QDir::Name);
}

TEST(FleetNames, ASharedSerialNamesByMacAndStaysSoFromRunToRun) {
    QTemporaryDir dir;
    SimProcess first({"--serial", "SAME", "--mac", "02-00-00-00-00-0A"});
    SimProcess second({"--serial", "SAME", "--mac", "02-00-00-00-00-0B"});
    SimProcess own({"--serial", "OWN"});
    ASSERT_TRUE(first.started() && second.started() && own.started());
    const QString out = dir.filePath(QStringLiteral("fleet"));
    const QStringList expected{"OWN.ndrx", "SAME_02-00-00-00-00-0A.ndrx", "SAME_02-00-00-00-00-0B.ndrx"};

    const CliRun both = backupFleet(dir, {&first, &own, &second}, out);
    ASSERT_EQ(both.exitCode, 0) << both.err.toStdString();
    EXPECT_EQ(backups(out), expected);
    EXPECT_TRUE(
        both.out.endsWith("backed up 3 of 3 controllers; named by serial and MAC (serial blank or shared): "
                          "SAME_02-00-00-00-00-0A, SAME_02-00-00-00-00-0B\n"))
        << both.out.toStdString();
    EXPECT_TRUE(QFile::exists(out + "/SAME_02-00-00-00-00-0B/texts.bin"));
    EXPECT_EQ(RunCli({"backup", "verify", out}).exitCode, 0);

    // Alone, and in the other order: DIR still says the serial is shared, so the names stay.
    ASSERT_EQ(backupFleet(dir, {&second, &own}, out).exitCode, 0);
    ASSERT_EQ(backupFleet(dir, {&first}, out).exitCode, 0);
    EXPECT_EQ(backups(out), expected);
}

TEST(FleetNames, NoBackupIsWrittenThroughASymbolicLink) {
    QTemporaryDir dir;
    SimProcess sim({"--serial", "LINKED"});
    ASSERT_TRUE(sim.started());
    const QString out = dir.filePath(QStringLiteral("fleet"));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(out) && QDir().mkpath(outside));
    ASSERT_TRUE(QFile::link(outside, out + "/LINKED"));
    const CliRun r = backupFleet(dir, {&sim}, out);
    EXPECT_EQ(r.exitCode, 1) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains("is a symbolic link")) << r.err.toStdString();
    EXPECT_TRUE(QDir(outside).isEmpty());

    QFile::remove(out + "/LINKED");
    const QString target = put(dir, QStringLiteral("victim"), "keep me");
    ASSERT_TRUE(QFile::link(target, out + "/LINKED.ndrx"));
    EXPECT_EQ(backupFleet(dir, {&sim}, out).exitCode, 1);
    EXPECT_EQ(readFile(target), QByteArray("keep me"));
}

// The password reaches the controller from the environment or a file, and is in no process's
// command line while the command runs.
TEST(Password, FromTheEnvironmentOrAFileNeverOnTheCommandLine) {
    QTemporaryDir dir;
    const QString secret = QStringLiteral("Sekret-4711");
    SimProcess sim({"--password", secret});
    ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
    const QString file = put(dir, QStringLiteral("password"), (secret + "\r\nsecond line\n").toUtf8());
    struct Way {
        QStringList arguments;
        QString environment;
    } ways[] = {{{"--password-file", file}, {}}, {{}, secret}};
    for (const Way& way : ways) {
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!way.environment.isEmpty())
            env.insert("NODARIX_PASSWORD", way.environment);
        cli.setProcessEnvironment(env);
        cli.start(qEnvironmentVariable("NODARIX_CLI"), way.arguments + linkTo(sim) + QStringList{"version"});
        ASSERT_TRUE(cli.waitForStarted());
        const QByteArray commandLine = readFile(QStringLiteral("/proc/%1/cmdline").arg(cli.processId()));
        ASSERT_TRUE(cli.waitForFinished(20000));
        EXPECT_FALSE(commandLine.contains(secret.toUtf8())) << commandLine.toStdString();
        EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
        EXPECT_FALSE((cli.readAllStandardOutput() + cli.readAllStandardError()).contains(secret.toUtf8()));
    }
    // A wrong password is dropped by the controller: the password really came from there.
    QProcess wrong;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("NODARIX_PASSWORD", "wrong");
    wrong.setProcessEnvironment(env);
    wrong.start(qEnvironmentVariable("NODARIX_CLI"),
                QStringList{"--timeout", "500", "--host", sim.host(), "--port", QString::number(sim.port()),
                            "version"});
    ASSERT_TRUE(wrong.waitForFinished(20000));
    EXPECT_EQ(wrong.exitCode(), 3);
    EXPECT_EQ(RunCli({"--password", "a", "--password-file", file, "version"}).exitCode, 2);
    EXPECT_EQ(RunCli({"--password-file", dir.filePath("missing"), "version"}).exitCode, 1);
}

// A second writer waits for the first up to its time-out, then is refused before sending anything.
TEST(ControllerLock, ASecondWriterIsRefusedAfterItsTimeOut) {
    QTemporaryDir dir;
    SimProcess sim({"--log"});
    ASSERT_TRUE(sim.started());
    const QString image = put(dir, QStringLiteral("settings.bin"), QByteArray(8192, '\0'));
    const QStringList write{"--host",    sim.host(), "--port", QString::number(sim.port()),
                            "--timeout", "700",      "write",  "qpa-settings",
                            image};
    {
        // The lock as another nodarix-cli holds it (this process stands for it).
        QLockFile held(cli::ControllerLock::pathFor(sim.host(), sim.port()));
        ASSERT_TRUE(held.tryLock(0));
        QElapsedTimer waited;
        waited.start();
        const CliRun r = RunCli(write);
        EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
        EXPECT_GE(waited.elapsed(), 700);
        EXPECT_TRUE(r.err.contains(
            QStringLiteral("refused: process %1 still writes").arg(QCoreApplication::applicationPid())))
            << r.err.toStdString();
        EXPECT_EQ(sim.log().count("[conn"), 0) << sim.log().toStdString();
    }
    const CliRun after = RunCli(write);
    EXPECT_EQ(after.exitCode, 0) << after.err.toStdString();
}

// SIGINT or SIGTERM in the middle of a restore: the exchange under way ends, nothing follows it, the
// command says what the controller holds and how to finish.
class Interrupted : public ::testing::TestWithParam<int> {};

TEST_P(Interrupted, RestoreStopsAtTheNextExchangeBoundary) {
    const int signal = GetParam();
    QTemporaryDir dir;
    FakeMemory memory;
    FakeController controller([&memory](const QByteArray& r) { return memory.answer(r); });
    controller.enableGate();
    const QString text =
        put(dir, QStringLiteral("house.ndrx"), testcfg::populatedText({.qpb = true}).toUtf8());
    QProcess cli;
    cli.start(
        qEnvironmentVariable("NODARIX_CLI"),
        {"--host", "127.0.0.1", "--port", QString::number(controller.port()), "restore", text, "--force"});
    ASSERT_TRUE(cli.waitForStarted());
    // The version, the settings read (256 blocks), then ten settings blocks written and the 11th sent.
    constexpr int kAnswered = 1 + 256 + 10;
    controller.allow(kAnswered);
    ASSERT_TRUE(controller.waitForRequests(kAnswered + 1, 20000))
        << controller.requestCount() << cli.readAllStandardError().toStdString();
    ::kill(pid_t(cli.processId()), signal);
    QThread::msleep(300);
    EXPECT_EQ(cli.state(), QProcess::Running) << "ended before the exchange under way";
    controller.allow(1000);
    ASSERT_TRUE(cli.waitForFinished(20000));
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(cli.exitCode(), 128 + signal);
    EXPECT_EQ(controller.requestCount(), kAnswered + 1);
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("interrupted by %1 at an exchange boundary")
                                 .arg(signal == SIGINT ? "SIGINT" : "SIGTERM")))
        << err.toStdString();
    EXPECT_TRUE(err.contains("holds its settings written in part")) << err.toStdString();
    EXPECT_TRUE(err.contains("run the same restore again")) << err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return info.param == SIGINT ? "Sigint" : "Sigterm"; });

// A text whose reader passed over a line (a comment inside a section here) may not say what a person
// meant: refused unless forced, the line quoted with its number.
TEST_F(SafetyCli, RestoreOfATextWithPassedOverLinesNeedsForce) {
    QByteArray bytes = readFile(text());
    const qsizetype at = bytes.indexOf("#settings\r\n");
    ASSERT_GE(at, 0);
    bytes.insert(at + 11, "#komentarz\r\n\tip_0=192.168.1.99\r\n");
    const QString edited = put(dir, QStringLiteral("edited.ndrx"), bytes);
    for (const bool force : {false, true}) {
        SimProcess target(simulator(dir, "AAA", settingsImage(50, 0x0A)));
        ASSERT_TRUE(target.started());
        QStringList args = linkTo(target) + QStringList{"restore", edited};
        if (force)
            args << "--force";
        const CliRun r = RunCli(args);
        EXPECT_EQ(r.exitCode, force ? 0 : 2) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("#komentarz")) << r.err.toStdString();
        EXPECT_EQ(r.err.contains("refused: nothing was written (--force"), !force) << r.err.toStdString();
        ASSERT_EQ(target.stop(), 0);
        EXPECT_EQ(wroteAnything(target), force);
    }
}

TEST(ControllerTexts, ControlCharactersAreEscapedForTheTerminal) {
    SimProcess sim({"--serial", QStringLiteral("\x1b[2J\\x")});
    ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
    const CliRun r = RunCli(linkTo(sim) + QStringList{"version"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Serial: \\x1B[2J\\\\x\n"))) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains(QChar(0x1b)));
}

} // namespace
