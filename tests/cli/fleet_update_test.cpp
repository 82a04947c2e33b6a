// nodarix-cli update --hosts: ten simulators, one of which loses its connection in the middle of its
// firmware write. The canary first, then four at once, nothing new after the failure; the controllers
// not started keep every byte; the state file lets a second run finish the failed one from its own
// backup and start the rest; the table, the JSON document and the exit statuses. A fleet rehearsal
// writes nothing, and the options that do not go with a fleet are refused.
#include "tests/support/CliProcess.h"
#include "tests/support/DemoQpaImages.h"
#include "tests/support/SimProcess.h"
#include "tests/support/SimState.h"
#include "tests/support/TestFiles.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Updatable simulators holding the demonstration configuration, each with a state file.
class Fleet {
public:
    Fleet(const QTemporaryDir& dir, int count, int failing) : dir(dir) {
        EXPECT_TRUE(writeBytes(dir.filePath("s.bin"), demo.settings));
        EXPECT_TRUE(writeBytes(dir.filePath("t.bin"), demo.texts));
        for (int i = 1; i <= count; ++i) {
            QStringList arguments{"--jumper",
                                  "--version-text",
                                  "V4.0.1",
                                  "--restart-ms",
                                  "100",
                                  "--serial",
                                  serial(i),
                                  "--mac",
                                  QStringLiteral("02-00-00-00-01-%1").arg(i, 2, 10, QLatin1Char('0')),
                                  "--state",
                                  statePath(i),
                                  "--seed",
                                  "qpa-settings=" + dir.filePath("s.bin"),
                                  "--seed",
                                  "qpa-texts=" + dir.filePath("t.bin")};
            if (i == failing)
                arguments << "--fault"
                          << "power-cut=1";
            sims.push_back(std::make_unique<SimProcess>(arguments));
        }
    }

    bool started() const {
        for (const auto& sim : sims)
            if (!sim->started())
                return false;
        return true;
    }
    static QString serial(int i) { return QStringLiteral("FLT-%1").arg(i); }
    QString where(int i) const {
        return QStringLiteral("%1:%2").arg(sims[i - 1]->host()).arg(sims[i - 1]->port());
    }
    QString statePath(int i) const { return dir.filePath(QStringLiteral("sim%1.state").arg(i)); }
    QString hosts() const {
        QStringList lines;
        for (std::size_t i = 1; i <= sims.size(); ++i)
            lines << where(static_cast<int>(i));
        return put(dir, "hosts", lines.join('\n').toUtf8());
    }
    // The whole flash area the simulator holds now (its QPA settings, texts and firmware).
    QByteArray flash(int i) const { return ExportedImage(statePath(i), QStringLiteral("flash")); }

private:
    const QTemporaryDir& dir;
    DemoQpaImages demo;
    std::vector<std::unique_ptr<SimProcess>> sims;
};

QJsonObject documentOf(const CliRun& run) {
    QJsonParseError error{};
    const QJsonObject document = QJsonDocument::fromJson(run.out.toUtf8(), &error).object();
    EXPECT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();
    EXPECT_EQ(document.value("exit").toInt(-1), run.exitCode);
    return document;
}

// Each controller's result in the document, in the list's order.
QStringList resultsOf(const QJsonObject& document) {
    QStringList results;
    for (const QJsonValue& c : document.value("controllers").toArray())
        results << c.toObject().value("result").toString();
    return results;
}

QStringList updateFleet(const QString& hosts, const QString& dir) {
    return {"--timeout",    "1500",           "update",  "--hosts",           hosts, "--restart-wait", "0",
            "--backup-dir", dir + "/backups", "--state", dir + "/fleet.state"};
}

