// The connection panel the controller windows share: the start of a task, the controller list and
// port takeover, the releasable marks, and recognition against the simulator.
#include "shell/ConnectionPanel.h"
#include "tests/support/DiscoveryAnswer.h"
#include "tests/support/SimProcess.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// The sender address handed to every discovery answer. The list shows the address carried inside
// the answer, not this sender, which is why 10.0.0.x appears while the peer is 10.77.0.2.
const QHostAddress kPeer(QStringLiteral("10.77.0.2"));

// The window is declared before the panel, so it is constructed first and destroyed after the
// panel that uses it. Recognition and Language are switched on, so the recognition button and both
// combo boxes exist.
struct PanelFixture : ::testing::Test {
    QWidget window;
    TConnectionPanel panel{window, {.Recognition = true, .Language = true}};

    // Feeds a discovery answer straight into the UDP handler, with no network involved.
    void answer(const char* name, quint16 port, const char* addressHex) {
        panel.CommUdp->HandleDatagram(DiscoveryAnswer(name, port, QByteArray::fromHex(addressHex)), kPeer);
    }
    // Collects the entries of the drop-down list only, not the text in the edit field.
    QStringList listed() const {
        QStringList items;
        for (int i = 0; i < panel.ComboEdit1->count(); ++i)
            items << panel.ComboEdit1->itemText(i);
        return items;
    }
};

struct PortCase {
    const char* name;
    const char* text;
    quint16 port;
};

// Each parameter row is named by its first field in the generated test name.
class PortText : public PanelFixture, public ::testing::WithParamInterface<PortCase> {};

} // namespace

TEST(ConnectionPanelLayout, DefaultsAndOptionalParts) {
    QWidget window;
    // With no options set, the recognition button and the language box are never created and stay
    // null.
    TConnectionPanel bare(window, {});
    EXPECT_EQ(bare.ConnectionGroup->title(), QStringLiteral("Parametry połączenia"));
    EXPECT_EQ(bare.StatusGroup->title(), QStringLiteral("Status"));
    EXPECT_EQ(bare.ComboEdit1->currentText(), QStringLiteral("192.168.0.177"));
    EXPECT_EQ(bare.ComboEdit1->count(), 0);
    EXPECT_EQ(bare.Edit2->text(), QStringLiteral("7080"));
    EXPECT_EQ(bare.Edit3->text(), QStringLiteral("8052"));
    EXPECT_EQ(bare.Edit3->maxLength(), 16);
    EXPECT_EQ(bare.Edit3->echoMode(), QLineEdit::Password);
    EXPECT_EQ(bare.Button8, nullptr);
    EXPECT_EQ(bare.ComboBox2, nullptr);
    EXPECT_EQ(bare.EditionIndex(), kEditionNone);

    TConnectionPanel full(window, {.Recognition = true, .Language = true});
    EXPECT_EQ(full.Button8->text(), QStringLiteral("Rozpoznaj Nodarix-a"));
    // The first combo box stays disabled, with nothing selected, until something enables it.
    EXPECT_FALSE(full.ComboBox1->isEnabled());
    EXPECT_EQ(full.ComboBox1->currentIndex(), -1);
    EXPECT_FALSE(full.ComboBox2->isEnabled());
    EXPECT_EQ(full.ComboBox2->count(), 3);
}

// LinkTarget reads the port from the text in the port box. Host and password keep their defaults.
TEST_P(PortText, DecidesThePortOfTheTask) {
    panel.Edit2->setText(QString::fromUtf8(GetParam().text));
    const auto target = panel.LinkTarget();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->Port, GetParam().port);
    EXPECT_EQ(target->Host, QStringLiteral("192.168.0.177"));
    EXPECT_EQ(target->Pass, QStringLiteral("8052"));
}

