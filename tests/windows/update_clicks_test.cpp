// The update window under the click orders that once lost configurations, against simulators: each
// row says what each controller holds afterwards and the status text the window ends with.
#include "config/ConfigBackup.h"
#include "tests/support/SimState.h"
#include "tests/windows/UpdateWindowFixture.h"
#include "tests/windows/WindowChecks.h"

#include <QDir>
#include <functional>
#include <ostream>

namespace {

// A second simulator next to the fixture's, with a state file of its own.
struct OtherSim {
    QTemporaryDir dir;
    std::unique_ptr<SimProcess> sim;
    QString state() const { return dir.filePath(QStringLiteral("other.state")); }
    QByteArray exported(const char* kind) const { return ExportedImage(state(), QLatin1String(kind)); }
};

class UpdateClicks : public UpdateWindow {
public:
    // The rows of the click table drive the window through these.
    using UpdateWindow::check;
    using UpdateWindow::statuses;
    using UpdateWindow::update;
    using UpdateWindow::window;

    // A QPB controller beside the fixture's QPA one; its flash is all zero until something writes it.
    void startQpb() {
        qpb.sim = std::make_unique<SimProcess>(QStringList{"--edition", "QPB", "--jumper", "--version-text",
                                                           "V4.1.0", "--state", qpb.state(), "--log"});
        ASSERT_TRUE(qpb.sim->started()) << qpb.sim->failure().toStdString();
    }
    void pointAt(const SimProcess& sim) {
        window->Panel->ComboEdit1->setEditText(sim.host());
        window->Panel->Edit2->setText(QString::number(sim.port()));
    }
    // Waits until the window released its controls after whatever runs.
    bool released() {
        return QTest::qWaitFor([&] { return !window->Panel->Busy() && window->Button1->isEnabled(); }, 60000);
    }
    int backups() const {
        return static_cast<int>(QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
    }
    OtherSim qpb;
};

// What the QPA controller holds afterwards.
enum class QpaHolds { AsSeeded, Converted };

struct ClickCase {
    const char* name;
    std::function<void(UpdateClicks&, SimProcess& qpa)> clicks;
    QpaHolds qpaHolds;
    bool qpbWritten;    // the QPB controller received a flash image
    int backupFolders;  // backups written into the start directory
    const char* status; // the window's last status text; the start of it where it names a folder
};

void PrintTo(const ClickCase& c, std::ostream* os) {
    *os << c.name;
}

class UpdateClickOrder : public UpdateClicks, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(UpdateClickOrder, WritesOnlyToTheCheckedControllerOneChainAtATime) {
    const ClickCase& c = GetParam();
    const auto qpa = startSim({"--version-text", "V4.0.1", "--jumper"}, true);
    startQpb();
    c.clicks(*this, *qpa);
    ASSERT_TRUE(released());
    EXPECT_TRUE(status().startsWith(QString::fromUtf8(c.status))) << status().toStdString();
    EXPECT_EQ(backups(), c.backupFolders);
    const QByteArray converted = DemoQpaImages::bytesOf(window->UpdateChain->NodarixQPAConfig);
    qpa->stop();
    qpb.sim->stop();
    EXPECT_EQ(exported("qpa-settings"), c.qpaHolds == QpaHolds::AsSeeded ? demo.settings : converted);
    if (c.qpaHolds == QpaHolds::AsSeeded) {
        EXPECT_EQ(exported("qpa-texts"), demo.texts);
    }
    EXPECT_EQ(qpb.sim->log().contains(" 0xA1 "), c.qpbWritten) << qpb.sim->log().toStdString();
    EXPECT_EQ(qpb.exported("flash") != QByteArray(0x80000, '\0'), c.qpbWritten);
}

// Presses the update button (and the check) at every step of a running update: nothing starts.
void pressDuringEveryStep(TfmWindows_Update& w) {
    for (QTimer* step : {w.Timer2, w.Timer3, w.Timer5, w.Timer6, w.Timer7, w.Timer8, w.Timer9}) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return step->isActive(); }, 30000));
        QTest::mouseClick(w.Button2, Qt::LeftButton);
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        w.Button2Click();
        w.Button1Click();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Update, UpdateClickOrder,
    ::testing::Values(
        // The QPB check unticks the conversion; the QPA check ticks it again, and the update carries
        // the configuration across with a backup.
        ClickCase{"qpb_check_then_qpa_check_then_update",
                  [](UpdateClicks& t, SimProcess& qpa) {
                      t.pointAt(*t.qpb.sim);
                      t.check();
                      EXPECT_FALSE(t.window->CheckBox1->isChecked() || t.window->CheckBox1->isEnabled());
                      t.pointAt(qpa);
                      t.check();
                      EXPECT_TRUE(t.window->CheckBox1->isChecked() && t.window->CheckBox1->isEnabled());
                      t.update();
                  },
                  QpaHolds::Converted, false, 1, "Aktualizacja zakończona."},
        // A new port clears the check: the update button is disabled and pressing it sends nothing.
        ClickCase{"qpb_check_then_port_of_the_qpa_then_update",
                  [](UpdateClicks& t, SimProcess& qpa) {
                      t.pointAt(*t.qpb.sim);
                      t.check();
                      ASSERT_TRUE(t.window->Button2->isEnabled());
                      t.window->Panel->Edit2->setText(QString::number(qpa.port()));
                      EXPECT_FALSE(t.window->Button2->isEnabled());
                      EXPECT_EQ(t.window->UpdatePath(), kPathNone);
                      QTest::mouseClick(t.window->Button2, Qt::LeftButton);
                      t.window->Button2Click();
                  },
                  QpaHolds::AsSeeded, false, 0, "NodaRix \"QPB\" jest gotowy do aktualizacji."},
        // The check locks the window: an update pressed with it does not start, and the check is
        // not cut short.
        ClickCase{"check_and_update_pressed_together",
                  [](UpdateClicks& t, SimProcess& qpa) {
                      t.pointAt(*t.qpb.sim);
                      t.check();
                      t.pointAt(qpa);
                      QTest::mouseClick(t.window->Button1, Qt::LeftButton);
                      EXPECT_FALSE(t.window->Button2->isEnabled() || t.window->Button1->isEnabled());
                      QTest::mouseClick(t.window->Button2, Qt::LeftButton);
                      t.window->Button2Click();
                      t.window->Button1Click();
                      ASSERT_TRUE(t.released());
                      EXPECT_TRUE(t.window->Button2->isEnabled()) << "the check ended as a check";
                  },
                  QpaHolds::AsSeeded, false, 0, "NodaRix \"QPA\" jest gotowy do aktualizacji."},
        // Update and check pressed again at every step of a running update: one chain runs to its end.
        ClickCase{"update_pressed_again_at_every_step",
                  [](UpdateClicks& t, SimProcess& qpa) {
                      t.pointAt(qpa);
                      t.check();
                      t.statuses.clear();
                      QTest::mouseClick(t.window->Button2, Qt::LeftButton);
                      pressDuringEveryStep(*t.window);
                      ASSERT_TRUE(t.released());
                      EXPECT_EQ(t.statuses.count(QStringLiteral("Odczyt konfiguracji nodarix-a ...")), 1);
                  },
                  QpaHolds::Converted, false, 1, "Aktualizacja zakończona."}),
    [](const auto& info) { return std::string(info.param.name); });

