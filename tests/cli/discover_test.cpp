// "nodarix-cli discover": usage, a scan nobody answers, and a real scan between two network
// namespaces joined by a veth pair, with the simulator on the far side; backup --all across the same pair.
#include "tests/support/CliProcess.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/SimProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(DiscoverCli, UsageErrorsSendNothing) {
    for (const QStringList& args : {QStringList{"--wait", "abc"}, QStringList{"--wait", "0"},
                                    QStringList{"--wait"}, QStringList{"--everywhere"}}) {
        const CliRun r = RunCli(QStringList{"discover"} + args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
}

// In a network namespace of its own: nothing answers, and no other test's datagram can arrive.
TEST(DiscoverCli, NoAnswerExitsThree) {
    const QString cli = qEnvironmentVariable("NODARIX_CLI");
    ASSERT_FALSE(cli.isEmpty()) << "NODARIX_CLI must be set";
    QProcess run;
    run.start(QStringLiteral("unshare"),
              {"-n", "sh", "-c", "ip link set lo up || exit 77; \"$0\" discover --wait 300", cli});
    ASSERT_TRUE(run.waitForFinished(30000));
    const QByteArray err = run.readAllStandardError();
    if (run.exitCode() == 77 || (run.exitCode() == 1 && err.contains("unshare")))
        GTEST_SKIP() << "no network namespace of its own can be made here: " << err.trimmed().toStdString();
    EXPECT_EQ(run.exitCode(), 3) << err.toStdString();
    EXPECT_TRUE(run.readAllStandardOutput().isEmpty());
}

// scripts/discovery-pair runs, inside a fresh network namespace, the simulator in a second one joined
// to it by a veth pair, and the near side's commands here; it exits 77 where namespaces cannot be
// made. The near side runs the CLI's arguments given, or else the two scans.
const char kNearSide[] = R"SH(
if [ -n "${NEAR_MEMORY_KB:-}" ]; then ulimit -v "$NEAR_MEMORY_KB" || exit 1; fi
if [ $# -gt 0 ]; then "$0" "$@"; echo "exit=$?"; exit 0; fi
"$0" discover --wait 1500; echo "exit=$?"
"$0" discover --raw --wait 1500; echo "exit=$?"
)SH";

// The script's run: its stdout, or why it was skipped.
struct NamespaceRun {
    QString skipped;
    QByteArray out;
    QByteArray err;
};

// Runs the script with the CLI's arguments (none: the two scans), the simulator with simArguments
// besides its usual ones. Fatal failures end the test.
// memoryKb: when not 0, the near side's address space is limited to it.
void runBetweenNamespaces(const QStringList& cliArguments, NamespaceRun& result,
                          const QStringList& simArguments = {}, int memoryKb = 0) {
    for (const char* tool : {"unshare", "nsenter", "ip"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty() &&
            QStandardPaths::findExecutable(QLatin1String(tool), {"/usr/sbin", "/sbin"}).isEmpty()) {
            result.skipped =
                QStringLiteral("no %1 here (util-linux and iproute2 are needed)").arg(QLatin1String(tool));
            return;
        }
    const QString cli = qEnvironmentVariable("NODARIX_CLI");
    ASSERT_FALSE(cli.isEmpty() || SimProcess::executable().isEmpty())
        << "NODARIX_CLI and NODARIX_SIM must be set";

    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"),
               env.value(QStringLiteral("PATH")) + QStringLiteral(":/usr/sbin:/sbin"));
    if (memoryKb > 0)
        env.insert(QStringLiteral("NEAR_MEMORY_KB"), QString::number(memoryKb));
    run.setProcessEnvironment(env);
    run.start(QStringLiteral("unshare"),
              QStringList{"-n", QStringLiteral(NODARIX_SOURCE_DIR "/scripts/discovery-pair"),
                          SimProcess::executable(), "--port", "7081", "--name", "E2E-Salon", "--mac",
                          "00-1A-2B-3C-4D-5E"} +
                  simArguments + QStringList{"--", "sh", "-c", QString::fromLatin1(kNearSide), cli} +
                  cliArguments);
    ASSERT_TRUE(run.waitForFinished(30000)) << "the namespace run did not end";
    result.out = run.readAllStandardOutput();
    result.err = run.readAllStandardError();
    if (run.exitStatus() == QProcess::NormalExit && run.exitCode() == 77)
        result.skipped = QStringLiteral("network namespaces cannot be made here: ") +
                         QString::fromUtf8(result.err.trimmed());
    else if (run.exitCode() != 0 && result.out.isEmpty())
        result.skipped = QStringLiteral("network namespaces cannot be made here (not root?): ") +
                         QString::fromUtf8(result.err.trimmed());
    else
        ASSERT_EQ(run.exitCode(), 0) << result.err.toStdString();
}

TEST(DiscoverBetweenNamespaces, ListsTheSimulatorOnTheFarSide) {
    NamespaceRun run;
    ASSERT_NO_FATAL_FAILURE(runBetweenNamespaces({}, run));
    if (!run.skipped.isEmpty())
        GTEST_SKIP() << run.skipped.toStdString();
    const QByteArray& out = run.out;
    const QByteArray& err = run.err;

    const QList<QByteArray> lines = out.split('\n');
    ASSERT_GE(lines.size(), 4) << out.toStdString();
    // The simulator listens on all addresses, so it advertises the one the request arrived on.
    EXPECT_EQ(lines.at(0), QByteArray("10.213.0.2\t7081\tE2E-Salon\t00-1A-2B-3C-4D-5E")) << out.toStdString();
    EXPECT_EQ(lines.at(1), QByteArray("exit=0")) << err.toStdString();
    EXPECT_EQ(lines.at(2).count(';'), 13);
    EXPECT_TRUE(lines.at(2).startsWith(QByteArray("V4.1.3;QPA1;QPA;00012345;PL;________;00-1A-2B-3C-4D-5E;"
                                                  "255.255.255.0;0.0.0.0;E2E-Salon;0;7081;10.213.0.2;")))
        << lines.at(2).toStdString();
    EXPECT_EQ(lines.at(3), QByteArray("exit=0"));
}

// backup --all finds the controller on the far side by discovery and backs it up into DIR/SERIAL.
TEST(DiscoverBetweenNamespaces, JsonListsTheSimulatorInOneDocument) {
    NamespaceRun run;
    ASSERT_NO_FATAL_FAILURE(runBetweenNamespaces({"discover", "--json", "--wait", "1500"}, run));
    if (!run.skipped.isEmpty())
        GTEST_SKIP() << run.skipped.toStdString();
    ASSERT_TRUE(run.out.endsWith("\nexit=0\n")) << run.out.toStdString() << run.err.toStdString();
    QJsonParseError error{};
    const QJsonObject document = QJsonDocument::fromJson(run.out.chopped(7), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();
    EXPECT_EQ(document.value("command").toString(), "discover");
    EXPECT_EQ(document.value("exit").toInt(-1), 0);
    EXPECT_EQ(
        document.value("controllers").toArray(),
        QJsonArray({QJsonObject{
            {"address", "10.213.0.2"}, {"port", 7081}, {"name", "E2E-Salon"}, {"mac", "00-1A-2B-3C-4D-5E"}}}))
        << run.out.toStdString();
}

TEST(DiscoverBetweenNamespaces, BackupAllBacksUpTheControllerItFinds) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("fleet"));
    NamespaceRun run;
    ASSERT_NO_FATAL_FAILURE(
        runBetweenNamespaces({"--timeout", "2000", "backup", "--all", "--wait", "1500", "-o", out}, run));
    if (!run.skipped.isEmpty())
        GTEST_SKIP() << run.skipped.toStdString();
    EXPECT_EQ(
        run.out,
        QByteArray("10.213.0.2:7081\t00012345\t0\tKonfiguracja OK.\nbacked up 1 of 1 controllers\nexit=0\n"))
        << run.err.toStdString();
    EXPECT_TRUE(QFile::exists(out + "/00012345.ndrx"));
    EXPECT_TRUE(QFile::exists(out + "/00012345/texts.bin"));
}

