// What the settings and resources windows do with files: texts that hold no configuration or lose
// lines, paths that are not regular files, and a disk with no room left (the test runs again in a
// private mount namespace where the disk is a full tmpfs).
#include "tests/support/FullDisk.h"
#include "tests/support/TestFiles.h"
#include "tests/windows/ResourcesWindowFixture.h"
#include "tests/windows/SettingsWindowFixture.h"
#include "workflows/Recognition.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <sys/stat.h>

namespace {

// The full disk's mount point when this run is the one inside the namespace, else empty.
QString fullDisk() {
    return qEnvironmentVariable(kFullDiskVariable);
}

struct FileReadCase {
    const char* name;
    QByteArray bytes;
    const char* status;
    int selectedLine; // 0: nothing selected
};

QByteArray randomBytes() {
    QByteArray bytes(1 << 20, '\0');
    QRandomGenerator generator(18);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return bytes;
}

class SettingsFileRead : public SettingsWindow, public ::testing::WithParamInterface<FileReadCase> {};

TEST_P(SettingsFileRead, ShowsWhatTheTextIs) {
    const FileReadCase& c = GetParam();
    chosenFile = dir.filePath(QStringLiteral("in.ndrx"));
    ASSERT_TRUE(writeBytes(chosenFile, c.bytes));
    chooseEdition(kEditionQPA);
    window->Panel->SetMark(window->Button4);
    window->Panel->EnableControls();
    QTest::mouseClick(window->Button4, Qt::LeftButton);
    EXPECT_EQ(status(), QString::fromUtf8(c.status));
    SaveScreenshot(*window, QStringLiteral("settings-file-read-%1.png").arg(QString::fromUtf8(c.name)));
    if (c.selectedLine > 0) {
        EXPECT_EQ(window->Memo2->textCursor().blockNumber() + 1, c.selectedLine);
        EXPECT_EQ(window->Memo2->RejectedLine(), c.selectedLine);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsFileRead,
    ::testing::Values(
        FileReadCase{"raw_image", QByteArray(8192, '\0'),
                     "Błąd konfiguracji: plik nie zawiera konfiguracji nodarix-a.", 0},
        FileReadCase{"random_bytes", randomBytes(),
                     "Błąd konfiguracji: plik nie zawiera konfiguracji nodarix-a.", 0},
        FileReadCase{"version_line_alone", "#version=V4.1.0QPAC\r\n",
                     "Błąd konfiguracji: plik nie zawiera konfiguracji nodarix-a.", 0},
        FileReadCase{
            "comment_inside_a_section",
            "#version=V4.1.0QPAC\r\n#settings\r\n\tip_0=10.0.0.7\r\n# brama\r\n\tip_2=10.0.0.1\r\n#text\r\n",
            "Konfiguracja Ok. Uwaga: pominięto 2 nierozpoznane linie, pierwsza to linia 4: \"# brama\".", 4}),
    [](const auto& info) { return std::string(info.param.name); });

// A named pipe is refused without being opened (the window would otherwise wait for a writer).
TEST_F(SettingsWindow, FileReadRefusesWhatIsNotARegularFile) {
    chooseEdition(kEditionQPA);
    window->Panel->SetMark(window->Button4);
    window->Panel->EnableControls();
    chosenFile = dir.filePath(QStringLiteral("pipe.ndrx"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(chosenFile).constData(), 0600), 0);
    QTest::mouseClick(window->Button4, Qt::LeftButton);
    EXPECT_EQ(status(), QStringLiteral("Błąd: nie można odczytać pliku ") + chosenFile +
                            QStringLiteral(": to nie jest zwykły plik"));
    chosenFile = QStringLiteral("/dev/zero");
    QTest::mouseClick(window->Button4, Qt::LeftButton);
    EXPECT_TRUE(
        status().startsWith(QStringLiteral("Błąd: nie można odczytać pliku /dev/zero: plik systemowy")))
        << status().toStdString();
}

// On a full disk the save says which file and why, and the older file stays as it was.
TEST_F(SettingsWindow, SaveOnAFullDiskKeepsTheOlderFileAndSaysWhy) {
    const QByteArray older = "#settings\r\n\tip_0=10.0.0.7\r\n";
    if (fullDisk().isEmpty()) {
        FullDiskFolders f;
        ASSERT_TRUE(writeBytes(QDir(f.exchange).filePath(QStringLiteral("saved.ndrx")), older));
        const auto r = RunTestOnFullDisk(f.disk, f.exchange);
        if (!r) {
            GTEST_SKIP() << "no private mount namespace with a tmpfs can be made here";
        }
        EXPECT_EQ(r->exitCode, 0) << r->out.toStdString() << r->err.toStdString();
        EXPECT_EQ(readFile(QDir(f.exchange).filePath(QStringLiteral("saved.ndrx"))), older);
        EXPECT_EQ(QDir(f.exchange).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{"saved.ndrx"});
        return;
    }
    chosenFile = QDir(fullDisk()).filePath(QStringLiteral("saved.ndrx"));
    window->Memo2->setPlainText(QStringLiteral("#settings\n\tip_0=10.0.0.8"));
    QTest::mouseClick(window->Button3, Qt::LeftButton);
    EXPECT_EQ(status(), QStringLiteral("Błąd: nie można zapisać pliku ") + chosenFile +
                            QStringLiteral(": brak miejsca na dysku"));
}

// A list entry naming something other than a regular file is refused and named; nothing is sent.
TEST_F(ResourcesWindow, UserFilesMustBeRegularFilesOutsideTheSystemAreas) {
    const auto sim = startSim({"--edition", "QPB", "--log"});
    run(window->Panel->Button8);
    const QString pipe = dir.filePath(QStringLiteral("pipe.html"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const struct {
        QString path;
        QString reason;
    } cases[] = {
        {pipe, pipe + QStringLiteral(": to nie jest zwykły plik")},
        {QStringLiteral("/proc/self/environ"), QStringLiteral("/proc/self/environ: plik systemowy")},
        {QStringLiteral("/dev/zero"), QStringLiteral("/dev/zero: plik systemowy")},
        {dir.filePath(QStringLiteral("gone.gif")),
         dir.filePath(QStringLiteral("gone.gif: nie ma takiego pliku"))},
    };
    for (const auto& c : cases) {
        window->ResCfg = {};
        window->ResCfg.S_Gif[3] = c.path;
        EXPECT_EQ(SlotFileLabel(c.path), QStringLiteral("-"));
        QTest::mouseClick(window->Button1, Qt::LeftButton);
        EXPECT_TRUE(
            status().startsWith(QStringLiteral("Błąd: nie można pobrać zasobów programu. ") + c.reason))
            << status().toStdString();
    }
    SaveScreenshot(*window, QStringLiteral("resources-refused-file.png"));
    QTest::qWait(300);
    EXPECT_FALSE(sim->log().contains("stored")) << sim->log().toStdString();
}

// Res.txt that cannot be written costs the choice of files next time, not the upload: the end says so.
TEST_F(ResourcesWindow, ListThatCannotBeSavedIsReportedAtTheEndOfTheUpload) {
    if (fullDisk().isEmpty()) {
        FullDiskFolders f;
        const auto r = RunTestOnFullDisk(f.disk, f.exchange);
        if (!r) {
            GTEST_SKIP() << "no private mount namespace with a tmpfs can be made here";
        }
        EXPECT_EQ(r->exitCode, 0) << r->out.toStdString() << r->err.toStdString();
        EXPECT_EQ(QDir(f.exchange).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList());
        return;
    }
    window.reset();
    window = std::make_unique<TfmWindows_Resources>(fullDisk());
    window->Panel->ComboEdit1->setEditText(QStringLiteral("127.0.0.1"));
    window->Panel->SetPoolTimeouts(700, 700);
    QObject::connect(window->UploadChain, &TChain::status, [this](const QString& t) { statuses << t; });
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const auto sim = startSim({"--edition", "QPB"});
    run(window->Panel->Button8);
    run(window->Button1);
    const QString list = QDir::toNativeSeparators(QDir(fullDisk()).filePath(QStringLiteral("Res.txt")));
    EXPECT_EQ(status(), QStringLiteral("Zasoby załadowane OK. Uwaga: nie zapisano listy plików: ") + list +
                            QStringLiteral(": brak miejsca na dysku"));
    window->ResCfg = {}; // closing writes the list again: the box that says it failed is answered
    QTimer::singleShot(0, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
}

} // namespace
