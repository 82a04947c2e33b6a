#pragma once
// The simulator's command line: where it listens, the version record it answers with, discovery,
// the server's behaviour (faults, log), and the images and state it starts from.
#include "sim/SimDiscovery.h"
#include "sim/SimMemory.h"
#include "sim/SimServer.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace sim {

struct SimOptions {
    QHostAddress bind;
    quint16 port = 7080;
    QByteArray versionRecord;
    QString statePath;
    std::vector<std::pair<SeedKind, QString>> seeds;
    ServerConfig server;
    bool dumpExt = false;
    std::vector<std::pair<SeedKind, QString>> exports;
    bool discovery = false;
    quint16 discoveryPort = kDiscoveryPort;
    DiscoveryIdentity identity;
    QString help; // --help: the help text, and nothing else is read
};

// Parses the command line (arguments[0] is the program); on failure returns the message for exit
// status 2.
std::optional<QString> parseSimOptions(const QStringList& arguments, SimOptions& o);

} // namespace sim