// Examples: "70000" keeps its low 16 bits, 70000 − 65536 = 4464. "-1" becomes 65535. A number too
// large for an int falls back to the default 7080, and so does hexadecimal text, which is not read
// as a number.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortText,
    ::testing::Values(PortCase{"Decimal", "7081", 7081}, PortCase{"NotANumber", "abc", 7080},
                      PortCase{"Low16Bits", "70000", 4464}, PortCase{"Negative", "-1", 65535},
                      PortCase{"BeyondInt", "99999999999", 7080}, PortCase{"Hexadecimal", "0x1F", 7080}),
    [](const auto& info) { return std::string(info.param.name); });

// Each pass refills both boxes and then empties just one of them. Neither StartChain nor a click
// on the recognition button may call the start function, create a task pool, leave the button
// disabled or overwrite the status text.
TEST_F(PanelFixture, EmptyAddressOrPortStartsNothingAndCreatesNoPool) {
    panel.ShowStatus(QStringLiteral("before"));
    for (auto* box : {static_cast<QWidget*>(panel.ComboEdit1), static_cast<QWidget*>(panel.Edit2)}) {
        panel.ComboEdit1->setEditText(QStringLiteral("127.0.0.1"));
        panel.Edit2->setText(QStringLiteral("7080"));
        if (box == panel.ComboEdit1)
            panel.ComboEdit1->setEditText(QString());
        else
            panel.Edit2->clear();
        bool started = false;
        EXPECT_FALSE(panel.StartChain([&](const TLinkTarget&) { return started = true; }));
        QTest::mouseClick(panel.Button8, Qt::LeftButton);
        EXPECT_FALSE(started);
        EXPECT_EQ(panel.CommTask, nullptr);
        EXPECT_TRUE(panel.Button8->isEnabled());
        EXPECT_EQ(panel.SInfo->text(), QStringLiteral("before"));
    }
}

// The first tick starts the discovery scan, and answers reach the list only on the following tick.
// Filling the list never replaces the address typed in the edit field or the port.
TEST_F(PanelFixture, ListStartsTheScanOnceAndIsRebuiltWhenTheCountChanges) {
    panel.ListTimer->stop(); // the test ticks by hand
    panel.ListRefreshTick();
    EXPECT_EQ(panel.ShownEntries, 0);
    answer("Salon", 7081, "0A000001");
    answer("Kuchnia", 7082, "0A000002");
    EXPECT_EQ(panel.ComboEdit1->count(), 0); // answers show on the next tick
    panel.ListRefreshTick();
    EXPECT_EQ(listed(), (QStringList{"10.0.0.1", "10.0.0.2"}));
    EXPECT_EQ(panel.ComboEdit1->currentText(), QStringLiteral("192.168.0.177"));
    EXPECT_EQ(panel.Edit2->text(), QStringLiteral("7080"));

    answer("Garaz", 7083, "0A000003");
    // A third answer changes the entry count, so this tick rebuilds the list with all three
    // addresses.
    panel.ListRefreshTick();
    EXPECT_EQ(listed(), (QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
    EXPECT_EQ(panel.ShownEntries, 3);
    EXPECT_EQ(panel.ComboEdit1->currentText(), QStringLiteral("192.168.0.177"));

    // A second scan is never started: the list only grows with late answers.
    panel.ListRefreshTick();
    EXPECT_EQ(panel.CommUdp->ScanCount(), 3);
}

// The list timer starts when the panel is built, with an interval of 100 ms. The waits below
// depend on it ticking by itself, without the manual ticks used elsewhere.
TEST_F(PanelFixture, ListTimerRunsFromCreation) {
    EXPECT_TRUE(panel.ListTimer->isActive());
    EXPECT_EQ(panel.ListTimer->interval(), 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.ShownEntries == 0; }, 2000)); // the first tick scans
    answer("Salon", 7081, "0A000001");
    // No tick is called by hand here: the running timer alone has to bring the answer into the
    // list.
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.ComboEdit1->count() == 1; }, 2000));
}

