// nodarix-cli: headless access to Nodarix controllers and to their configuration, firmware and
// flash images, for scripting.
#include "cli/CommandLine.h"
#include "cli/Commands.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return cli::runCommandLine(app.arguments().mid(1), cli::allCommands());
}