// The controller behind the checked address is replaced by another one that shares its serial
// number: the update's first step sees a different version record and writes nothing.
TEST_F(UpdateClicks, AnotherControllerBehindTheCheckedAddressIsRefused) {
    auto first = startSim({"--version-text", "V4.0.1", "--jumper"}, true);
    const quint16 port = first->port();
    check();
    ASSERT_TRUE(window->Button2->isEnabled());
    EXPECT_TRUE(window->Panel->ControllerLabel->text().contains(QStringLiteral("QPA V4.0.1, nr 00012345")))
        << window->Panel->ControllerLabel->text().toStdString();
    QTest::qWait(50); // the label's new height is laid out
    SaveScreenshot(*window, QStringLiteral("update-bound.png"));
    first->stop();
    SimProcess second({"--version-text", "V4.1.0", "--jumper", "--port", QString::number(port), "--state",
                       dir.filePath(QStringLiteral("sim.state")), "--log"});
    ASSERT_TRUE(second.started()) << second.failure().toStdString();
    update();
    EXPECT_EQ(
        status(),
        QStringLiteral("Błąd: pod tym adresem odpowiada inny Nodarix niż sprawdzony (różni się: wersja)."));
    EXPECT_FALSE(window->Button2->isEnabled()) << "a new check is needed";
    EXPECT_EQ(window->Panel->ControllerLabel->text(), QStringLiteral("Nodarix: nie sprawdzono"));
    SaveScreenshot(*window, QStringLiteral("update-refused.png"));
    second.stop();
    EXPECT_FALSE(second.log().contains(" 0xA0 ") || second.log().contains(" 0xA1 "))
        << second.log().toStdString();
    EXPECT_EQ(exported("qpa-settings"), demo.settings);
    EXPECT_EQ(exported("qpa-texts"), demo.texts);
}

// A check resets the bar: a refusal never stands beside an earlier update's full bar.
TEST_F(UpdateClicks, ACheckResetsTheProgressBar) {
    const auto sim = startSim({"--edition", "QPB", "--version-text", "V4.1.0", "--jumper"}, false);
    check();
    update();
    ASSERT_EQ(bar()->value(), bar()->maximum());
    const auto old = startSim({"--version-text", "V3.9.9", "--jumper"}, false);
    check();
    EXPECT_EQ(status(), QStringLiteral("Aktualizacja możliwa tylko z wersji \"V4.0.1\"."));
    EXPECT_EQ(bar()->value(), 0);
}

} // namespace
