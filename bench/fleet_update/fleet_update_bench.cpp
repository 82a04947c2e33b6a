// Fleet update benchmark: "nodarix-cli update --hosts" against one simulator and against many at once
// on loopback, end to end (each controller's own update process, check, backup, firmware image,
// restart, read-back), with the waits after the restart at 0. Goal: 16 controllers with --jobs 16
// take at most twice the time of one. The same many with the default single canary first are
// shown beside it.
//
//   build/bench/fleet_update/fleet_update_bench [rounds] [controllers]   (default 3 and 16; run it
//   inside unshare -n bash -c 'ip link set lo up; ...')
#include "bench/fleet/FleetProcesses.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using fleetbench::median;

// The arguments of an updatable QPA simulator (jumper fitted, restarting at once). It runs the
// carried firmware after the first round, which an update still takes.
QStringList simulator(int serial) {
    return {"--jumper",
            "--version-text",
            "V4.0.1",
            "--restart-ms",
            "0",
            "--serial",
            QStringLiteral("U%1").arg(serial)};
}

// One fleet update of the first `count` simulators; milliseconds, or -1 when it failed.
double update(const QTemporaryDir& dir, const std::vector<quint16>& ports, int count,
              const QStringList& options, const QString& name) {
    return fleetbench::runOverHosts(
        dir, ports, count, QStringLiteral("update"),
        QStringList{"--restart-wait", "0", "--backup-dir", dir.filePath(name)} + options, 300000);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const auto [rounds, fleetSize] = fleetbench::options(argc, argv, 3);

    fleetbench::Fleet simulators;
    if (!fleetbench::startFleet(simulators, fleetSize, simulator, "fleet_update_bench"))
        return 1;
    const std::vector<quint16>& ports = simulators.ports;
    QTemporaryDir dir;
    const QStringList parallel{"--jobs", QString::number(fleetSize), "--canary", "0"};
    const QStringList canary{"--jobs", QString::number(fleetSize)};
    std::vector<double> one, many, withCanary;
    for (int r = 0; r < rounds; ++r) {
        one.push_back(update(dir, ports, 1, parallel, QStringLiteral("one-%1").arg(r)));
        many.push_back(update(dir, ports, fleetSize, parallel, QStringLiteral("many-%1").arg(r)));
        withCanary.push_back(update(dir, ports, fleetSize, canary, QStringLiteral("canary-%1").arg(r)));
        if (one.back() < 0 || many.back() < 0 || withCanary.back() < 0) {
            std::fprintf(stderr, "fleet_update_bench: an update failed in round %d\n", r);
            return 1;
        }
    }
    const double single = median(one), fleet = median(many), canaryFirst = median(withCanary);
    std::printf("QPA update, waits at 0, median of %d rounds\n", rounds);
    std::printf("  1 controller:                          %8.1f ms\n", single);
    std::printf("  %d controllers, --jobs %d --canary 0:    %8.1f ms\n", fleetSize, fleetSize, fleet);
    std::printf("  %d controllers, --jobs %d (one canary): %8.1f ms\n", fleetSize, fleetSize, canaryFirst);
    std::printf("  ratio %.2f (goal at most 2.00): %s; with the canary first %.2f\n", fleet / single,
                fleet <= 2 * single ? "met" : "missed", canaryFirst / single);
    return 0;
}
