/*
 * Runs the simulator from start to finish. It parses the command line, loads the state file and
 * seed images into one SimMemory, and then either writes the exports and prints the extension
 * records and exits, or saves the state, listens on TCP, optionally answers discovery, and serves
 * until SIGINT or SIGTERM ends the Qt event loop. Signals reach the loop through a socket pair:
 * the handler only writes a byte, and a notifier on the other end quits the loop. A
 * QCoreApplication must already exist, since its instance receives the quit connection and exec
 * runs the loop.
 */
#include "sim/SimProgram.h"

#include "sim/ExtRecordText.h"
#include "sim/SimOptions.h"
#include "sim/SimWire.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitRuntime = 1; // cannot listen
// Also returned when a state file cannot be written at start.
constexpr int kExitUsage = 2;   // bad option, bad seed image, bad state file

void printErr(const QString& text) {
    const QByteArray bytes = (QStringLiteral("nodarix-sim: ") + text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void printOut(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// Self-pipe: the signal handler only writes a byte; the event loop does the rest.
int g_signalFds[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    // write is one of the few calls allowed inside a signal handler. Its result is ignored because
    // there is nothing the handler could safely do on failure.
    [[maybe_unused]] const auto n = ::write(g_signalFds[0], &byte, 1);
}

// Loads the state file and the seed images; on failure returns the message for exit status 2.
std::optional<QString> prepareMemory(const SimOptions& o, SimMemory& memory, bool* changed) {
    *changed = false;
    QString error;
    // A missing state file is not an error. It marks memory as changed, so runSimulator creates
    // the file from the zero-filled memory and seeds.
    if (!o.statePath.isEmpty()) {
        if (QFileInfo::exists(o.statePath)) {
            if (!memory.load(o.statePath, &error))
                return QStringLiteral("state file %1: %2").arg(o.statePath, error);
        } else {
            *changed = true;
        }
    }
    for (const auto& [kind, path] : o.seeds) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("seed %1: cannot open: %2").arg(path, file.errorString());
        // Never more than the largest image plus one byte, so a wrong file cannot eat the memory.
        const QByteArray image = file.read(SimMemory::kFlashSize + 1);
        // Seeds are applied after the state is loaded, so a seed overrides the stored copy of that
        // image.
        if (!memory.seed(kind, image, &error))
            return QStringLiteral("seed %1: %2").arg(path, error);
        *changed = true;
    }
    return std::nullopt;
}

} // namespace

int runSimulator(const QStringList& arguments) {
    SimOptions options;
    if (const auto error = parseSimOptions(arguments, options)) {
        printErr(*error);
        printErr(QStringLiteral("try --help"));
        return kExitUsage;
    }
    if (!options.help.isEmpty()) {
        printOut(options.help);
        return kExitOk;
    }

    SimMemory memory;
    bool changed = false;
    if (const auto error = prepareMemory(options, memory, &changed)) {
        printErr(*error);
        return kExitUsage;
    }

    // QSaveFile writes to a temporary file and only replaces the target on commit, so a failed
    // export leaves any existing file as it was.
    for (const auto& [kind, path] : options.exports) {
        QSaveFile file(path);
        const QByteArray image = memory.image(kind);
        if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size() || !file.commit()) {
            printErr(QStringLiteral("export %1: %2").arg(path, file.errorString()));
            return kExitRuntime;
        }
    }
    // Exports and the dump both return before the state is saved, so they never create or rewrite
    // the state file.
    if (!options.exports.empty() && !options.dumpExt)
        return kExitOk;
    if (options.dumpExt) {
        for (int m = 0; m < kModuleCount; ++m) {
            const auto& record = memory.extRecord(m);
            printOut(record ? describeExtRecord(m, *record)
                            : QStringLiteral("extension module %1: no record received\n").arg(m));
        }
        return kExitOk;
    }

    // Saved only when loading created or changed something, so an unchanged state file is not
    // rewritten at each start.
    if (changed && !options.statePath.isEmpty()) {
        QString error;
        if (!memory.save(options.statePath, &error)) {
            printErr(QStringLiteral("cannot write state file %1: %2").arg(options.statePath, error));
            return kExitUsage;
        }
    }
    if (options.server.showExt) {
        for (int m = 0; m < kModuleCount; ++m) {
            if (const auto& record = memory.extRecord(m))
                printErr(QStringLiteral("stored record:\n") + describeExtRecord(m, *record));
        }
    }

    // Both ends are created before the handlers are installed, so a signal can never find
    // g_signalFds still at -1.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFds) != 0) {
        printErr(QStringLiteral("cannot set up signal handling"));
        return kExitRuntime;
    }
    QSocketNotifier signalNotifier(g_signalFds[1], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, QCoreApplication::instance(),
                     [] { QCoreApplication::quit(); });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls that the signal interrupts resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Ignored so that writing to a client that has gone away returns an error on that socket
    // instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    SimServer server(memory, options.server);
    QString error;
    if (!server.listen(options.bind, options.port, &error)) {
        printErr(QStringLiteral("cannot listen on %1 port %2: %3")
                     .arg(options.bind.toString())
                     .arg(options.port)
                     .arg(error));
        return kExitRuntime;
    }
    // IPv6 addresses are bracketed so that the final colon in ADDRESS:PORT stays unambiguous, for
    // example "[::1]:7080".
    const QString host = options.bind.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(options.bind.toString())
                             : options.bind.toString();
    // server.port() gives the port actually bound, which differs from --port 0. Test scripts can
    // read it from this single stdout line.
    printOut(QStringLiteral("nodarix-sim listening on %1:%2\n").arg(host).arg(server.port()));
    if (options.server.faults.fault != Fault::None)
        printErr(QStringLiteral("fault: %1").arg(options.server.faults.describe()));
    std::optional<SimDiscovery> discovery;
    if (options.discovery) {
        // Set before emplace because the identity is handed to SimDiscovery at construction, and
        // the answers must carry the port actually bound.
        options.identity.tcpPort = server.port();
        discovery.emplace(options.identity, options.bind);
        if (!discovery->start(options.discoveryPort, &error)) {
            printErr(QStringLiteral("cannot answer discovery on UDP port %1: %2")
                         .arg(options.discoveryPort)
                         .arg(error));
            server.shutdown();
            return kExitRuntime;
        }
        printErr(QStringLiteral("answering discovery on UDP port %1").arg(discovery->port()));
    }

    const int status = QCoreApplication::exec();
    // Reached after the signal notifier quits the loop, so shutdown runs on SIGINT and SIGTERM
    // before the exit status is returned.
    server.shutdown();
    return status;
}

} // namespace sim
