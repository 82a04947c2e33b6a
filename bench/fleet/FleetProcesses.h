#pragma once
// What the fleet benchmarks share: simulators started as processes on free loopback ports, and one
// timed run of nodarix-cli over a hosts file naming the first few of them.
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace fleetbench {

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Starts the simulator with `arguments` (and --port 0); its port, or 0 when it did not start.
inline quint16 startSimulator(QProcess& sim, const QStringList& arguments) {
    sim.setProgram(QStringLiteral(NODARIX_SIM_PATH));
    sim.setArguments(QStringList{"--port", "0"} + arguments);
    sim.setStandardErrorFile(QProcess::nullDevice());
    sim.start();
    if (!sim.waitForReadyRead(5000))
        return 0;
    const QByteArray line = sim.readLine().trimmed();
    return static_cast<quint16>(line.mid(line.lastIndexOf(':') + 1).toUInt());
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
