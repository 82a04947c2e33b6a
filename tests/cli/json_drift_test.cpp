// nodarix-cli --json results, config hash and drift against simulators: each document parsed with
// its fields checked, also for a failure; the configuration's identity equal for a file and for the
// controller it was restored to; drift after one controller's configuration changed through restore.
#include "tests/support/CliProcess.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestFiles.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Formats "host:port", the form the tool uses for the controller field and for hosts-file lines.
QString where(const SimProcess& sim) {
    return QStringLiteral("%1:%2").arg(sim.host()).arg(sim.port());
}

// Points a command at one simulator with a --timeout of 800.
QStringList at(const SimProcess& sim) {
    return {"--timeout", "800", "--host", sim.host(), "--port", QString::number(sim.port())};
}

// stdout of a --json run as one JSON object; a test failure when it is anything else.
QJsonObject documentOf(const CliRun& run) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(run.out.toUtf8(), &error);
    // A parse failure prints the parser's message together with the whole stdout.
    EXPECT_EQ(error.error, QJsonParseError::NoError)
        << error.errorString().toStdString() << "\nstdout: " << run.out.toStdString();
    EXPECT_TRUE(document.isObject()) << run.out.toStdString();
    // The default of -1 makes a missing "exit" field fail the check. The document's own status
    // must equal the process exit code.
    EXPECT_EQ(document.object().value("exit").toInt(-1), run.exitCode) << run.out.toStdString();
    // The object is returned even after a failed check (possibly empty), so later field checks
    // still run and report.
    return document.object();
}

// Accepts exactly 64 lowercase hexadecimal characters. Uppercase letters, or 63 or 65 characters,
// do not match.
bool isHash(const QString& text) {
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    return hex.match(text).hasMatch();
}

// The controller's configuration with one text changed, as a file without a manifest.
QString changedCopy(const QTemporaryDir& dir, const QString& backup, const QString& name) {
    QByteArray text = readFile(backup);
    // The backup must contain an empty text16_0 line with CRLF. Otherwise the test fails and shows
    // the first 400 bytes.
    EXPECT_TRUE(text.contains("\ttext16_0=\r\n")) << text.left(400).toStdString();
    // Setting text16_0 to "Zmiana" gives the single difference that later diff and drift checks
    // look for.
    text.replace("\ttext16_0=\r\n", "\ttext16_0=Zmiana\r\n");
    // Only the text is written, with no manifest file beside it.
    return put(dir, name, text);
}

TEST(JsonCli, EachResultParsesWithItsFields) {
    QTemporaryDir dir;
    // A fixed serial and MAC so the version document can be compared field by field.
    SimProcess sim({"--serial", "JSON-1", "--mac", "02-00-00-00-00-41"});
    ASSERT_TRUE(sim.started()) << sim.failure().toStdString();

    const CliRun version = RunCli(at(sim) + QStringList{"version", "--json"});
    ASSERT_EQ(version.exitCode, 0) << version.err.toStdString();
    const QJsonObject v = documentOf(version);
    EXPECT_EQ(v.value("command").toString(), "version");
    EXPECT_EQ(v.value("serial").toString(), "JSON-1");
    EXPECT_EQ(v.value("version").toString(), "V4.1.3");
    EXPECT_EQ(v.value("mac").toString(), "02-00-00-00-00-41");
    // A successful document carries no "error" field.
    EXPECT_FALSE(v.contains("error"));

    const QString file = dir.filePath("one.ndrx");
    const CliRun backup = RunCli(at(sim) + QStringList{"backup", "-o", file, "--json"});
    ASSERT_EQ(backup.exitCode, 0) << backup.err.toStdString();
    const QJsonObject b = documentOf(backup);
    EXPECT_EQ(b.value("controller").toString(), where(sim));
    EXPECT_EQ(b.value("serial").toString(), "JSON-1");
    EXPECT_EQ(b.value("edition").toString(), "QPA");
    EXPECT_EQ(b.value("file").toString(), file);
    EXPECT_EQ(b.value("status").toString(), "Konfiguracja OK.");
    // The text's own line went to stderr: stdout holds the document alone.
    EXPECT_TRUE(backup.err.contains("Konfiguracja OK.")) << backup.err.toStdString();
    // The hash from the backup document is the reference for every identity check that follows.
    const QString held = b.value("hash").toString();
    EXPECT_TRUE(isHash(held)) << held.toStdString();

    // The same configuration, whatever the file's line ends or encoding, has the same identity.
    const CliRun hash = RunCli({"config", "hash", file});
    EXPECT_EQ(hash.exitCode, 0) << hash.err.toStdString();
    // config hash prints the hash followed by one LF, and nothing more.
    EXPECT_EQ(hash.out, held + "\n");
    QByteArray lf = readFile(file);
    // Converting CRLF to LF and prepending the UTF-8 byte order mark (EF BB BF) must leave the
    // hash unchanged.
    lf.replace("\r\n", "\n");
    EXPECT_EQ(RunCli({"config", "hash", put(dir, "lf.ndrx", "\xEF\xBB\xBF" + lf)}).out, held + "\n");

    // Restored to the controller, a changed file and the controller's configuration are one identity.
    const QString changed = changedCopy(dir, file, "changed.ndrx");
    const QString changedHash = RunCli({"config", "hash", changed}).out.trimmed();
    // The changed file must have a valid hash that differs from the original.
    EXPECT_TRUE(isHash(changedHash) && changedHash != held) << changedHash.toStdString();
    // --verify makes the restore document report both written and verified.
    const CliRun restore = RunCli(at(sim) + QStringList{"restore", changed, "--verify", "--json"});
    ASSERT_EQ(restore.exitCode, 0) << restore.err.toStdString();
    const QJsonObject r = documentOf(restore);
    EXPECT_EQ(r.value("file").toString(), changed);
    EXPECT_EQ(r.value("hash").toString(), changedHash);
    EXPECT_EQ(r.value("serial").toString(), "JSON-1");
    EXPECT_TRUE(r.value("written").toBool());
    EXPECT_TRUE(r.value("verified").toBool());
    const CliRun again = RunCli(at(sim) + QStringList{"backup", "-o", dir.filePath("again.ndrx"), "--json"});
    // Backing up the controller again gives the changed file's hash, so the file and the
    // controller share one identity.
    EXPECT_EQ(documentOf(again).value("hash").toString(), changedHash);

    const CliRun diff = RunCli({"config", "diff", "--json", file, changed});
    // config diff exits with 1 when the files differ.
    EXPECT_EQ(diff.exitCode, 1) << diff.err.toStdString();
    const QJsonObject d = documentOf(diff);
    // The default of true makes a missing "equal" field fail as well.
    EXPECT_FALSE(d.value("equal").toBool(true));
    ASSERT_EQ(d.value("differences").toArray().size(), 1) << diff.out.toStdString();
    EXPECT_TRUE(d.value("differences").toArray().at(0).toString().contains("Zmiana"))
        << diff.out.toStdString();
    // Even an expected difference puts its exit status into "error".
    EXPECT_EQ(d.value("error").toString(), "exit status 1");
}

