#include "cli/core/Interrupt.h"

#include "cli/core/Command.h"
#include "comm/CommTask.h"

#include <algorithm>
#include <csignal>
#include <vector>

namespace cli {
namespace {

volatile std::sig_atomic_t caught = 0;

void onSignal(int signal) {
    caught = signal;
}

std::vector<TCommTask*>& watched() {
    static std::vector<TCommTask*> pools;
    return pools;
}

std::function<QString()>& report() {
    static std::function<QString()> current;
    return current;
}

bool stopped = false;
bool anyPool = false;

} // namespace

void catchInterrupts() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Blocking waits (a lock, a socket) go on after the handler; the loops look at the flag.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int interruptSignal() {
    return caught;
}

QString interruptName() {
    return caught == SIGTERM ? QStringLiteral("SIGTERM") : QStringLiteral("SIGINT");
}

void watchPool(TCommTask& pool) {
    anyPool = true;
    watched().push_back(&pool);
    if (stopped)
        pool.StopSending();
}

void unwatchPool(TCommTask& pool) {
    auto& pools = watched();
    pools.erase(std::remove(pools.begin(), pools.end(), &pool), pools.end());
}

bool checkInterrupt() {
    if (caught == 0)
        return false;
    if (!stopped) {
        stopped = true;
        for (TCommTask* pool : watched())
            pool->StopSending();
    }
    return true;
}

void setInterruptReport(std::function<QString()> text) {
    report() = std::move(text);
}

int reportInterrupt(const QString& command, const QString& advice) {
    QString said;
    if (!anyPool)
        said = QStringLiteral("Nothing was sent: the controller holds what it held before.");
    else if (report())
        said = report()();
    if (said.isEmpty())
        said = !advice.isEmpty()
                   ? advice
                   : QStringLiteral("The controller may hold part of what was sent; run the same "
                                    "command again to finish.");
    printError(
        QStringLiteral("nodarix-cli %1: interrupted by %2 at an exchange boundary (nothing was sent after "
                       "the exchange under way). %3")
            .arg(command, interruptName(), said));
    return 128 + interruptSignal();
}

} // namespace cli
