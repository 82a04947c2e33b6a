#pragma once
// A file system with no room left, for tests of what a full disk does to a write. A small tmpfs is
// mounted over `mountPoint` in a private mount namespace (unshare -rm), seeded with the files of
// `exchange`, filled to its last page; then the program runs there, and afterwards `exchange` holds
// what the tmpfs held (the filler aside), for the test to look at.
#include "tests/support/CliProcess.h"

#include <QDir>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

// A test folder with an "exchange" folder (seed and result) and an empty mount point.
struct FullDiskFolders {
    QTemporaryDir dir;
    QString exchange = dir.filePath(QStringLiteral("exchange"));
    QString disk = dir.filePath(QStringLiteral("disk"));
    FullDiskFolders() {
        QDir().mkpath(exchange);
        QDir().mkpath(disk);
    }
};

// Nothing when no such namespace can be made here (the caller skips, saying so).
std::optional<CliRun> RunOnFullDisk(
    const QString& mountPoint, const QString& exchange, const QString& program, const QStringList& arguments,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(), int timeoutMs = 60000);

// The variable that tells a test binary re-run by RunTestOnFullDisk where the full disk is.
inline constexpr char kFullDiskVariable[] = "NODARIX_FULL_DISK";

// Runs the current test again in this test binary, on a full disk mounted at `mountPoint` (see
// above), with kFullDiskVariable naming it. Returns nothing when the namespace cannot be made.
std::optional<CliRun> RunTestOnFullDisk(const QString& mountPoint, const QString& exchange);
