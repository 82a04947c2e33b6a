// nodarix-sim: a Nodarix controller of either edition on TCP, for tests, demos and rehearsals
// without hardware. SimOptions reads the command line, SimProgram runs it; SimMemory keeps the
// images and the state file, SimServer speaks the protocol.
#include "sim/SimProgram.h"

#include <QCoreApplication>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("nodarix-sim"));
    return sim::runSimulator(QCoreApplication::arguments());
}
