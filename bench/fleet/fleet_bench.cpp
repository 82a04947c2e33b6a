// Fleet backup benchmark: "nodarix-cli backup --hosts" against one simulator and against many at
// once on loopback, end to end (process start, reads, files). Goal: 16 controllers take at most
// twice the time of one.
//
//   build/bench/fleet/fleet_bench [rounds] [controllers]   (default 5 and 16; run it inside
//   unshare -n bash -c 'ip link set lo up; ...')
#include "bench/fleet/FleetProcesses.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using fleetbench::median;

// The arguments of a QPB simulator (the larger read: 321 blocks).
QStringList simulator(int serial) {
    return {"--edition", "QPB", "--serial", QStringLiteral("B%1").arg(serial)};
}

// One fleet backup of the first `count` simulators; milliseconds, or -1 when it failed.
double backup(const QTemporaryDir& dir, const std::vector<quint16>& ports, int count, int round) {
    return fleetbench::runOverHosts(dir, ports, count, QStringLiteral("backup"),
                                    {"-o", dir.filePath(QStringLiteral("out-%1-%2").arg(count).arg(round))},
                                    120000);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const auto [rounds, fleetSize] = fleetbench::options(argc, argv, 5);

    fleetbench::Fleet simulators;
    if (!fleetbench::startFleet(simulators, fleetSize, simulator, "fleet_bench"))
        return 1;
    const std::vector<quint16>& ports = simulators.ports;
    QTemporaryDir dir;
    std::vector<double> one, many;
    for (int r = 0; r < rounds; ++r) {
        one.push_back(backup(dir, ports, 1, r));
        many.push_back(backup(dir, ports, fleetSize, r));
        if (one.back() < 0 || many.back() < 0) {
            std::fprintf(stderr, "fleet_bench: a backup failed in round %d\n", r);
            return 1;
        }
    }
    const double single = median(one), fleet = median(many);
    std::printf("QPB backup, median of %d rounds\n", rounds);
    std::printf("  1 controller:   %8.1f ms\n", single);
    std::printf("  %d controllers: %8.1f ms\n", fleetSize, fleet);
    std::printf("  ratio %.2f (goal at most 2.00): %s\n", fleet / single,
                fleet <= 2 * single ? "met" : "missed");
    return 0;
}
