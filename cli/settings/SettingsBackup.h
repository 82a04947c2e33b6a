#pragma once
// The pieces of "backup" that the single-controller command and the fleet backup share: the
// read chain with the images as read and the files a backup writes.
#include "cli/core/OptionParser.h"
#include "config/ConfigBackup.h"
#include "workflows/SettingsChains.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace cli {

struct GlobalOptions;

// The raw bytes of an edition's two images as held, and the edition (which names the companion).
struct RawImages {
    QByteArray settings;
    QByteArray companion;
    int edition = kEditionQPA;
};

RawImages rawImages(const TSettingsImages& images, int edition);

// The controller's configuration read with the window's read chain; asRead holds the images as they
// came from the controller, before the read-back.
class ConfigurationRead {
public:
    ConfigurationRead(TNodarixVersion& version, TSettingsImages& images);
    // Runs the chain to its end in a local event loop.
    TChainEnd run(const TLinkTarget& target, bool onlyConfigured);

    TSettingsReadChain chain;
    RawImages asRead;
};

// What writing a read configuration out came to.
struct BackupFiles {
    int exitCode = 0;
    QString status;     // the read-back's status text ("" when the text file could not be written)
    QStringList errors; // one line each, without the command's prefix
};

// Writes the configuration text to `out` with its manifest (OUT.manifest) and, unless imagesDir is
// empty, the images as read into that folder (settings.bin and texts.bin or vars.bin, and the folder's
// manifest), then judges the read-back: exit 6 when the text does not read back or cannot carry
// everything (the files are written all the same). A folder that is a symbolic link is not written into.
BackupFiles writeBackup(const ConfigurationRead& reading, const TSettingsImages& images,
                        const TBackupIdentity& identity, const QString& out, const QString& imagesDir);

// A controller in the --json documents: "controller" (ADDRESS:PORT), "serial", "mac", "edition" and
// "version" from its version record.
QJsonObject controllerJson(const TBackupIdentity& identity);

// The --json fields of a backup written: "file", "hash" (config hash of its text, "" when it does not
// read back) and "status" (the read-back's text).
QJsonObject backupJson(const QString& file, const QString& text, const BackupFiles& written);

// "backup --all" and "backup --hosts FILE": every controller of the network or of a list at once.
int runFleetBackup(const ParsedOptions& parsed, const GlobalOptions& options);

} // namespace cli
