// The resources window's upload against simulators: a QPA controller keeps its settings and texts
// and is backed up first; an upload never goes into a controller of the other edition.
#include "config/ConfigBackup.h"
#include "tests/support/DemoQpaImages.h"
#include "tests/windows/ResourcesWindowFixture.h"
#include "tests/windows/WindowChecks.h"

#include <QDir>

namespace {

class ResourcesClicks : public ResourcesWindow {
protected:
    // A QPA controller seeded with the demonstration configuration.
    std::unique_ptr<SimProcess> startSeeded() {
        return startSim({"--log", "--seed",
                         "qpa-settings=" + put(dir, QStringLiteral("s.bin"), demo.settings), "--seed",
                         "qpa-texts=" + put(dir, QStringLiteral("t.bin"), demo.texts)});
    }
    DemoQpaImages demo;
};

TEST_F(ResourcesClicks, QpaUploadKeepsTheSettingsAndTextsAndBacksThemUpFirst) {
    const auto sim = startSeeded();
    run(window->Panel->Button8);
    run(window->Button1);
    ASSERT_EQ(status(), QStringLiteral("Zasoby załadowane OK.")) << statuses.join(" | ").toStdString();
    const QString folder = window->UploadChain->BackupFolder;
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_EQ(QDir(folder).absolutePath().section(QLatin1Char('/'), 0, -2), QDir(dir.path()).absolutePath())
        << "the backup goes into the start directory";
    EXPECT_LT(statuses.indexOf(QStringLiteral("Kopia konfiguracji: ") + folder),
              statuses.indexOf(QStringLiteral("Ładowanie zasobów nodarix-a ...")));
    EXPECT_EQ(readFile(QDir(folder).filePath(QLatin1String(kBackupSettingsFile))), demo.settings);
    EXPECT_EQ(readFile(QDir(folder).filePath(QLatin1String(kBackupTextsFile))), demo.texts);
    EXPECT_EQ(bar()->value(), bar()->maximum());
    sim->stop();
    EXPECT_EQ(exported("qpa-settings"), demo.settings) << "addresses, logic and names survive the upload";
    EXPECT_EQ(exported("qpa-texts"), demo.texts);
}

// Recognised as QPA, then the port of a QPB controller: the upload asks first and sends nothing.
TEST_F(ResourcesClicks, AnUploadNeverGoesIntoAControllerOfTheOtherEdition) {
    const auto qpa = startSeeded();
    run(window->Panel->Button8);
    ASSERT_EQ(window->Panel->EditionIndex(), 0);
    SimProcess qpb({"--edition", "QPB", "--log"});
    ASSERT_TRUE(qpb.started()) << qpb.failure().toStdString();
    window->Panel->Edit2->setText(QString::number(qpb.port()));
    EXPECT_EQ(window->Panel->ControllerLabel->text(), QStringLiteral("Nodarix: nie sprawdzono"));
    run(window->Button1);
    EXPECT_EQ(status(), QStringLiteral("Błąd: nie rozpoznano typu Nodarix-a."));
    qpb.stop();
    EXPECT_FALSE(qpb.log().contains(" 0xA1 ") || qpb.log().contains(" 0xA6 ")) << qpb.log().toStdString();
    EXPECT_FALSE(QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() > 0)
        << "nothing backed up";
}

} // namespace
