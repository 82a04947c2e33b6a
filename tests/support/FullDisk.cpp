#include "tests/support/FullDisk.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Exit status of the script when the tmpfs cannot be mounted.
constexpr int kNoNamespace = 125;

// $1 mount point, $2 exchange folder, then the program and its arguments.
const char kScript[] = R"(
mount -t tmpfs -o size=64k nodarix-full "$1" 2>/dev/null || exit 125
cp -a "$2"/. "$1"/ || exit 125
dd if=/dev/zero of="$1/.fill" bs=1k >/dev/null 2>&1
point=$1; exchange=$2; shift 2
"$@"
rc=$?
rm -f "$point/.fill"
find "$exchange" -mindepth 1 -delete
cp -a "$point"/. "$exchange"/
exit $rc
)";

} // namespace

std::optional<CliRun> RunOnFullDisk(const QString& mountPoint, const QString& exchange,
                                    const QString& program, const QStringList& arguments,
                                    const QProcessEnvironment& environment, int timeoutMs) {
    QProcess run;
    run.setProcessEnvironment(environment);
    run.start(QStringLiteral("unshare"), QStringList{"-rm", "sh", "-c", QString::fromLatin1(kScript), "sh",
                                                     mountPoint, exchange, program} +
                                             arguments);
    if (!run.waitForFinished(timeoutMs) || run.exitStatus() != QProcess::NormalExit) {
        run.kill();
        run.waitForFinished();
        return CliRun{-1, {}, QString::fromUtf8(run.readAllStandardError())};
    }
    const CliRun result{run.exitCode(), QString::fromUtf8(run.readAllStandardOutput()),
                        QString::fromUtf8(run.readAllStandardError())};
    // unshare itself says why it could not make the namespace and ends with 1 before running anything.
    if (result.exitCode == kNoNamespace ||
        (result.exitCode == 1 && result.err.startsWith(QLatin1String("unshare"))))
        return std::nullopt;
    return result;
}

std::optional<CliRun> RunTestOnFullDisk(const QString& mountPoint, const QString& exchange) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter =
        QStringLiteral("--gtest_filter=%1.%2")
            .arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kFullDiskVariable), mountPoint);
    // The one test runs whole in the child, whichever shard the parent is.
    environment.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
    environment.remove(QStringLiteral("GTEST_SHARD_INDEX"));
    return RunOnFullDisk(mountPoint, exchange, QCoreApplication::applicationFilePath(), {filter},
                         environment);
}
