/*
 * Gives the command-line tool a task pool made on first use for one controller, and runs a chain
 * to its end on a local event loop. While it runs, the chain's progress is shown as a percentage
 * and its status lines go to stderr. The chain's end is then turned into the process's exit
 * status.
 */
#include "cli/ChainRunner.h"

#include "cli/LinkRunner.h"

#include <QEventLoop>

namespace cli {

ChainTarget::ChainTarget(const GlobalOptions& options) : options(options) {}

TLinkTarget ChainTarget::link() {
    // The lambda captures this, so the ChainTarget must outlive every link it hands out; connect
    // and read share the one global time-out.
    return TLinkTarget{[this]() -> TCommTask& {
                           if (!pool)
                               pool = std::make_unique<TCommTask>(options.timeoutMs, options.timeoutMs);
                           return *pool;
                       },
                       options.host, options.port, options.password};
}

void ChainTarget::renew() {
    // The pool is destroyed here, and the next link() call makes a new one.
    std::unique_ptr<TCommTask> old = std::move(pool);
    old.reset();
}

std::optional<TChainEnd> runChain(TChain& chain, const std::function<bool()>& start) {
    QEventLoop loop;
    std::optional<TChainEnd> end;
    // A maximum of zero or less falls back to 100, so the percentage never divides by zero; for
    // example, position 30 of maximum 60 shows 50.
    int maximum = 100;
    ProgressView progress(QStringLiteral("   "));
    // The connections are tied to this local object because their lambdas capture locals; they are
    // cut when runChain returns.
    QObject context;
    QObject::connect(&chain, &TChain::status, &context, [&](const QString& text) {
        progress.end();
        printError(text);
    });
    QObject::connect(&chain, &TChain::progressMaximum, &context, [&](int m) { maximum = m > 0 ? m : 100; });
    QObject::connect(&chain, &TChain::progressPosition, &context, [&](int position) {
        if (position > 0)
            progress.show(static_cast<int>(qint64(position) * 100 / maximum));
    });
    QObject::connect(&chain, &TChain::finished, &context, [&](TChainEnd e) {
        progress.end();
        end = e;
        loop.quit();
    });
    if (!start())
        return std::nullopt;
    // A chain that finished inside start() has already set end, and waiting on the loop then would
    // never return.
    if (!end)
        loop.exec();
    return end;
}

int exitCode(TChainEnd end) {
    switch (end) {
    case TChainEnd::Done:
        return kExitOk;
    case TChainEnd::TimeOut:
        return kExitTimeOut;
    case TChainEnd::Unknown:
    case TChainEnd::Unrecognised:
        return kExitUnknown;
    case TChainEnd::Error:
        return kExitError;
    case TChainEnd::Rejected:
        return kExitConfig;
    case TChainEnd::NoImage:
        return kExitFlashBuild;
    case TChainEnd::Refused:
        return kExitRefused;
    case TChainEnd::Mismatch:
        return kExitVerify;
    // Failure, and any end not listed above, gives kExitFailure.
    case TChainEnd::Failure:
        break;
    }
    return kExitFailure;
}

} // namespace cli
