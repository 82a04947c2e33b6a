#pragma once
// What the fleet benchmarks share: simulators started as processes on free loopback ports, and one
// timed run of nodarix-cli over a hosts file naming the first few of them.
#include "tests/support/SimProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace fleetbench {

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The command line of a fleet benchmark: [rounds] [controllers] (2 to 64).
struct Options {
    int rounds;
    int fleetSize;
};

inline Options options(int argc, char** argv, int defaultRounds) {
    return {argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : defaultRounds,
            argc > 2 ? std::clamp(QByteArray(argv[2]).toInt(), 2, 64) : 16};
}

// Simulators on free loopback ports, stopped when the fleet goes.
struct Fleet {
    std::vector<std::unique_ptr<SimProcess>> simulators;
    std::vector<quint16> ports;
};

// Starts `size` simulators, the i-th with arguments(i); false, after saying which one on stderr, when
// one did not start.
inline bool startFleet(Fleet& fleet, int size, const std::function<QStringList(int)>& arguments,
                       const char* bench) {
    for (int i = 0; i < size; ++i) {
        fleet.simulators.push_back(std::make_unique<SimProcess>(arguments(i)));
        if (!fleet.simulators.back()->started()) {
            std::fprintf(stderr, "%s: simulator %d did not start: %s\n", bench, i,
                         qPrintable(fleet.simulators.back()->failure()));
            return false;
        }
        fleet.ports.push_back(fleet.simulators.back()->port());
    }
    return true;
}

// Runs "nodarix-cli COMMAND --hosts HOSTS ARGUMENTS" over the first `count` ports; milliseconds, or -1
// when it failed.
inline double runOverHosts(const QTemporaryDir& dir, const std::vector<quint16>& ports, int count,
                           const QString& command, const QStringList& arguments, int timeoutMs) {
    const QString hosts = dir.filePath(QStringLiteral("hosts-%1").arg(count));
    QFile list(hosts);
    if (!list.open(QIODevice::WriteOnly))
        return -1;
    for (int i = 0; i < count; ++i)
        list.write(QStringLiteral("127.0.0.1:%1\n").arg(ports[size_t(i)]).toUtf8());
    list.close();
    QProcess cli;
    cli.setProgram(QStringLiteral(NODARIX_CLI_PATH));
    cli.setArguments(QStringList{command, "--hosts", hosts} + arguments);
    cli.setStandardOutputFile(QProcess::nullDevice());
    cli.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    cli.start();
    if (!cli.waitForFinished(timeoutMs) || cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0)
        return -1;
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace fleetbench
