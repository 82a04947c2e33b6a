// The settings window under the click orders that once wrote the wrong images or half-read ones,
// against a QPA and a QPB simulator: each row says what each controller holds afterwards and the
// status text the window ends with.
#include "tests/config/PopulatedConfig.h"
#include "tests/support/DemoQpaImages.h"
#include "tests/support/SimState.h"
#include "tests/support/TestFiles.h"
#include "tests/windows/SettingsWindowFixture.h"
#include "tests/windows/WindowChecks.h"
#include "workflows/Recognition.h"

#include <QTextBlock>
#include <functional>
#include <ostream>

namespace {

template <class Record> QByteArray bytesOf(const Record& r) {
    return DemoQpaImages::bytesOf(r);
}

// A simulator of one edition with a state file, whose images the test reads after stopping it.
struct Controller {
    QString state;
    std::unique_ptr<SimProcess> sim;
    QByteArray exported(const char* kind) const { return ExportedImage(state, QLatin1String(kind)); }
};

// Whether a simulator took any write: QPA and flash blocks (0xA1), QPB settings (0xA7) or variables (0xA9).
bool wroteAnything(const QByteArray& log) {
    return log.contains(" 0xA1 ") || log.contains(" 0xA7 ") || log.contains(" 0xA9 ");
}

class SettingsClicks : public SettingsWindow {
public:
    void SetUp() override {
        SettingsWindow::SetUp();
        // The QPA controller holds the populated configuration, the QPB one its cleared memory.
        TSettingsImages seeded;
        ASSERT_TRUE(TextToImages(seeded, kEditionQPA, testcfg::populatedText({.qpb = false}), false).Ok);
        seedSettings = bytesOf(seeded.NodarixQPAConfig);
        seedTexts = bytesOf(seeded.NodarixQPAText);
        ASSERT_TRUE(writeBytes(dir.filePath(QStringLiteral("s.bin")), seedSettings));
        ASSERT_TRUE(writeBytes(dir.filePath(QStringLiteral("t.bin")), seedTexts));
        qpa.state = dir.filePath(QStringLiteral("qpa.state"));
        qpb.state = dir.filePath(QStringLiteral("qpb.state"));
        qpa.sim = std::make_unique<SimProcess>(QStringList{
            "--state", qpa.state, "--log", "--seed", "qpa-settings=" + dir.filePath(QStringLiteral("s.bin")),
            "--seed", "qpa-texts=" + dir.filePath(QStringLiteral("t.bin"))});
        qpb.sim =
            std::make_unique<SimProcess>(QStringList{"--edition", "QPB", "--state", qpb.state, "--log"});
        ASSERT_TRUE(qpa.sim->started() && qpb.sim->started());
        qpbCleared = qpb.exported("qpb-settings");
    }

    // The rows of the click table drive the window through these.
    using SettingsWindow::chosenFile;
    using SettingsWindow::pointAt;
    using SettingsWindow::run;
    using SettingsWindow::window;

    // Loads a text file through "Odczytaj konfigurację z pliku" (append: "Dołącz ...").
    void loadFile(const QString& text, bool append = false) {
        chosenFile = dir.filePath(QStringLiteral("file.ndrx"));
        ASSERT_TRUE(writeBytes(chosenFile, text.toUtf8()));
        QTest::mouseClick(append ? window->Button5 : window->Button4, Qt::LeftButton);
    }
    // Replaces a line of the preview as the installer would edit it.
    void editPreviewLine(const QString& startingWith, const QString& line) {
        const QStringList lines = window->Memo2->toPlainText().split(QLatin1Char('\n'));
        for (int n = 0; n < lines.size(); ++n) {
            if (!lines[n].startsWith(startingWith))
                continue;
            QTextCursor cursor(window->Memo2->document()->findBlockByNumber(n));
            cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            cursor.insertText(line);
            return;
        }
        ADD_FAILURE() << "no preview line starts with " << startingWith.toStdString();
    }
    // Restarts the QPA simulator on its port with its memory and these options: the controller that
    // answers at the address the window points at, changed.
    void restartQpa(const QStringList& options) {
        const QString port = QString::number(qpa.sim->port());
        ASSERT_EQ(qpa.sim->stop(), 0);
        qpa.sim = std::make_unique<SimProcess>(QStringList{"--state", qpa.state, "--log", "--port", port} +
                                               options);
        ASSERT_TRUE(qpa.sim->started()) << qpa.sim->failure().toStdString();
    }
    // The text of the line the preview marks as rejected.
    QString selectedLine() const {
        return window->Memo2->document()->findBlockByNumber(window->Memo2->RejectedLine() - 1).text();
    }