// A responder that floods every scan with 3000 invented controllers (the first advertising
// 127.0.0.1, all sent from the simulator's address): a scan lists at most 512 and says how many more
// came; backup --all skips every answer that advertises another address than its sender's, names
// them, and still backs the real controller up, in bounded memory.
TEST(DiscoverBetweenNamespaces, AFloodOfAnswersIsBoundedAndOnlyTheRealControllerIsBackedUp) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("fleet"));
    const QStringList flood{"--discovery-flood", "3000"};
    NamespaceRun scan;
    ASSERT_NO_FATAL_FAILURE(runBetweenNamespaces({"discover", "--wait", "2500"}, scan, flood));
    if (!scan.skipped.isEmpty())
        GTEST_SKIP() << scan.skipped.toStdString();
    const QList<QByteArray> lines = scan.out.trimmed().split('\n');
    ASSERT_GE(lines.size(), 2) << scan.out.toStdString();
    EXPECT_EQ(lines.first(), QByteArray("10.213.0.2\t7081\tE2E-Salon\t00-1A-2B-3C-4D-5E"));
    EXPECT_EQ(lines.size() - 1, 512) << scan.err.toStdString(); // the listed ones and the exit line
    EXPECT_TRUE(scan.err.contains("more answer(s) not listed: a scan lists at most 512 controllers"))
        << scan.err.toStdString();

    // At most 1 GB of address space: 3000 worker threads alone would take far more. (Not under
    // AddressSanitizer, whose runtime alone reserves far more than that.)
    NamespaceRun backup;
    ASSERT_NO_FATAL_FAILURE(
        runBetweenNamespaces({"--timeout", "2000", "backup", "--all", "--wait", "2500", "-o", out}, backup,
                             flood, kUnderAddressSanitizer ? 0 : 1000000));
    EXPECT_TRUE(backup.out.startsWith(
        "10.213.0.2:7081\t00012345\t0\tKonfiguracja OK.\nbacked up 1 of 1 controllers\n"))
        << backup.out.toStdString() << backup.err.toStdString();
    EXPECT_TRUE(backup.err.contains(
        "skipped the answer from 10.213.0.2 advertising 127.0.0.1:7081: a loopback address"))
        << backup.err.left(2000).toStdString();
    EXPECT_TRUE(backup.err.contains("advertising 10.214.0.2:7081: not the address it was sent from"));
    EXPECT_TRUE(QFile::exists(out + "/00012345.ndrx"));
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 2); // the text and its manifest
}

} // namespace
