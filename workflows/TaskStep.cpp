/*
 * Runs one controller task: start queues it through the pool function and keeps its identifier,
 * then a repeating 100 ms timer and a chain of one-shot early polls both call Poll. Poll asks the
 * pool for the task's status, filling the result buffer given at the start. A finished status
 * stops both timers and emits failed or succeeded; a running status emits the scaled progress.
 * Each call to the pool function asks for the pool again.
 */
#include "workflows/TaskStep.h"

#include "workflows/TaskStatus.h"

#include <QTimer>

quint16 PortNumber(const QString& text) {
    bool ok = false;
    const int number = text.toInt(&ok, 10);
    // A number too large for 16 bits keeps its low bits, e.g. "70000" gives 70000 − 65536 = 4464.
    return static_cast<quint16>(ok ? number : 7080);
}

// Both timers are children of the step and stay stopped until start.
TTaskStep::TTaskStep(QObject* parent) : QObject(parent), timer(new QTimer(this)), early(new QTimer(this)) {
    timer->setInterval(kPollIntervalMs);
    connect(timer, &QTimer::timeout, this, &TTaskStep::Poll);
    early->setSingleShot(true);
    connect(early, &QTimer::timeout, this, &TTaskStep::earlyPoll);
}

void TTaskStep::start(const TLinkTarget& target, const TQueueTask& queue, void* ResBufor,
                      std::size_t ResBuforSize) {
    pool = target.Pool;
    resBufor = ResBufor;
    resBuforSize = ResBuforSize;
    // The pool function is called here and again at every poll, so a replaced pool is used from
    // the next call on.
    Id = queue(pool(), target.Host, target.Port, true, target.Pass);
    timer->start();
    // Each start resets the early delay, so a step reused by its chain again polls first after 5
    // ms.
    earlyDelayMs = kFirstEarlyPollMs;
    early->start(earlyDelayMs);
}

void TTaskStep::startSave(const TLinkTarget& target, TSaveTask add, const void* data) {
    start(
        target,
        [add, data](TCommTask& pool, const QString& host, quint16 port, bool keep, const QString& pass) {
            // The save task gets the bound data pointer; no result buffer is read back.
            return (pool.*add)(host, port, keep, pass, data);
        },
        nullptr, kResBuforUnsized);
}

void TTaskStep::Stop() {
    stopPolling();
}

void TTaskStep::stopPolling() {
    timer->stop();
    early->stop();
}

void TTaskStep::earlyPoll() {
    Poll();
    // A step started again from its own end has its early polls scheduled afresh.
    if (early->isActive())
        return;
    // With 5 ms at the start the early polls fall at 5, 15, 35, 75 and 155 ms; the next delay,
    // 160, is not below 100, so the chain stops there.
    earlyDelayMs *= 2;
    // No more early polls once the step has ended, because its end stops timer.
    if (timer->isActive() && earlyDelayMs < kPollIntervalMs)
        early->start(earlyDelayMs);
}

bool TTaskStep::Running() const {
    return timer->isActive();
}

void TTaskStep::Poll() {
    // A tick after the step has ended, or one that comes before any pool was set, does nothing.
    if (!timer->isActive() || !pool)
        return;
    TTaskType kind{};
    quint8 Progres = 0;
    const TStatus status = pool().GetTaskStatus(Id, &kind, &Progres, nullptr, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, resBufor, resBuforSize);
    switch (status) {
    case statFree:
    case statWait:
        return;
    case statProgress:
        // E.g. base 49152, Progres 10 and factor 100 emit 50152.
        emit progress(progressBase + Progres * progressFactor);
        return;
    case statResTimeOut:
    case statResUnkn:
    case statResErr:
        stopPolling();
        // An empty failureText keeps the table's text for each of the three statuses.
        emit failed(status, failureText.isEmpty() ? StatusText(status) : failureText);
        return;
    case STATRESOK:
        stopPolling();
        emit succeeded();
        return;
    }
}
