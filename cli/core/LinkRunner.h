#pragma once
// Runs one controller task through a task pool and polls it as a window would, showing the
// progress of transfers on stderr. Shared by every command that talks to a controller.
#include "cli/core/Command.h"
#include "cli/core/Files.h"
#include "comm/CommTask.h"

#include <QByteArray>
#include <functional>
#include <type_traits>

namespace cli {

// A progress bar on stderr: redrawn in place on a terminal, one line per change otherwise.
class ProgressView {
public:
    explicit ProgressView(const QString& label);
    void show(int percent);
    // Ends the bar's line; a later show() starts a new one.
    void end();

private:
    QString label;
    bool terminal;
    int last = -1;
};

// Where a reading task's result goes: a record of the task's own type, or an image of the kind's size.
// The size always travels with the buffer, so the pool's size check guards every read.
class TaskResult {
public:
    TaskResult() = default; // a task that returns nothing
    template <class Record>
    requires std::is_trivially_copyable_v<Record>
    explicit TaskResult(Record& record) : bytes(&record), size(sizeof record) {}
    explicit TaskResult(QByteArray& image)
        : bytes(image.data()), size(static_cast<std::size_t>(image.size())) {}

    void* bytes = nullptr;
    std::size_t size = kResBuforUnsized;
};

// add: queues the task on the pool and returns its identifier; label: the progress bar's name (empty:
// none shown); result: receives a reading task's result. Returns the task's end status, or statFree when
// the pool knows no task of that identifier.
TStatus runTask(const GlobalOptions& options, const std::function<qint32(TCommTask&)>& add,
                const QString& label, TaskResult result = {});

// The same through a pool the caller holds (a command's one connection to the controller).
TStatus runTask(TCommTask& pool, const std::function<qint32(TCommTask&)>& add, const QString& label,
                TaskResult result = {});

// The exit code and message for what runTask returned; prints the message on stderr unless it is
// STATRESOK. statFree is an internal error (exit 1), never a silent controller.
int finish(TStatus status);

} // namespace cli