// A failure is a document too, with the exit status unchanged and what went wrong.
TEST(JsonCli, AFailureIsReportedInTheDocument) {
    QTemporaryDir dir;
    SimProcess silent({"--fault", "silent"});
    ASSERT_TRUE(silent.started()) << silent.failure().toStdString();
    // An empty expected error only requires "error" to be non-empty. The last case gives config
    // diff a single file.
    const struct {
        QStringList args;
        int exit;
        const char* error;
    } cases[] = {
        {at(silent) + QStringList{"backup", "-o", dir.filePath("x.ndrx"), "--json"}, 3, "nie odpowiada"},
        {at(silent) + QStringList{"version", "--json"}, 3, ""},
        {at(silent) + QStringList{"restore", dir.filePath("missing.ndrx"), "--json"}, 1, "cannot read"},
        {{"config", "diff", "--json", dir.filePath("a.ndrx")}, 2, ""},
    };
    for (const auto& c : cases) {
        const CliRun run = RunCli(c.args);
        // Labels any failure inside the loop with the command it came from.
        SCOPED_TRACE(c.args.join(' ').toStdString());
        EXPECT_EQ(run.exitCode, c.exit) << run.err.toStdString();
        const QJsonObject document = documentOf(run);
        EXPECT_FALSE(document.value("error").toString().isEmpty()) << run.out.toStdString();
        EXPECT_TRUE(document.value("error").toString().contains(QLatin1String(c.error)))
            << run.out.toStdString();
    }
    // A text that does not read has no identity.
    const CliRun hash =
        RunCli({"config", "hash", put(dir, "bad.ndrx", "#version=V4.1.3QPAD\r\n#settings\r\nip_0=x\r\n")});
    // The text has a settings line without its leading tab. config hash must exit with 6 and print
    // nothing on stdout.
    EXPECT_EQ(hash.exitCode, 6) << hash.err.toStdString();
    EXPECT_TRUE(hash.out.isEmpty());
}

// The lines of a drift run, by controller: its line and the difference lines after it.
QStringList driftLines(const CliRun& run, const QString& controller) {
    QStringList lines;
    bool in = false;
    // A line not indented by two spaces starts a new block, and that block is kept only if it
    // begins with the controller and a tab. Indented lines follow whichever block they sit under,
    // so a changed controller yields its own line plus its difference lines.
    for (const QString& line : run.out.split('\n')) {
        if (!line.startsWith("  "))
            in = line.startsWith(controller + '\t');
        if (in)
            lines << line;
    }
    return lines;
}

