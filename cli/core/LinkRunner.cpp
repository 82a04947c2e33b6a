#include "cli/core/LinkRunner.h"

#include "cli/core/ChainRunner.h"
#include "cli/core/Interrupt.h"
#include "workflows/TaskStatus.h"

#include <QThread>
#include <cstdio>
#include <unistd.h>

namespace cli {

namespace {

constexpr int kPollMs = 100; // the windows' status timers tick every 100 ms

} // namespace

ProgressView::ProgressView(const QString& label) : label(label), terminal(isatty(fileno(stderr))) {}

void ProgressView::show(int percent) {
    if (percent == last)
        return;
    last = percent;
    if (terminal) {
        const int width = 40, filled = percent * width / 100;
        std::fprintf(stderr, "\r%s [%s%s] %3d%%", label.toUtf8().constData(),
                     QByteArray(filled, '#').constData(), QByteArray(width - filled, '.').constData(),
                     percent);
    } else {
        std::fprintf(stderr, "%s %d%%\n", label.toUtf8().constData(), percent);
    }
    std::fflush(stderr);
}

void ProgressView::end() {
    if (terminal && last >= 0)
        std::fputc('\n', stderr);
    last = -1;
}

TStatus runTask(const GlobalOptions& options, const std::function<qint32(TCommTask&)>& add,
                const QString& label, TaskResult result) {
    TCommTask pool(options.timeoutMs, options.timeoutMs);
    watchPool(pool);
    const struct Unwatch {
        TCommTask& pool;
        ~Unwatch() { unwatchPool(pool); }
    } unwatch{pool};
    return runTask(pool, add, label, result);
}

TStatus runTask(TCommTask& pool, const std::function<qint32(TCommTask&)>& add, const QString& label,
                TaskResult result) {
    const qint32 id = add(pool);
    ProgressView progress(label);
    for (;;) {
        TTaskType kind = taskDigiKiv;
        quint8 percent = 0;
        const TStatus status = pool.GetTaskStatus(id, &kind, &percent, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, result.bytes, result.size);
        if (IsBlockKind(kind) && (status == statProgress || status == STATRESOK))
            progress.show(status == STATRESOK ? 100 : percent);
        if (IsEndStatus(status) || status == statFree) {
            progress.end();
            return status;
        }
        // Interrupted: the task ends at its next step without sending.
        checkInterrupt();
        QThread::msleep(kPollMs);
    }
}

int finish(TStatus status) {
    // An interrupted task ends as a time-out; the interruption is reported instead.
    if (interruptSignal() != 0)
        return kExitFailure;
    if (status == statFree) {
        // The pool knows no such task: the command asked for the wrong one, the controller is not to blame.
        printError(QStringLiteral("nodarix-cli: internal error: the task pool knows no such task"));
        return kExitFailure;
    }
    // Text and exit as a chain's step ending in this status: from the one status table.
    if (status != STATRESOK)
        printError(StatusText(status));
    return exitCode(ChainEndOf(status));
}

} // namespace cli
