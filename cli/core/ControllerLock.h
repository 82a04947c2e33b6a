#pragma once
// One writer per controller on this computer: every command that writes to a controller holds a lock
// named by its address and port, so that two runs cannot interleave their writes.
#include <QLockFile>
#include <QString>
#include <memory>

namespace cli {

struct GlobalOptions;

class ControllerLock {
public:
    // Takes the lock of options' host and port, waiting up to the time-out for another writer to
    // end. False after a message on stderr when it could not be taken (nothing was sent).
    bool acquire(const GlobalOptions& options);

    // The lock file of a controller, in the user's runtime directory.
    static QString pathFor(const QString& host, quint16 port);

private:
    std::unique_ptr<QLockFile> lock;
};

} // namespace cli