TEST(DriftCli, SameChangedNoBackupAndFailed) {
    QTemporaryDir dir;
    SimProcess kept({"--serial", "DRIFT-1", "--mac", "02-00-00-00-00-51"});
    SimProcess changed({"--serial", "DRIFT-2", "--mac", "02-00-00-00-00-52"});
    SimProcess fresh({"--serial", "DRIFT-3", "--mac", "02-00-00-00-00-53"});
    SimProcess silent({"--fault", "silent"});
    for (const SimProcess* sim : {&kept, &changed, &fresh, &silent})
        ASSERT_TRUE(sim->started()) << sim->failure().toStdString();
    const QString backups = dir.filePath("backups");
    // Only two of the four controllers are backed up, which leaves fresh with no backup to compare
    // against.
    const QString backedUp = put(dir, "backed-up", (where(kept) + "\n" + where(changed)).toUtf8());
    ASSERT_EQ(RunCli({"--timeout", "800", "backup", "--hosts", backedUp, "-o", backups}).exitCode, 0);

    // The backup is found by serial under the backups folder, as the fleet backup names it.
    const QString newText = changedCopy(dir, backups + "/DRIFT-2.ndrx", "new.ndrx");
    ASSERT_EQ(RunCli(at(changed) + QStringList{"restore", newText}).exitCode, 0);

    const QString all =
        put(dir, "all",
            QStringList{where(kept), where(changed), where(fresh), where(silent)}.join('\n').toUtf8());
    const CliRun drift = RunCli({"--timeout", "800", "drift", "--hosts", all, "--against", backups});
    // With one controller failing, the exit status is 3. When the failure is absent (the run
    // below), the change alone gives 1, so the failure outranks the change.
    EXPECT_EQ(drift.exitCode, 3) << drift.out.toStdString() << drift.err.toStdString();
    EXPECT_EQ(driftLines(drift, where(kept)), QStringList{where(kept) + "\tDRIFT-1\tsame"});
    const QStringList changedLines = driftLines(drift, where(changed));
    ASSERT_EQ(changedLines.size(), 2) << drift.out.toStdString();
    EXPECT_EQ(changedLines.at(0), where(changed) + "\tDRIFT-2\tchanged");
    EXPECT_TRUE(changedLines.at(1).contains("Zmiana")) << changedLines.at(1).toStdString();
    EXPECT_EQ(driftLines(drift, where(fresh)), QStringList{where(fresh) + "\tDRIFT-3\tno backup"});
    // A controller that could not be read has an empty serial field.
    EXPECT_EQ(driftLines(drift, where(silent)),
              QStringList{where(silent) + "\t\tfailed\tBłąd: nodarix nie odpowiada."});
    EXPECT_TRUE(drift.out.endsWith("1 same, 1 changed, 1 without backup, 1 failed\n"))
        << drift.out.toStdString();

    // Every controller read: changed is 1; the document lists each with its state.
    const QString readable =
        put(dir, "readable", QStringList{where(kept), where(changed)}.join('\n').toUtf8());
    const CliRun json =
        RunCli({"--timeout", "800", "drift", "--hosts", readable, "--against", backups, "--json"});
    EXPECT_EQ(json.exitCode, 1) << json.err.toStdString();
    const QJsonObject document = documentOf(json);
    const QJsonArray controllers = document.value("controllers").toArray();
    // The document lists the controllers in the hosts file's order.
    ASSERT_EQ(controllers.size(), 2) << json.out.toStdString();
    EXPECT_EQ(controllers.at(0).toObject().value("state").toString(), "same");
    EXPECT_EQ(controllers.at(1).toObject().value("state").toString(), "changed");
    EXPECT_EQ(controllers.at(1).toObject().value("serial").toString(), "DRIFT-2");
    // The document names the backup file that the comparison used.
    EXPECT_EQ(controllers.at(1).toObject().value("backup").toString(), backups + "/DRIFT-2.ndrx");
    EXPECT_EQ(controllers.at(1).toObject().value("differences").toArray().size(), 1);
    EXPECT_EQ(document.value("changed").toInt(), 1);

    // Back as it was backed up: nothing drifted.
    ASSERT_EQ(RunCli(at(changed) + QStringList{"restore", backups + "/DRIFT-2.ndrx"}).exitCode, 0);
    // After restoring the backup, drift finds nothing and exits with 0.
    const CliRun same = RunCli({"--timeout", "800", "drift", "--hosts", readable, "--against", backups});
    EXPECT_EQ(same.exitCode, 0) << same.out.toStdString() << same.err.toStdString();
}

TEST(DriftCli, UsageErrorsSendNothing) {
    QTemporaryDir dir;
    const QString hosts = put(dir, "hosts", "127.0.0.1:9\n");
    // The refused combinations are: no --against; no --hosts; an --against folder that does not
    // exist; --all together with --hosts. Each one exits with 2.
    for (const QStringList& args :
         {QStringList{"drift", "--hosts", hosts}, QStringList{"drift", "--against", dir.path()},
          QStringList{"drift", "--hosts", hosts, "--against", dir.filePath("none")},
          QStringList{"drift", "--all", "--hosts", hosts, "--against", dir.path()}}) {
        const CliRun r = RunCli(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString() << r.err.toStdString();
    }
}

} // namespace
