// The update's QPA chain (configuration read, conversion, backup, zeroing, firmware image, restart,
// waiting for the controller, configuration written back and read back) against the simulator on
// loopback with the waits after the restart at 0. The update's own work is what its total takes beyond
// the transfer floor (its exchanges at the bare client's median time per exchange, measured between the
// rounds): polling, conversion, image builds, backup. Goal: under one second in every round; the exit status
// is 1 when a round fails or misses it.
//
//   build/bench/update/update_bench [rounds]   (run it inside: unshare -n bash -c 'ip link set lo up; ...')
#include "bench/comm/RawLink.h"
#include "comm/CommTask.h"
#include "workflows/Update.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace bench;

// Runs the chain to its end; the end it reported.
TChainEnd runToEnd(TChain& chain, const std::function<void()>& start) {
    QEventLoop loop;
    TChainEnd end = TChainEnd::Failure;
    QObject::connect(&chain, &TChain::finished, &loop, [&](TChainEnd e) {
        end = e;
        loop.quit();
    });
    start();
    loop.exec();
    return end;
}

// The exchanges the simulator logged since the last call (its log is given a moment to catch up).
int exchangesLogged(const SimProcess& sim) {
    static qsizetype counted = 0;
    QThread::msleep(200);
    const qsizetype all = sim.log().count("->");
    const qsizetype since = all - counted;
    counted = all;
    return int(since);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    SimProcess sim({QStringLiteral("--jumper"), QStringLiteral("--version-text"), QStringLiteral("V4.0.1"),
                    QStringLiteral("--restart-ms"), QStringLiteral("0"), QStringLiteral("--log")});
    if (!sim.started()) {
        std::fprintf(stderr, "update_bench: the simulator did not start: %s\n", qPrintable(sim.failure()));
        return 1;
    }
    const quint16 port = sim.port();
    // The bare client's yardstick: block writes to a simulator as the link benchmark makes them.
    SimProcess rawSim({QStringLiteral("--edition"), QStringLiteral("QPB")});
    if (!rawSim.started()) {
        std::fprintf(stderr, "update_bench: the simulator did not start: %s\n", qPrintable(rawSim.failure()));
        return 1;
    }
    const quint16 rawPort = rawSim.port();
    QTemporaryDir backups;
    std::unique_ptr<TCommTask> pool;
    const TLinkTarget target{[&pool]() -> TCommTask& {
                                 if (!pool)
                                     pool = std::make_unique<TCommTask>(2000, 2000);
                                 return *pool;
                             },
                             kHost, port, kPass};

    constexpr double kOwnWorkGoalMs = 1000;
    std::vector<double> totals, perExchange, rawPerExchange;
    int exchanges = 0;
    for (int round = 0; round < rounds; ++round) {
        TNodarixVersion version{};
        TUpdateCheckChain check(version);
        int path = kPathNone;
        QObject::connect(&check, &TUpdateCheckChain::pathChosen, [&](int p) { path = p; });
        if (runToEnd(check, [&] { check.Start(target); }) != TChainEnd::Done || path != kPathQPA) {
            std::fprintf(stderr, "update_bench: the check failed\n");
            return 1;
        }
        exchangesLogged(sim);
        TUpdateChain update(version, [&pool] { pool.reset(); });
        if (qEnvironmentVariableIsSet("UPDATE_BENCH_TRACE"))
            QObject::connect(&update, &TChain::status,
                             [](const QString& t) { std::fprintf(stderr, "%s\n", qPrintable(t)); });
        update.SetRestartWaits(0, 0);
        TUpdateOptions options;
        options.Path = kPathQPA;
        options.Language = QStringLiteral("PL");
        options.BackupDirectory = backups.path();
        QElapsedTimer timer;
        timer.start();
        const TChainEnd end = runToEnd(update, [&] { update.Start(target, options); });
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (end != TChainEnd::Done) {
            std::fprintf(stderr, "update_bench: the update failed in round %d\n", round + 1);
            return 1;
        }
        exchanges = exchangesLogged(sim);
        totals.push_back(seconds);
        perExchange.push_back(seconds / exchanges * 1e3);
        pool.reset();

        const Run raw = rawTransfer(rawPort, frame::kBlockWrite, 2048, true);
        rawPerExchange.push_back(raw.seconds / 2048 * 1e3);
    }
    // The floor: every exchange of the update at the bare client's median time per exchange (the
    // median over the rounds steadies it against a busy machine).
    const double floorMs = median(rawPerExchange) * exchanges;
    std::vector<double> ownWork;
    for (std::size_t round = 0; round < totals.size(); ++round) {
        ownWork.push_back(totals[round] * 1e3 - floorMs);
        std::printf("round %zu: %.1f ms total, own work %.1f ms\n", round + 1, totals[round] * 1e3,
                    ownWork.back());
    }
    const double highest = *std::max_element(ownWork.begin(), ownWork.end());
    const bool missed = highest >= kOwnWorkGoalMs;
    std::printf(
        "QPA update with the conversion, restart waits 0, %d exchanges: median %.1f ms total, "
        "%.3f ms per exchange; bare client block writes: %.3f ms per exchange; ratio %.2f (%d rounds)\n",
        exchanges, median(totals) * 1e3, median(perExchange), median(rawPerExchange),
        median(perExchange) / median(rawPerExchange), rounds);
    std::printf(
        "own work besides the transfers (polling, conversion, image builds, backup): median %.1f ms, "
        "highest %.1f ms, beside a transfer floor of %.1f ms (goal: under %.0f ms in every round: %s)\n",
        median(ownWork), highest, floorMs, kOwnWorkGoalMs, missed ? "missed" : "met");
    sim.stop();
    rawSim.stop();
    return missed ? 1 : 0;
}