    Controller qpa, qpb;
    QByteArray seedSettings, seedTexts, qpbCleared;
};

enum class Holds { AsBefore, WhatTheWindowHolds };

struct ClickCase {
    const char* name;
    std::function<void(SettingsClicks&)> clicks;
    Holds qpa, qpb;
    const char* status; // the window's last status text (its start for a reader's message)
};

void PrintTo(const ClickCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsClickOrder : public SettingsClicks, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(SettingsClickOrder, WritesOnlyWhatThePreviewShowsToAControllerOfItsEdition) {
    const ClickCase& c = GetParam();
    c.clicks(*this);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Panel->Busy(); }, 20000));
    EXPECT_TRUE(status().startsWith(QString::fromUtf8(c.status))) << status().toStdString();
    qpa.sim->stop();
    qpb.sim->stop();
    EXPECT_EQ(wroteAnything(qpa.sim->log()), c.qpa == Holds::WhatTheWindowHolds);
    EXPECT_EQ(wroteAnything(qpb.sim->log()), c.qpb == Holds::WhatTheWindowHolds);
    if (c.qpa == Holds::AsBefore) {
        EXPECT_EQ(qpa.exported("qpa-settings"), seedSettings);
        EXPECT_EQ(qpa.exported("qpa-texts"), seedTexts);
    } else {
        EXPECT_EQ(qpa.exported("qpa-settings"), bytesOf(window->Images->NodarixQPAConfig));
        EXPECT_EQ(qpa.exported("qpa-texts"), bytesOf(window->Images->NodarixQPAText));
    }
    EXPECT_EQ(qpb.exported("qpb-settings"),
              c.qpb == Holds::AsBefore ? qpbCleared : bytesOf(window->Images->NodarixQPBConfig));
}

// The populated text with one line the reader rejects, and that line.
QString brokenText() {
    return testcfg::populatedText({.qpb = false})
        .replace(QStringLiteral("\tip_1=255.255.255.0"), QStringLiteral("\tip_1=abc"));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsClickOrder,
    ::testing::Values(
        // The edition box says QPA, the controller now in the boxes is a QPB: nothing is sent.
        ClickCase{"recognise_qpa_change_to_qpb_write",
                  [](SettingsClicks& t) {
                      t.pointAt(*t.qpa.sim);
                      t.run(t.window->Panel->Button8);
                      t.loadFile(testcfg::populatedText({.qpb = false}));
                      t.pointAt(*t.qpb.sim);
                      t.run(t.window->Button2);
                      SaveScreenshot(*t.window, QStringLiteral("settings-refused.png"));
                  },
                  Holds::AsBefore, Holds::AsBefore, "Błąd: nie rozpoznano typu Nodarix-a."},
        // Another controller of the same edition now answers where the window read: nothing is sent.
        ClickCase{"read_then_another_qpa_at_the_address_write",
                  [](SettingsClicks& t) {
                      t.pointAt(*t.qpa.sim);
                      t.run(t.window->Panel->Button8);
                      t.run(t.window->Button1);
                      t.restartQpa({"--serial", "87654321"});
                      t.run(t.window->Button2);
                      SaveScreenshot(*t.window, QStringLiteral("settings-other-controller.png"));
                  },
                  Holds::AsBefore, Holds::AsBefore,
                  "Błąd: pod tym adresem odpowiada inny Nodarix niż sprawdzony (różni się: numer seryjny)."},
        // The controller the window read, now with the programming jumper fitted: a settings write
        // does not depend on the jumper, so it goes through.
        ClickCase{"read_then_jumper_fitted_write",
                  [](SettingsClicks& t) {
                      t.pointAt(*t.qpa.sim);
                      t.run(t.window->Panel->Button8);
                      t.run(t.window->Button1);
                      t.restartQpa({"--jumper"});
                      t.run(t.window->Button2);
                  },
                  Holds::WhatTheWindowHolds, Holds::AsBefore, "Teksty zapisane."},
        // A read from the QPB sets the edition box: the write sends the QPB images it read.
        ClickCase{"recognise_qpa_change_to_qpb_read_write",
                  [](SettingsClicks& t) {
                      t.pointAt(*t.qpa.sim);
                      t.run(t.window->Panel->Button8);
                      t.pointAt(*t.qpb.sim);
                      t.run(t.window->Button1);
                      EXPECT_EQ(t.window->Panel->EditionIndex(), kEditionQPB);
                      t.run(t.window->Button2);
                  },
                  Holds::AsBefore, Holds::WhatTheWindowHolds, "Zmienne zapisane."},
        // A file the reader rejects leaves the images as the good file made them; the write then
        // reads the preview (the rejected file), which fails again: nothing is sent.
        ClickCase{"rejected_file_then_write",
                  [](SettingsClicks& t) {
                      t.pointAt(*t.qpa.sim);
                      t.run(t.window->Panel->Button8);
                      t.loadFile(testcfg::populatedText({.qpb = false}));
                      const QByteArray held = bytesOf(t.window->Images->NodarixQPAConfig);
                      t.loadFile(brokenText());
                      EXPECT_EQ(bytesOf(t.window->Images->NodarixQPAConfig), held) << "no half-read image";
                      EXPECT_EQ(t.selectedLine(), QStringLiteral("\tip_1=abc"));
                      QTest::mouseClick(t.window->Button2, Qt::LeftButton);
                      EXPECT_EQ(t.selectedLine(), QStringLiteral("\tip_1=abc"));
                  },
                  Holds::AsBefore, Holds::AsBefore, "Błąd konfiguracji: "},
        // An edit in the preview is what the controller receives.
        ClickCase{"edited_preview_then_write",
                  [](SettingsClicks& t) {
                      t.pointAt(*t.qpa.sim);
                      t.run(t.window->Panel->Button8);
                      t.run(t.window->Button1);
                      t.editPreviewLine(QStringLiteral("\tnetname="), QStringLiteral("\tnetname=Edytowana"));
                      t.run(t.window->Button2);
                      EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(
                                    t.window->Images->NodarixQPAConfig.NETNAME)),
                                QByteArray("Edytowana"));
                  },
                  Holds::WhatTheWindowHolds, Holds::AsBefore, "Teksty zapisane."},
        // A preview the reader rejects sends nothing; its failing line is selected.
        ClickCase{"broken_preview_then_write",
                  [](SettingsClicks& t) {
                      t.pointAt(*t.qpa.sim);
                      t.run(t.window->Panel->Button8);
                      t.run(t.window->Button1);
                      t.editPreviewLine(QStringLiteral("\tip_1="), QStringLiteral("\tip_1=abc"));
                      QTest::mouseClick(t.window->Button2, Qt::LeftButton);
                      EXPECT_EQ(t.selectedLine(), QStringLiteral("\tip_1=abc"));
                  },
                  Holds::AsBefore, Holds::AsBefore, "Błąd konfiguracji: "}),
    [](const auto& info) { return std::string(info.param.name); });