TEST(FleetUpdateCli, StopsAtTheFailureAndASecondRunFinishesFromTheState) {
    QTemporaryDir dir;
    Fleet fleet(dir, 10, 2);
    ASSERT_TRUE(fleet.started());
    std::vector<QByteArray> before{{}};
    for (int i = 1; i <= 10; ++i)
        before.push_back(fleet.flash(i));
    const QString hosts = fleet.hosts();

    const CliRun first = RunCli(updateFleet(hosts, dir.path()) +
                                QStringList{"--canary", "1", "--jobs", "4", "--max-failures", "0", "--json"});
    EXPECT_EQ(first.exitCode, 10) << first.err.toStdString();
    const QJsonObject document = documentOf(first);
    // The canary alone, then four at once: the failing one and the three beside it, which finish;
    // nothing starts after the failure.
    EXPECT_EQ(resultsOf(document),
              QStringList({"updated", "failed", "updated", "updated", "updated", "not started", "not started",
                           "not started", "not started", "not started"}))
        << first.err.toStdString();
    const QJsonObject failed = document.value("controllers").toArray().at(1).toObject();
    EXPECT_EQ(failed.value("serial").toString(), Fleet::serial(2));
    EXPECT_EQ(failed.value("before").toString(), "V4.0.1");
    EXPECT_TRUE(failed.value("cleared").toBool());
    EXPECT_TRUE(failed.value("backup").toString().contains("/backups/FLT-2_")) << first.out.toStdString();
    const QJsonObject updated = document.value("controllers").toArray().at(0).toObject();
    EXPECT_EQ(updated.value("after").toString(), "V4.1.3");
    EXPECT_EQ(document.value("failed").toInt(), 1);
    EXPECT_EQ(document.value("not_started").toInt(), 5);
    for (int i = 6; i <= 10; ++i)
        EXPECT_TRUE(fleet.flash(i) == before[i]) << "controller " << i << " was written to";
    EXPECT_FALSE(fleet.flash(2) == before[2]);
    // The table and the summary went to stderr with the document on stdout.
    EXPECT_TRUE(first.err.contains("CONTROLLER")) << first.err.toStdString();
    EXPECT_TRUE(first.err.contains(QStringLiteral("updated 4 of 10 controllers; failed: %1; not started: %2")
                                       .arg(fleet.where(2), fleet.where(6))))
        << first.err.toStdString();

    const CliRun second = RunCli(updateFleet(hosts, dir.path()));
    EXPECT_EQ(second.exitCode, 0) << second.out.toStdString() << second.err.toStdString();
    EXPECT_TRUE(second.err.contains(
        fleet.where(2) + "  Wznowienie aktualizacji z kopii: " + failed.value("backup").toString()))
        << second.err.toStdString();
    const QStringList lines = second.out.split('\n');
    for (int i = 1; i <= 10; ++i) {
        const bool again = i == 2 || i >= 6;
        const QString row =
            lines.filter(QRegularExpression("^" + QRegularExpression::escape(fleet.where(i)) + " "))
                .value(0)
                .simplified();
        EXPECT_TRUE(row.startsWith(
            QStringLiteral("%1 %2 V4.0.1 V4.1.3 %3")
                .arg(fleet.where(i), Fleet::serial(i),
                     again ? QStringLiteral("updated /") : QStringLiteral("already updated /"))))
            << row.toStdString() << "\n"
            << second.out.toStdString();
    }
    EXPECT_TRUE(second.out.endsWith("updated 10 of 10 controllers\n")) << second.out.toStdString();
    // The resumed controller holds its configuration again, as the one updated at once does.
    EXPECT_EQ(fleet.flash(2).mid(0x600, 8192), fleet.flash(1).mid(0x600, 8192));

    // A third run has nothing left to do.
    const CliRun third = RunCli(updateFleet(hosts, dir.path()) + QStringList{"--json"});
    EXPECT_EQ(third.exitCode, 0);
    EXPECT_EQ(resultsOf(documentOf(third)), QStringList(10, "already updated"));
}

TEST(FleetUpdateCli, ARehearsalWritesNothing) {
    QTemporaryDir dir;
    Fleet fleet(dir, 2, 0);
    ASSERT_TRUE(fleet.started());
    const QByteArray first = fleet.flash(1);
    const CliRun r = RunCli(updateFleet(fleet.hosts(), dir.path()) + QStringList{"--rehearse", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(resultsOf(documentOf(r)), QStringList({"rehearsed", "rehearsed"}));
    EXPECT_FALSE(QFile::exists(dir.filePath("fleet.state")));
    EXPECT_TRUE(fleet.flash(1) == first);
}

TEST(FleetUpdateCli, OptionsThatDoNotGoWithAFleetAreRefused) {
    QTemporaryDir dir;
    const QString hosts = put(dir, "hosts", "127.0.0.1:9\n");
    const QString notState = put(dir, "not-state", "{\"something\": 1}");
    for (const QStringList& extra :
         {QStringList{"--canary", "x"}, QStringList{"--max-failures", "-1"}, QStringList{"--jobs", "0"},
          QStringList{"--resume", dir.path()}, QStringList{"--rehearse", "--from", dir.path()},
          QStringList{"--all"}, QStringList{"--state", notState}, QStringList{"--lang", "DE"}}) {
        const CliRun r = RunCli(QStringList{"update", "--hosts", hosts} + extra);
        EXPECT_EQ(r.exitCode, 2) << extra.join(' ').toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
}

} // namespace
