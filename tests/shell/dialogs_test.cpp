// What the toolkit draws for the windows speaks Polish (file dialogs, context menus), and each
// window's file dialogs open in the folder where its last file was chosen, kept between runs.
#include "shell/FormParts.h"
#include "shell/Translations.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Two kinds of window, each remembering its own folder.
class SettingsLikeWindow : public QWidget {
    Q_OBJECT
};
class ResourcesLikeWindow : public QWidget {
    Q_OBJECT
};

// Runs the window's file dialog and does `answer` with it once it is open.
QString runDialog(QWidget& window, const TFileDialogSpec& spec,
                  const std::function<void(QFileDialog&)>& answer) {
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(top);
            if (dialog && dialog->isVisible()) {
                poll.stop();
                answer(*dialog);
                return;
            }
        }
    });
    poll.start();
    return runFileDialog(&window, spec);
}

QStringList captions(const QWidget& widget) {
    QStringList seen{widget.windowTitle()};
    for (const QLabel* label : widget.findChildren<QLabel*>())
        seen << label->text().remove(QLatin1Char('&'));
    for (const QAbstractButton* button : widget.findChildren<QAbstractButton*>())
        seen << button->text().remove(QLatin1Char('&'));
    return seen;
}

const TFileDialogSpec kOpenText{false, QStringLiteral("Ustawienia tekstowe (*.ndrx)"),
                                QStringLiteral("ndrx")};

// Settings kept in a folder of the test's own, never in the user's.
class FileDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    }
    QString chooseIn(QWidget& window, const QString& file, QString* openedIn = nullptr) {
        return runDialog(window, kOpenText, [&](QFileDialog& dialog) {
            if (openedIn)
                *openedIn = dialog.directory().absolutePath();
            if (file.isEmpty()) {
                dialog.reject();
                return;
            }
            // As a user does: the whole path typed into the name box, then Enter.
            auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(file);
            QTest::keyClick(name, Qt::Key_Return);
        });
    }
    QTemporaryDir config;
};

} // namespace

TEST(PolishToolkit, SaveDialogAndContextMenuAreNotEnglish) {
    ASSERT_TRUE(InstallPolishTranslations(*qApp));
    QWidget window;
    QStringList seen;
    runDialog(window, {true, kOpenText.Filter, kOpenText.DefaultExtension}, [&](QFileDialog& dialog) {
        seen = captions(dialog);
        dialog.reject();
    });
    EXPECT_TRUE(seen.contains(QStringLiteral("Zachowaj jako"))) << seen.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("Anuluj"))) << seen.join(QLatin1Char('|')).toStdString();
    for (const char* english : {"Save As", "Look in:", "File name:", "Files of type:", "Cancel", "Save"})
        EXPECT_FALSE(seen.contains(QLatin1String(english))) << english;

    QPlainTextEdit preview;
    preview.setPlainText(QStringLiteral("#settings"));
    const std::unique_ptr<QMenu> menu(preview.createStandardContextMenu());
    QStringList items;
    for (const QAction* action : menu->actions())
        items << action->text().remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0);
    EXPECT_TRUE(items.contains(QStringLiteral("Skopiuj"))) << items.join(QLatin1Char('|')).toStdString();
    for (const char* english : {"Undo", "Copy", "Paste", "Select All"})
        EXPECT_FALSE(items.contains(QLatin1String(english))) << english;
}

TEST_F(FileDialogs, OpenInTheFolderLastUsedByTheirWindow) {
    QTemporaryDir files;
    const QString chosen = files.filePath(QStringLiteral("dom.ndrx"));
    ASSERT_TRUE(QFile(chosen).open(QIODevice::WriteOnly));
    const QString start = QDir::currentPath();
    SettingsLikeWindow settings;
    ResourcesLikeWindow resources;

    QString openedIn;
    EXPECT_EQ(chooseIn(settings, chosen, &openedIn), chosen);
    EXPECT_EQ(openedIn, start) << "the first time: the start-up directory";
    chooseIn(settings, QString(), &openedIn);
    EXPECT_EQ(openedIn, QDir(files.path()).absolutePath());
    chooseIn(resources, QString(), &openedIn);
    EXPECT_EQ(openedIn, start) << "another window keeps its own folder";

    // The folder outlives the run (a new settings object reads it back); a folder that is gone
    // gives way to the start-up directory.
    EXPECT_EQ(QSettings(QString::fromLatin1(kSettingsOrganization), QString::fromLatin1(kSettingsApplication))
                  .value(lastFolderKey(settings))
                  .toString(),
              QDir(files.path()).absolutePath());
    ASSERT_TRUE(files.remove());
    chooseIn(settings, QString(), &openedIn);
    EXPECT_EQ(openedIn, start);
}

#include "dialogs_test.moc"