// A listed port is taken only when an entry is chosen from the list, or when editing of the address
// ends with a listed address; what the installer types is never completed into a listed address.
TEST_F(PanelFixture, ChosenOrTypedEntryTakesOverItsPort) {
    // Three entries whose ports are 7081, 7082 and 7083, in the order the answers arrived.
    panel.ListTimer->stop();
    panel.ListRefreshTick();
    answer("Salon", 7081, "0A000001");
    answer("Dom;Garaz", 7082, "0A000002");
    answer("Kuchnia", 7083, "0A000003");
    panel.ListRefreshTick();
    // The window is shown and the address box focused so that the simulated keys reach it.
    window.show();
    panel.ComboEdit1->setFocus();

    // Chosen from the list with the keyboard, as from the drop-down.
    panel.ComboEdit1->setCurrentIndex(1);
    // From index 1, the Down key moves to index 2. Keyboard selection counts as choosing from the
    // list, so the port of that third entry is taken.
    QTest::keyClick(panel.ComboEdit1, Qt::Key_Down);
    EXPECT_EQ(panel.ComboEdit1->currentText(), QStringLiteral("10.0.0.3"));
    EXPECT_EQ(panel.Edit2->text(), QStringLiteral("7083"));

    // Selects all the text first, so what is typed replaces the address instead of being appended
    // to it.
    const auto type = [&](const QString& text) {
        panel.ComboEdit1->lineEdit()->selectAll();
        QTest::keyClicks(panel.ComboEdit1->lineEdit(), text);
    };
    // Typing alone takes nothing, even a listed address; Enter ends the editing.
    type(QStringLiteral("10.0.0.2"));
    EXPECT_EQ(panel.Edit2->text(), QStringLiteral("7083"));
    QTest::keyClick(panel.ComboEdit1->lineEdit(), Qt::Key_Return);
    // Enter ends the editing with an address that is on the list, so that entry's port 7082 is
    // taken. The ";" in the entry's name does not move the port field.
    EXPECT_EQ(panel.Edit2->text(), QStringLiteral("7082")); // a ";" in the name shifts nothing

    // "1" begins every listed address: it stays "1", and so does the port.
    panel.Edit2->setText(QStringLiteral("7090"));
    // The box keeps just "1" and does not complete it to a listed address that begins with 1.
    type(QStringLiteral("1"));
    EXPECT_EQ(panel.ComboEdit1->currentText(), QStringLiteral("1"));
    EXPECT_EQ(panel.Edit2->text(), QStringLiteral("7090"));
    QTest::keyClicks(panel.ComboEdit1->lineEdit(), QStringLiteral("27.0.0.1"));
    QTest::keyClick(panel.ComboEdit1->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(panel.ComboEdit1->currentText(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(panel.Edit2->text(), QStringLiteral("7090"));

    // Decided: an address typed by hand that matches no entry leaves the port box as it was.
    type(QStringLiteral("10.0.0.9"));
    // Moving the focus away also ends the editing. An address that is not on the list leaves 7090
    // in place, and LinkTarget uses exactly what was typed.
    panel.Edit2->setFocus(); // the focus leaves the address box
    EXPECT_EQ(panel.Edit2->text(), QStringLiteral("7090"));
    const auto target = panel.LinkTarget();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->Host, QStringLiteral("10.0.0.9"));
    EXPECT_EQ(target->Port, 7090);
}

// The flag given to AddControl marks a control to be released. EnableControls enables only marked
// controls, while DisableControls disables every added control and the panel's own boxes and
// button. SetMark adds a control to the released set later. The first combo box stays disabled
// throughout.
TEST_F(PanelFixture, LockingDisablesEverythingAndReleaseFollowsTheMarks) {
    QPushButton marked(&window), unmarked(&window), later(&window);
    QLineEdit input(&window);
    panel.AddControl(&marked, true);
    panel.AddControl(&unmarked, false);
    panel.AddControl(&later, false);
    panel.AddControl(&input, true);
    panel.EnableControls();
    EXPECT_TRUE(marked.isEnabled());
    EXPECT_FALSE(unmarked.isEnabled());

    panel.DisableControls();
    for (QWidget* w : std::initializer_list<QWidget*>{&marked, &input, panel.ComboEdit1, panel.Edit2,
                                                      panel.Edit3, panel.Button8})
        EXPECT_FALSE(w->isEnabled());

    panel.SetMark(&later);
    panel.EnableControls();
    for (QWidget* w : std::initializer_list<QWidget*>{&marked, &later, &input, panel.ComboEdit1, panel.Edit2,
                                                      panel.Edit3, panel.Button8})
        EXPECT_TRUE(w->isEnabled());
    EXPECT_FALSE(unmarked.isEnabled());
    EXPECT_FALSE(panel.ComboBox1->isEnabled());
}

namespace {

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
    int paints = 0;
    // Returning false lets every event, paint events included, still reach the progress bar.
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

struct ProgressCase {
    const char* name;
    std::vector<int> positions; // reported one after the other, maximum 1000
    // The value the bar must hold right after the last report.
    int shown;
};

class ProgressShown : public PanelFixture, public ::testing::WithParamInterface<ProgressCase> {};

} // namespace

// A chain's progress reaches the bar at once, and the bar is painted with the window's next update,
// not inside the report (which would hold the UI thread for a paint of its own each time).
TEST_P(ProgressShown, ReachesTheBarAndIsPaintedWithTheNextUpdate) {
    const auto& c = GetParam();
    // The status group is placed in a shown, exposed window so that the bar can be painted at all.
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(panel.StatusGroup);
    window.resize(400, 120);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    TChain chain;
    panel.BindChain(chain);
    emit chain.progressMaximum(1000);
    // Lets the repaint caused by setting the maximum finish before the counter is installed, so
    // that repaint is not counted.
    QCoreApplication::processEvents();
    PaintCounter counter;
    panel.ProgressBar1->installEventFilter(&counter);
    for (int position : c.positions)
        emit chain.progressPosition(position);
    EXPECT_EQ(panel.ProgressBar1->value(), c.shown);
    // The reports are emitted synchronously. The value must already be set, but no paint may have
    // happened inside them.
    EXPECT_EQ(counter.paints, 0) << "painted inside the report";
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 2000)) << "the bar is never painted";
    // Updates must not be left switched off on the bar after the reports.
    EXPECT_TRUE(panel.ProgressBar1->updatesEnabled());
}

