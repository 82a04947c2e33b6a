#include "cli/core/ChainRunner.h"

#include "cli/core/Interrupt.h"
#include "cli/core/LinkRunner.h"

#include <QEventLoop>
#include <QTimer>

namespace cli {

ChainTarget::ChainTarget(const GlobalOptions& options) : options(options) {}

ChainTarget::~ChainTarget() {
    renew();
}

TLinkTarget ChainTarget::link() {
    return TLinkTarget{[this]() -> TCommTask& {
                           if (!pool) {
                               pool = std::make_unique<TCommTask>(options.timeoutMs, options.timeoutMs);
                               watchPool(*pool);
                           }
                           return *pool;
                       },
                       options.host, options.port, options.password};
}

void ChainTarget::renew() {
    std::unique_ptr<TCommTask> old = std::move(pool);
    if (old)
        unwatchPool(*old);
    old.reset();
}

std::optional<TChainEnd> runChain(TChain& chain, const std::function<bool()>& start) {
    QEventLoop loop;
    std::optional<TChainEnd> end;
    int maximum = 100;
    ProgressView progress(QStringLiteral("   "));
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
    // An interrupt ends the chain where it is: its pool sends nothing more, and releasing the pool
    // waits for the exchange under way.
    QTimer interrupts;
    QObject::connect(&interrupts, &QTimer::timeout, &context, [&] {
        if (!checkInterrupt() || end)
            return;
        chain.Stop();
        progress.end();
        end = TChainEnd::Failure;
        loop.quit();
    });
    if (checkInterrupt())
        return TChainEnd::Failure;
    if (!start())
        return std::nullopt;
    interrupts.start(50);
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
    case TChainEnd::Failure:
        break;
    }
    return kExitFailure;
}

} // namespace cli