// After an append the preview, and so a saved file, holds the whole configuration, not the part
// appended.
TEST_F(SettingsClicks, AppendThenSaveKeepsTheWholeConfiguration) {
    pointAt(*qpa.sim);
    run(window->Panel->Button8);
    run(window->Button1);
    const QString text = testcfg::populatedText({.qpb = false});
    const qsizetype settingsEnd = text.indexOf(QStringLiteral("\r\n#logic"));
    loadFile(text.left(settingsEnd) + QStringLiteral("\r\n"), true);
    ASSERT_EQ(status(), QStringLiteral("Konfiguracja Ok."));
    chosenFile = dir.filePath(QStringLiteral("saved.ndrx"));
    QTest::mouseClick(window->Button3, Qt::LeftButton);
    const QString saved = QString::fromUtf8(readFile(chosenFile));
    EXPECT_TRUE(saved.contains(QStringLiteral("\r\n#logic"))) << "the logic held before the append is saved";
    TSettingsImages read;
    ASSERT_TRUE(TextToImages(read, kEditionQPA, saved, false).Ok);
    EXPECT_EQ(bytesOf(read.NodarixQPAConfig), bytesOf(window->Images->NodarixQPAConfig));
    EXPECT_EQ(bytesOf(read.NodarixQPAText), bytesOf(window->Images->NodarixQPAText));
}

// A successful import clears an earlier import's error.
TEST_F(SettingsClicks, AGoodImportAfterABadOneClearsTheStatusLine) {
    chosenFile = dir.filePath(QStringLiteral("short.ndc"));
    ASSERT_TRUE(writeBytes(chosenFile, QByteArray(100, '\0')));
    QTest::mouseClick(window->Button6, Qt::LeftButton);
    ASSERT_EQ(status(), QStringLiteral("Błąd: niewłaściwy rozmiar pliku."));
    chosenFile = dir.filePath(QStringLiteral("texts.ndt"));
    ASSERT_TRUE(writeBytes(chosenFile, seedTexts));
    QTest::mouseClick(window->Button7, Qt::LeftButton);
    EXPECT_FALSE(window->Memo2->toPlainText().isEmpty());
    EXPECT_EQ(status(), QString());
}

} // namespace
