#pragma once
// What the fleet commands (backup, drift and update over --all or --hosts FILE) share: the list of
// controllers, from a hosts file or a discovery scan, and a pool that runs a piece of work on each
// of them in their order, at most N at once, on the one event loop.
#include "cli/settings/SettingsBackup.h"

#include <QString>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace cli {

struct FleetController {
    QString host;
    quint16 port = 0;
    QString label() const { return QStringLiteral("%1:%2").arg(host).arg(port); }
};

// --all [--wait MS] or --hosts FILE, and --jobs N, of a fleet command.
struct FleetSelection {
    bool all = false;
    int waitMs = 2000;
    int jobs = 0;
    std::vector<FleetController> controllers; // the hosts file's; the scan's once discovered
};

// Reads the options and the hosts file (a bad or repeated line refused with exit 2 before anything is
// sent, an unreadable file exit 1); prints why and sets exitCode when it fails.
std::optional<FleetSelection> selectFleet(const QString& command, const ParsedOptions& parsed,
                                          quint16 defaultPort, int defaultJobs, int& exitCode);

// With --all: the controllers that answer a discovery scan (bounded, trusted answers only). False,
// after saying so, when none answered.
bool discoverFleet(const QString& command, FleetSelection& selection, quint16 defaultPort);

// A fleet command's message on stderr: "nodarix-cli COMMAND: message".
void fleetError(const QString& command, const QString& message);

// Runs work on `count` items in their order, at most `jobs` at once: start(i, done) begins item i,
// whose work calls done() once it has ended (also from within start). Once stopStarting() says so no
// new item starts; the ones running finish. Returns how many items were started.
using FleetStart = std::function<void(std::size_t index, std::function<void()> done)>;
std::size_t runFleetPool(std::size_t count, int jobs, const FleetStart& start,
                         const std::function<bool()>& stopStarting = {});

} // namespace cli
