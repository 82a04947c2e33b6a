#include "cli/core/ControllerLock.h"

#include "cli/core/Command.h"
#include "cli/core/Interrupt.h"

#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>
#include <unistd.h>

namespace cli {
namespace {

// The runtime directory; without XDG_RUNTIME_DIR a folder of this user's own in the temporary one
// (Qt's own fallback would warn on stderr at every run).
QString runtimeDirectory() {
    if (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QString own = QDir::temp().filePath(QStringLiteral("nodarix-%1").arg(getuid()));
    if (QDir().mkpath(own))
        QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return own;
}

} // namespace

QString ControllerLock::pathFor(const QString& host, quint16 port) {
    QString name = host.toLower();
    for (QChar& c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('.') && c != QLatin1Char('-'))
            c = QLatin1Char('_');
    return QDir(runtimeDirectory()).filePath(QStringLiteral("nodarix-cli-%1-%2.lock").arg(name).arg(port));
}

bool ControllerLock::acquire(const GlobalOptions& options) {
    const QString path = pathFor(options.host, options.port);
    lock = std::make_unique<QLockFile>(path);
    // A lock left by a process that no longer runs is taken over at once; one of a live process never.
    lock->setStaleLockTime(0);
    QElapsedTimer waited;
    waited.start();
    bool told = false;
    while (!lock->tryLock(0)) {
        if (lock->error() != QLockFile::LockFailedError) {
            printError(QStringLiteral("nodarix-cli: cannot make the lock file %1 (refused: nothing was sent)")
                           .arg(path));
            return false;
        }
        qint64 pid = 0;
        QString hostName, application;
        lock->getLockInfo(&pid, &hostName, &application);
        if (!told) {
            printError(
                QStringLiteral(
                    "nodarix-cli: another writer (process %1) is working on %2:%3; waiting up to %4 ms")
                    .arg(pid)
                    .arg(options.host)
                    .arg(options.port)
                    .arg(options.timeoutMs));
            told = true;
        }
        if (waited.elapsed() >= options.timeoutMs || checkInterrupt()) {
            if (interruptSignal() == 0)
                printError(
                    QStringLiteral("nodarix-cli: refused: process %1 still writes to %2:%3 after %4 ms; "
                                   "nothing was sent (try again when it has ended)")
                        .arg(pid)
                        .arg(options.host)
                        .arg(options.port)
                        .arg(options.timeoutMs));
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

} // namespace cli