INSTANTIATE_TEST_SUITE_P(ConnectionPanel, ProgressShown,
                         ::testing::Values(ProgressCase{"Half", {500}, 500},
                                           ProgressCase{"BackToTheStart", {700, 0}, 0},
                                           ProgressCase{"SeveralThenEnd", {10, 330, 990, 1000}, 1000},
                                           ProgressCase{"BeyondTheMaximumIsIgnored", {400, 1001}, 400}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// The realization string the simulator reports, the edition expected from it, and the status text
// expected at the end.
struct RecognitionCase {
    const char* name;
    const char* realization;
    int edition;
    const char* lastStatus;
};

class Recognition : public ::testing::TestWithParam<RecognitionCase> {};

} // namespace

TEST_P(Recognition, DecidesTheEditionFromTheStartOfRealization) {
    const auto& c = GetParam();
    SimProcess sim({"--realization", c.realization, "--language", "EN"});
    ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
    QWidget window;
    TConnectionPanel panel(window, {.Recognition = true, .Language = true});
    // This button is added unmarked. The slot below marks it only when an edition was recognised,
    // so it is released only in that case.
    QPushButton markedLater(&window);
    panel.AddControl(&markedLater, false);
    QObject::connect(&panel, &TConnectionPanel::recognised, [&](int edition) {
        // Inside the recognised signal the controls are still locked. Marks set here therefore
        // take effect in the release that follows the signal.
        EXPECT_FALSE(panel.Button8->isEnabled()); // the window sets its marks before the release
        if (edition != kEditionNone)
            panel.SetMark(&markedLater);
    });
    QSignalSpy recognised(&panel, &TConnectionPanel::recognised);
    panel.ComboEdit1->setEditText(sim.host());
    panel.Edit2->setText(QString::number(sim.port()));

    QTest::mouseClick(panel.Button8, Qt::LeftButton);
    // Right after the click the status shows the reading step, the panel is locked, and the
    // version step's timer is running.
    EXPECT_EQ(panel.SInfo->text(), QStringLiteral("Odczyt numeru wersji Nodarix-a ..."));
    EXPECT_FALSE(panel.Button8->isEnabled());
    EXPECT_FALSE(panel.ComboEdit1->isEnabled());
    EXPECT_TRUE(panel.Recognition->VersionStep->Timer()->isActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return recognised.count() == 1; }, 10000));
    // A one-millisecond wait lets the release that follows the signal run before the checks below.
    QTest::qWait(1);

    EXPECT_EQ(recognised.at(0).at(0).toInt(), c.edition);
    EXPECT_EQ(panel.EditionIndex(), c.edition);
    EXPECT_EQ(panel.SInfo->text(), QString::fromUtf8(c.lastStatus));
    EXPECT_TRUE(panel.Button8->isEnabled());
    EXPECT_EQ(markedLater.isEnabled(), c.edition != kEditionNone);
    EXPECT_FALSE(panel.ComboBox1->isEnabled());
    // Choosing the language from the version the controller reported selects "EN", the language
    // the simulator was started with.
    panel.ChooseLanguage(panel.NodarixVersion);
    EXPECT_EQ(panel.ComboBox2->currentText(), QStringLiteral("EN"));
    // Only QPA and QPB have a flash variant, "F101" and "F405". An unrecognised controller gives
    // an empty string.
    EXPECT_EQ(FlashVariant(panel.EditionIndex()), c.edition == kEditionQPA   ? "F101"
                                                  : c.edition == kEditionQPB ? "F405"
                                                                             : "");
}

