// Start-up: the switch table, the warning for a missing switch, the shared style and the
// analyser's placeholder window.
#include "shell/DataModule.h"
#include "shell/Startup.h"
#include "windows/Analizer.h"
#include "windows/SwitchTable.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

struct SwitchCase {
    const char* name;
    QStringList parameters;
    // The row the parameters select, counted from zero in the table order.
    int row; // -1: the warning
};

class SwitchTable : public ::testing::TestWithParam<SwitchCase> {};

} // namespace

// Each row goes the way of the process's own command line: argv as the system hands it over, read
// by StartupParameters (which start-up calls before the application object can strip options).
TEST_P(SwitchTable, FirstParameterMatchesExactly) {
    const auto& c = GetParam();
    std::vector<QByteArray> words{"nodarix-tool"};
    for (const QString& p : c.parameters)
        words.push_back(p.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& w : words)
        argv.push_back(w.data());
    // argv ends with a null pointer after the last word, as a C main function receives it. argc
    // counts the program name too.
    argv.push_back(nullptr);
    EXPECT_EQ(FindSwitchRow(ToolSwitchTable(), StartupParameters(int(words.size()), argv.data())), c.row);
}

// Only the first parameter is compared, and only an exact "-u", "-r", "-b", "-x" or "-a" selects a
// row. A capital letter, a slash, a trailing blank, a missing hyphen or an empty first word gives
// the warning. Toolkit options such as "-reverse" are not stripped, so a toolkit option in first
// place hides the switch that follows it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SwitchTable,
    ::testing::Values(SwitchCase{"NoParameter", {}, -1}, SwitchCase{"Update", {"-u"}, 0},
                      SwitchCase{"Resources", {"-r"}, 1}, SwitchCase{"Settings", {"-b"}, 2},
                      SwitchCase{"Extension", {"-x"}, 3}, SwitchCase{"Analyser", {"-a"}, 4},
                      SwitchCase{"OnlyFirstCounts", {"-b", "-x"}, 2}, SwitchCase{"Capitals", {"-X"}, -1},
                      SwitchCase{"Slash", {"/x"}, -1}, SwitchCase{"TrailingBlank", {"-x "}, -1},
                      SwitchCase{"NoHyphen", {"x"}, -1}, SwitchCase{"SecondOnly", {"", "-a"}, -1},
                      // Options of the windowing toolkit are parameters like any other.
                      SwitchCase{"ToolkitOptionFirst", {"-reverse", "-b"}, -1},
                      SwitchCase{"ToolkitOptionWithValueFirst", {"-style", "fusion", "-x"}, -1},
                      SwitchCase{"ToolkitOptionSecond", {"-u", "-platform", "offscreen"}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The table has exactly five rows, in the order of the switch rows above. Each window created from
// a row carries that row's caption as its title.
TEST(SwitchTable, CaptionsInOrder) {
    const auto table = ToolSwitchTable();
    ASSERT_EQ(table.size(), 5u);
    EXPECT_TRUE(table[0].Caption.startsWith(QStringLiteral("Aktualizacja NodaRix-a do wersji")));
    EXPECT_EQ(table[1].Caption, QStringLiteral("Zasoby Nodarix-a"));
    EXPECT_EQ(table[2].Caption, QStringLiteral("Ustawienia nodarix-a"));
    EXPECT_EQ(table[3].Caption, QStringLiteral("Ustawienia modułu rozszerzeń Xet16"));
    EXPECT_EQ(table[4].Caption, QStringLiteral("Analizator nodarix-a"));
    for (const auto& row : table)
        EXPECT_EQ(row.Create()->windowTitle(), row.Caption);
}

TEST(Startup, NoSwitchShowsTheWarningAndCreatesNoWindow) {
    QString text, caption;
    QColor background;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    // The warning box is modal, so CreateMainWindow does not return while it is open. The timer
    // fires inside the box's event loop, records what it shows and clicks OK so that the call can
    // return.
    QTimer::singleShot(50, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        text = box->text();
        caption = box->windowTitle();
        background = box->palette().color(QPalette::Window);
        icon = box->icon();
        buttons = static_cast<int>(box->buttons().size());
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(CreateMainWindow(ToolSwitchTable(), {QStringLiteral("-X")}), nullptr);
    EXPECT_EQ(
        text,
        QStringLiteral(
            "Błąd: uruchomienie programu możliwe tylko z parametrem.\nSzczegóły w instrukcji obsługi."));
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(buttons, 1);
    // The box looks like the tool's windows, though no data module exists yet.
    EXPECT_EQ(caption, QStringLiteral("Nodarix"));
    EXPECT_EQ(background, TDataModule1::DarkPalette().color(QPalette::Window));
    // The stored warning text holds one carriage return, while the box shows an ordinary line
    // break.
    EXPECT_EQ(kNoSwitchWarning.count(QLatin1Char('\r')), 1);
}

// The frame asks the window manager for a title and a close box alone, on a window of fixed size.
TEST(SwitchTable, EveryWindowHasAFixedFrameWithACloseBoxOnly) {
    for (const auto& row : ToolSwitchTable()) {
        const std::unique_ptr<QWidget> window = row.Create();
        const Qt::WindowFlags flags = window->windowFlags();
        // The window type must be a plain Window, with the customised hints asking for a title and
        // a close button only.
        EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Window) << row.Switch.toStdString();
        EXPECT_TRUE(
            flags.testFlags(Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint))
            << row.Switch.toStdString();
        EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                              Qt::WindowContextHelpButtonHint | Qt::WindowShadeButtonHint))
            << row.Switch.toStdString();
        // Equal minimum and maximum sizes make the size fixed.
        EXPECT_EQ(window->minimumSize(), window->maximumSize()) << row.Switch.toStdString();
    }
}

// Creating the data module sets the dark palette for the whole application and provides the "Menu"
// image.
TEST(Startup, AnalyserPlaceholderAndSharedStyle) {
    TfmWindows_Analizer window;
    TDataModule1 dataModule;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Analizator nodarix-a"));
    EXPECT_EQ(window.size(), QSize(640, 480));
    EXPECT_EQ(window.minimumSize(), window.maximumSize()); // fixed border
    const auto labels = window.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("Opcja będzie dostępna wkrótce"));
    window.show();
    QApplication::processEvents();
    // Once shown and laid out, the single label sits in the centre of the 640 by 480 window.
    EXPECT_EQ(labels[0]->geometry().center(), window.rect().center());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window),
              TDataModule1::DarkPalette().color(QPalette::Window));
    EXPECT_FALSE(dataModule.ImageList1(QStringLiteral("Menu")).isNull());
    // A look at the window: NODARIX_SCREENSHOT_DIR=DIR build/tests/shell/shell_tests
    if (const QByteArray dir = qgetenv("NODARIX_SCREENSHOT_DIR"); !dir.isEmpty()) {
        // A screenshot is saved only when the environment variable names a folder.
        EXPECT_TRUE(window.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/analizer.png")));
    }
}
