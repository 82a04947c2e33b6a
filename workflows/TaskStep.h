#pragma once
// One controller task, queued on a task pool and polled every 100 ms: the step every controller
// chain is made of, in the windows and in the command-line tool alike.
#include "comm/CommTask.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <type_traits>

class QTimer;

// The controller a chain talks to and the pool its tasks go through. The pool is asked for at each
// task, so a window may replace it between two steps (the update window does after a restart).
struct TLinkTarget {
    std::function<TCommTask&()> Pool;
    QString Host;
    quint16 Port = 7080;
    QString Pass;
};

// The port text read as a decimal integer (7080 when it is not one), passed on as its low 16 bits.
quint16 PortNumber(const QString& text);

// Queues one task; the save tasks bind the data they send into the function.
using TQueueTask =
    std::function<qint32(TCommTask&, const QString& Host, quint16 Port, bool Keep, const QString& Pass)>;
// A task that reads a record, and one that sends one.
using TReadTask = qint32 (TCommTask::*)(const QString& Host, quint16 Port, bool Keep, const QString& Pass);
using TSaveTask = qint32 (TCommTask::*)(const QString& Host, quint16 Port, bool Keep, const QString& Pass,
                                        const void* Data);

class TTaskStep : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollIntervalMs = 100;
    // A short task on a fast link ends long before the first tick: a few early polls, 5 ms after the
    // start and then at doubling distances below the interval, see its end without waiting for it.
    static constexpr int kFirstEarlyPollMs = 5;

    explicit TTaskStep(QObject* parent = nullptr);

    // The step's timer (interval 100 ms, stopped until Start): the window's TimerN of this step.
    QTimer* Timer() const { return timer; }

    // One text for all three failures instead of the common ones (a window's write steps).
    void SetFailureText(const QString& text) { failureText = text; }

    // Progress position while the task runs: base + Progres x factor.
    void SetProgress(int base, int factor) {
        progressBase = base;
        progressFactor = factor;
    }

    // Queues a task that reads nothing back (Keep true) and starts polling.
    void Start(const TLinkTarget& target, const TQueueTask& queue) {
        start(target, queue, nullptr, kResBuforUnsized);
    }

    // Queues a reading task; record receives what it read at its successful end, and only when the
    // result has the record's size.
    template <typename Record> void StartRead(const TLinkTarget& target, TReadTask add, Record& record) {
        static_assert(std::is_trivially_copyable_v<Record> && !std::is_pointer_v<Record>,
                      "a task reads into a plain record");
        start(
            target,
            [add](TCommTask& pool, const QString& host, quint16 port, bool keep, const QString& pass) {
                return (pool.*add)(host, port, keep, pass);
            },
            &record, sizeof record);
    }

    // Queues a task that sends record, which must outlive the step.
    template <typename Record>
    void StartSave(const TLinkTarget& target, TSaveTask add, const Record& record) {
        static_assert(std::is_trivially_copyable_v<Record> && !std::is_pointer_v<Record>,
                      "a task sends a plain record");
        startSave(target, add, &record);
    }
    // Queues a task that sends an image held in bytes, which must outlive the step.
    void StartSave(const TLinkTarget& target, TSaveTask add, const QByteArray& image) {
        startSave(target, add, image.constData());
    }
    void Stop();
    bool Running() const;

    // One poll of the task's status (the timer's tick).
    void Poll();

    qint32 Id = 0;

signals:
    void progress(int position);
    // The task ended in failure; text is the status text to show.
    void failed(TStatus status, const QString& text);
    void succeeded();

private:
    void start(const TLinkTarget& target, const TQueueTask& queue, void* ResBufor, std::size_t ResBuforSize);
    void startSave(const TLinkTarget& target, TSaveTask add, const void* data);
    void earlyPoll();
    void stopPolling();

    QTimer* timer;
    QTimer* early; // the early polls, one-shot
    int earlyDelayMs = kFirstEarlyPollMs;
    std::function<TCommTask&()> pool;
    void* resBufor = nullptr;
    std::size_t resBuforSize = kResBuforUnsized;
    QString failureText;
    int progressBase = 0;
    int progressFactor = 0;
};