// The edition comes from the start of the realization string and is case-sensitive. "QPBXYZ12" is
// QPB, while "qpb1" and "XQPA" are recognised as neither. On success the status shows the reported
// version followed by the realization.
INSTANTIATE_TEST_SUITE_P(Cases, Recognition,
                         ::testing::Values(RecognitionCase{"Qpa", "QPA1", kEditionQPA, "V4.1.3 QPA1"},
                                           RecognitionCase{"QpbWithMore", "QPBXYZ12", kEditionQPB,
                                                           "V4.1.3 QPBXYZ12"},
                                           RecognitionCase{"LowerCase", "qpb1", kEditionNone,
                                                           "Błąd: nierozpoznana wersja nodarix-a."},
                                           RecognitionCase{"Neither", "XQPA", kEditionNone,
                                                           "Błąd: nierozpoznana wersja nodarix-a."}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RecognitionFailure, SilentControllerReleasesWithTheCommonTextAndKeepsMarks) {
    SimProcess sim({"--fault", "silent"});
    ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
    QWidget window;
    TConnectionPanel panel(window, {.Recognition = true});
    // Short pool timeouts of 300 ms each make the silent controller fail well within the
    // ten-second wait.
    panel.SetPoolTimeouts(300, 300);
    QPushButton marked(&window);
    panel.AddControl(&marked, true);
    panel.ComboEdit1->setEditText(sim.host());
    panel.Edit2->setText(QString::number(sim.port()));
    QTest::mouseClick(panel.Button8, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.Button8->isEnabled(); }, 10000));
    EXPECT_EQ(panel.SInfo->text(), QStringLiteral("Błąd: nodarix nie odpowiada."));
    // After the failure, the release still enables the marked control and shows the common "not
    // responding" text.
    EXPECT_TRUE(marked.isEnabled());
    EXPECT_EQ(panel.EditionIndex(), kEditionNone);
    // Closing the form drops the task pool and leaves recognition stopped.
    panel.FormClose();
    EXPECT_EQ(panel.CommTask, nullptr);
    EXPECT_FALSE(panel.Recognition->Running());
}
