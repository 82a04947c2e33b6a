// Controller link commands: version, raw image read and write, flash upload, extension module
// record, HTTP server switch, restart.
#include "cli/Commands.h"
#include "cli/core/ChainRunner.h"
#include "cli/core/LinkRunner.h"
#include "workflows/Recognition.h"
#include "workflows/SettingsChains.h"

#include <QJsonObject>
#include <QTextStream>
#include <cstdio>

namespace cli {
namespace {

// One row per raw image kind: the command-line name, the exact byte count of the image, and
// pointers to the TCommTask members that queue its read and its write. readCommand and
// writeCommand call through these as (pool.*kind->read)(...), so a new kind needs only a row in
// kImageKinds plus the names in findKind's message and the help texts.
struct ImageKind {
    const char* name;
    qsizetype size;
    qint32 (TCommTask::*read)(const QString&, quint16, bool, const QString&);
    qint32 (TCommTask::*write)(const QString&, quint16, bool, const QString&, const void*);
};

// Searched in order by findKind, so names must be unique. The sizes here must agree with the byte
// counts the help texts of "read" and "write" print.
const ImageKind kImageKinds[] = {
    {"qpa-settings", kQpaSettingsSize, &TCommTask::AddTaskConfQPASettRead,
     &TCommTask::AddTaskConfQPASettSave},
    {"qpa-texts", kQpaTextsSize, &TCommTask::AddTaskConfQPATextRead, &TCommTask::AddTaskConfQPATextSave},
    {"qpb-settings", kQpbSettingsSize, &TCommTask::AddTaskConfQPBSettRead,
     &TCommTask::AddTaskConfQPBSettSave},
    {"qpb-vars", kQpbVarsSize, &TCommTask::AddTaskConfQPBVarsRead, &TCommTask::AddTaskConfQPBVarsSave},
};

// Exact, case-sensitive match, so "QPA-settings" is unknown. On no match the error is printed here
// and nullptr returned, which leaves callers only to return kExitUsage.
const ImageKind* findKind(const QString& name) {
    for (const auto& k : kImageKinds)
        if (name == QLatin1String(k.name))
            return &k;
    printError(QStringLiteral(
                   "nodarix-cli: unknown image kind \"%1\" (qpa-settings, qpa-texts, qpb-settings, qpb-vars)")
                   .arg(name));
    return nullptr;
}

// Prefixes the message and returns kExitUsage, so a handler can end with `return usageError(...)`.
int usageError(const QString& message) {
    printError(QStringLiteral("nodarix-cli: ") + message);
    return kExitUsage;
}

// Takes no arguments. It runs one version task, prints six fields as text, and sets seven result
// fields; the MAC appears only in the results.
int versionCommand(const QStringList& args, const GlobalOptions& o) {
    if (!args.isEmpty())
        return usageError(QStringLiteral("version takes no arguments"));
    // Zero-initialised before the task fills it through TaskResult, so a field the controller
    // leaves short still ends in zero bytes.
    TNodarixVersion version{};
    // The empty argument after the task is the progress label, which read and write fill in and
    // this command leaves empty.
    const TStatus status = runTask(
        o, [&](TCommTask& pool) { return pool.AddTaskVersion(o.host, o.port, true, o.password); }, {},
        TaskResult(version));
    // Any status but STATRESOK goes through finish to its exit code, and nothing is printed or
    // set.
    if (status != STATRESOK)
        return finish(status);
    QString text;
    QTextStream out(&text);
    // The text lines pass each field through printableField, where the help promises control
    // characters as \xHH. The JSON results below take FieldText without that step.
    const auto field = [](const char* bytes, std::size_t size) {
        return printableField(FieldText(bytes, size));
    };
    // PCB and Switch are single chars, so they are passed by address with size 1.
    out << "Version: " << field(version.Version, sizeof version.Version) << '\n'
        << "PCB: " << field(&version.PCB, 1) << '\n'
        << "Switch: " << field(&version.Switch, 1) << '\n'
        << "Realization: " << field(version.Realization, sizeof version.Realization) << '\n'
        << "Serial: " << field(version.Serial, sizeof version.Serial) << '\n'
        << "Langue: " << field(version.Langue, sizeof version.Langue) << '\n';
    // QTextStream buffers its writes, so without this flush `text` could still be empty or partial
    // when it is printed.
    out.flush();
    const auto raw = [](const char* bytes, std::size_t size) { return FieldText(bytes, size); };
    setResult(QStringLiteral("version"), raw(version.Version, sizeof version.Version));
    setResult(QStringLiteral("pcb"), raw(&version.PCB, 1));
    setResult(QStringLiteral("switch"), raw(&version.Switch, 1));
    setResult(QStringLiteral("realization"), raw(version.Realization, sizeof version.Realization));
    setResult(QStringLiteral("serial"), raw(version.Serial, sizeof version.Serial));
    setResult(QStringLiteral("language"), raw(version.Langue, sizeof version.Langue));
    setResult(QStringLiteral("mac"), MacText(version));
    printOut(text);
    return kExitOk;
}

// Needs exactly three arguments with "-o" in the middle. "read KIND FILE -o" is refused as a usage
// error.
int readCommand(const QStringList& args, const GlobalOptions& o) {
    if (args.size() != 3 || args[1] != QLatin1String("-o"))
        return usageError(QStringLiteral("usage: read KIND -o FILE"));
    const ImageKind* kind = findKind(args[0]);
    if (!kind)
        return kExitUsage;
    // Sized to the kind's byte count, for example 8192 zero bytes for qpa-settings, before the
    // task fills it through TaskResult.
    QByteArray image(kind->size, '\0');
    const TStatus status = runTask(
        o, [&](TCommTask& pool) { return (pool.*kind->read)(o.host, o.port, true, o.password); },
        QStringLiteral("Odczyt"), TaskResult(image));
    if (status != STATRESOK)
        return finish(status);
    // The file is written only after a successful read, and a write failure gives kExitFailure
    // rather than a usage error.
    return writeFile(args[2], image, TFileAccess::OwnerOnly) ? kExitOk : kExitFailure;
}

// An unknown kind and a file of the wrong size both give kExitUsage. The write member receives
// only a pointer, so its length follows from the kind alone, which is why the size is checked
// exactly.
int writeCommand(const QStringList& args, const GlobalOptions& o) {
    if (args.size() != 2)
        return usageError(QStringLiteral("usage: write KIND FILE"));
    const ImageKind* kind = findKind(args[0]);
    QByteArray image;
    // `!kind` is tested first, so kind->size is never read through a null pointer.
    if (!kind || !readExactFile(args[1], kind->size, image))
        return kExitUsage;
    return finish(runTask(
        o,
        [&](TCommTask& pool) {
            return (pool.*kind->write)(o.host, o.port, true, o.password, image.constData());
        },
        QStringLiteral("Zapis")));
}

// The file must be exactly kFlashImageSize bytes. As the help says, the controller takes the image
// over only after "restart".
int flashUploadCommand(const QStringList& args, const GlobalOptions& o) {
    if (args.size() != 1)
        return usageError(QStringLiteral("usage: flash-upload FILE"));
    QByteArray image;
    if (!readExactFile(args[0], kFlashImageSize, image))
        return kExitUsage;
    return finish(runTask(
        o,
        [&](TCommTask& pool) {
            return pool.AddTaskFlashSave(o.host, o.port, true, o.password, image.constData());
        },
        QStringLiteral("Flash")));
}

// The module number is parsed with toUInt. "x", "-1" and "4" are all refused: the first two leave
// ok false and the last is out of range. The 0..3 range means the quint8 cast loses nothing.
int extSaveCommand(const QStringList& args, const GlobalOptions& o) {
    if (args.size() != 2)
        return usageError(QStringLiteral("usage: ext-save MODULE FILE"));
    bool ok = false;
    const uint module = args[0].toUInt(&ok);
    if (!ok || module > 3)
        return usageError(QStringLiteral("module number \"%1\" must be 0 to 3").arg(args[0]));
    QByteArray record;
    // The record must be exactly kXet16Size bytes; any other size gives kExitUsage before anything
    // is sent.
    if (!readExactFile(args[1], kXet16Size, record))
        return kExitUsage;
    return finish(runTask(o,
                          [&](TCommTask& pool) {
                              return pool.AddTaskExtSave(o.host, o.port, true, o.password,
                                                         static_cast<quint8>(module), record.constData());
                          },
                          {}));
}

// The settings window's HTTP switch chain, with its texts on stderr.
int httpCommand(const QStringList& args, const GlobalOptions& o) {
    // Only the literal, case-sensitive "on" or "off" is accepted.
    if (args.size() != 1 || (args[0] != QLatin1String("on") && args[0] != QLatin1String("off")))
        return usageError(QStringLiteral("usage: http on|off"));
    THttpSwitchChain chain(args[0] == QLatin1String("on"));
    ChainTarget target(o);
    // runChain runs the chain; the lambda starts it on the target's link and reports the start as
    // made. The end of the chain is mapped to the exit code.
    return exitCode(*runChain(chain, [&] {
        chain.Start(target.link());
        return true;
    }));
}

// Takes no arguments. Per the help, success means only that the restart request was sent.
int restartCommand(const QStringList& args, const GlobalOptions& o) {
    if (!args.isEmpty())
        return usageError(QStringLiteral("restart takes no arguments"));
    return finish(runTask(
        o, [&](TCommTask& pool) { return pool.AddTaskUpdate(o.host, o.port, true, o.password); }, {}));
}

} // namespace

// Entries that give only four fields leave the rest to Command's defaults. The version entry's
// last member accepts any argument list.
std::vector<Command> linkCommands() {
    return {
        {QStringLiteral("version"),
         QStringLiteral("[--json]          print the controller's version record"),
         QStringLiteral(
             "Usage: nodarix-cli [global options] version [--json]\n"
             "Prints the controller's version record, one \"name: value\" line per field:\n"
             "Version, PCB, Switch, Realization, Serial, Langue. Control characters a field holds\n"
             "are shown as \\xHH and a backslash as \\\\.\n"
             "--json: one JSON document on stdout instead: {\"version\", \"pcb\", \"switch\",\n"
             "\"realization\", \"serial\", \"language\", \"mac\", \"command\", \"exit\", and \"error\"\n"
             "when the exit status is not 0}.\n"),
         versionCommand,
         false,
         {},
         [](const QStringList&) { return true; }},
        {QStringLiteral("read"), QStringLiteral("KIND -o FILE       read a raw configuration image"),
         QStringLiteral("Usage: nodarix-cli [global options] read KIND -o FILE\n"
                        "Reads a raw image from the controller. KIND and size:\n"
                        "  qpa-settings 8192, qpa-texts 32768, qpb-settings 65536, qpb-vars 16640 bytes.\n"),
         readCommand},
        {QStringLiteral("write"), QStringLiteral("KIND FILE         write a raw configuration image"),
         QStringLiteral("Usage: nodarix-cli [global options] write KIND FILE\n"
                        "Writes a raw image to the controller; FILE must have the kind's exact size\n"
                        "(qpa-settings 8192, qpa-texts 32768, qpb-settings 65536, qpb-vars 16640 bytes).\n"),
         writeCommand, true},
        {QStringLiteral("flash-upload"), QStringLiteral("FILE       upload a 524288-byte flash image"),
         QStringLiteral("Usage: nodarix-cli [global options] flash-upload FILE\n"
                        "Uploads a flash image of exactly 524288 bytes in 2048 blocks. The controller\n"
                        "takes it over only after \"restart\".\n"),
         flashUploadCommand, true},
        {QStringLiteral("ext-save"), QStringLiteral("MODULE FILE    send a 166-byte extension module record"),
         QStringLiteral("Usage: nodarix-cli [global options] ext-save MODULE FILE\n"
                        "Sends a Xet16 extension module record (exactly 166 bytes) for module 0 to 3.\n"),
         extSaveCommand, true},
        {QStringLiteral("http"), QStringLiteral("on|off             switch the controller's HTTP server"),
         QStringLiteral("Usage: nodarix-cli [global options] http on|off\n"), httpCommand, true},
        {QStringLiteral("restart"),
         QStringLiteral("                 restart the controller with the written image"),
         QStringLiteral("Usage: nodarix-cli [global options] restart\n"
                        "Sends the restart request; success means only that it was sent.\n"),
         restartCommand, true},
    };
}

} // namespace cli
