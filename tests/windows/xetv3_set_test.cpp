// The extension module window: its lists against the record, its look, and a whole send against
// a peer on loopback with the outcome answered in a message box.
#include "shell/DataModule.h"
#include "tests/support/SimProcess.h"
#include "tests/support/SimState.h"
#include "tests/windows/WindowChecks.h"
#include "windows/Xetv3Set.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <vector>

namespace {

// These are the three box texts the window gives: no answer, a communication error, and settings
// delivered. The tests compare them exactly.
const QString kNoAnswer = QStringLiteral("Błąd, Nodarix nie odpowiada.");
const QString kCommError = QStringLiteral("Błąd komunikacji ze Nodarix-em.");
const QString kDone = QStringLiteral("Ustawienia zostały przekazane do Nodarix-a.");

// Takes the record's raw bytes, padding included, so that two records compare byte for byte and
// print as hex.
QByteArray recordBytes(const TXet16& x) {
    return QByteArray(reinterpret_cast<const char*>(&x), sizeof x);
}

// Selects an entry by its visible text. The ASSERT only leaves this helper, so a missing entry
// fails the test without stopping it.
void choose(QComboBox* box, const QString& entry) {
    const int i = box->findText(entry);
    ASSERT_GE(i, 0) << entry.toStdString();
    box->setCurrentIndex(i);
}

class XetWindow : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<TfmWindows_Xetv3_Set>();
        // Never leave the default controller address in place: nothing but loopback is contacted.
        window->EditAddress->setText(QStringLiteral("127.0.0.1"));
        // Short pool time-outs keep a silent peer from holding up a test for long. The closing
        // test raises the second one to 1500 and sees the close wait for it.
        window->setPoolTimeouts(700, 700);
        window->show();
        // Waiting until the window is exposed lets mouse clicks and geometry checks act on a
        // laid-out window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override { window.reset(); }

    void pointAt(quint16 port) { window->EditPort->setText(QString::number(port)); }
    void pressProgram() { QTest::mouseClick(window->Button1, Qt::LeftButton); }

    std::unique_ptr<TfmWindows_Xetv3_Set> window;
};

TEST_F(XetWindow, StartsWithTheDefaultsAndAStoppedTimer) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Ustawienia modułu rozszerzeń Xet16"));
    // The size is fixed: equal minimum and maximum sizes make the window not resizable.
    EXPECT_EQ(window->size(), QSize(663, 673));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()); // not resizable
    EXPECT_FALSE(window->Timer1->isActive());
    EXPECT_EQ(window->Timer1->interval(), 100);
    EXPECT_EQ(window->EditPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(window->EditPassword->maxLength(), 16);
    // Each of the kXet16Inputs first ROM fields takes at most 16 characters, like the password.
    for (int n = 0; n < kXet16Inputs; ++n)
        EXPECT_EQ(window->EditRom1[n]->maxLength(), 16);

    // A new window is read for the defaults, because SetUp overwrote the address in the fixture's
    // one.
    TfmWindows_Xetv3_Set fresh;
    EXPECT_EQ(fresh.EditAddress->text(), QStringLiteral("192.168.0.177"));
    EXPECT_EQ(fresh.EditPort->text(), QStringLiteral("7080"));
    EXPECT_EQ(fresh.EditPassword->text(), QStringLiteral("8052"));
    const TXet16Request r = BuildXet16(fresh.choices());
    TXet16 expected{};
    // memset also clears any padding, which value-initialisation need not do, so the byte
    // comparison below is meaningful.
    std::memset(&expected, 0, sizeof expected);
    // The defaults differ from an all-zero record only in S_Bits = 1 and a speed of 9600.
    expected.S_Bits = 1;
    SetXet16Speed(expected, 9600);
    EXPECT_EQ(recordBytes(r.Record), recordBytes(expected));
    EXPECT_EQ(r.No, 0);
}

// The entries as the user reads them must land on the values the module understands.
TEST_F(XetWindow, ListEntriesGiveTheRecordValues) {
    choose(window->ComboBoxInputMode[2], QStringLiteral("Identyfikacja (MP) DS1990A"));
    choose(window->ComboBoxInputMode[0], QStringLiteral("Temperatura i wilgotność DHT22"));
    choose(window->ComboBoxPortMode[3], QStringLiteral("Modulator PWM"));
    choose(window->ComboBoxOutput[0], QStringLiteral("DMX Kanał 16"));
    choose(window->ComboBoxOutput[1], QStringLiteral("PWM Port 3"));
    choose(window->ComboBoxOutput[2], QStringLiteral("PWM Port 5"));
    choose(window->ComboBoxOutput[7], QStringLiteral("PWM Port 6"));
    choose(window->ComboBoxSerialMode, QStringLiteral("Port DMX"));
    choose(window->ComboBoxDataBits, QStringLiteral("7"));
    choose(window->ComboBoxParity, QStringLiteral("Space"));
    choose(window->ComboBoxStopBits, QStringLiteral("1.5"));
    choose(window->ComboBoxProgramAs, QStringLiteral("4"));
    choose(window->ComboBoxModule, QStringLiteral("3"));
    const TXet16Request r = BuildXet16(window->choices());
    const TXet16& x = r.Record;
    // On inputs 1 and 3, DHT22 gives mode 4 and DS1990A gives mode 6. The PWM modulator on port 4
    // gives D_PortMode 1.
    EXPECT_EQ(x.A_PortMode[0], 4);
    EXPECT_EQ(x.A_PortMode[2], 6);
    EXPECT_EQ(x.D_PortMode[3], 1);
    EXPECT_EQ(x.A_OutMap[0], 16);
    // PWM ports count down from 255: port 6 is 255, port 5 is 254 and port 3 is 252. A DMX channel
    // keeps its own number, here 16.
    EXPECT_EQ(x.A_OutMap[1], 252);
    EXPECT_EQ(x.A_OutMap[2], 254);
    EXPECT_EQ(x.A_OutMap[7], 255);
    EXPECT_EQ(x.S_PortMode, 2);
    // 7 data bits give S_Bits 0 against the default 1. Space parity gives 4, and 1.5 stop bits
    // give 1.
    EXPECT_EQ(x.S_Bits, 0);
    EXPECT_EQ(x.S_Parity, 4);
    EXPECT_EQ(x.S_Stops, 1);
    // One-based list entries become zero-based values: program-as 4 gives I2CAddr 3, and module 3
    // gives No 2.
    EXPECT_EQ(x.I2CAddr, 3);
    EXPECT_EQ(r.No, 2);
}

// Tab walks the controls in reading order: inputs 1 to 3 (list, ROM 1, ROM 2), ports, outputs,
// serial settings, module number, then the controller fields and "Programuj".
TEST_F(XetWindow, TabOrderFollowsTheLayout) {
    // For each input the expected order is its mode list and its two ROM fields. Then come all the
    // port lists, all the outputs, the serial settings, the controller fields and the button.
    std::vector<QWidget*> expected;
    for (int n = 0; n < kXet16Inputs; ++n)
        expected.insert(expected.end(),
                        {window->ComboBoxInputMode[n], window->EditRom1[n], window->EditRom2[n]});
    expected.insert(expected.end(), window->ComboBoxPortMode.begin(), window->ComboBoxPortMode.end());
    expected.insert(expected.end(), window->ComboBoxOutput.begin(), window->ComboBoxOutput.end());
    expected.insert(expected.end(), {window->ComboBoxSerialMode, window->EditSpeed, window->ComboBoxDataBits,
                                     window->ComboBoxParity, window->ComboBoxStopBits,
                                     window->ComboBoxProgramAs, window->EditAddress, window->EditPort,
                                     window->EditPassword, window->ComboBoxModule, window->Button1});
    std::vector<QWidget*> walked;
    QWidget* w = expected.front();
    // Starting at the first expected control, each step follows the focus chain and skips widgets
    // that take no Tab focus or are hidden, as the Tab key would. Only as many stops as expected
    // are collected.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        walked.push_back(w);
        do
            w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(window.get()));
    }
    EXPECT_EQ(walked, expected);
}

// Every caption, list and button shows its whole text inside the window; no two controls overlap.
// A look at the window: NODARIX_SCREENSHOT_DIR=DIR saves it as DIR/xet16.png.
TEST_F(XetWindow, NothingIsClippedOrOverlapping) {
    window->EditAddress->setText(QStringLiteral("192.168.0.177")); // shown only; nothing is sent here
    SaveScreenshot(*window, QStringLiteral("xet16.png"));
    EXPECT_GT(ExpectNothingClippedOrOverlapping(*window), 60u);
}

// A speed the module's 16-bit field cannot hold is refused before anything is sent.
TEST_F(XetWindow, SpeedAbove65535IsRefusedWithAWarning) {
    // A listening loopback server stands in as the controller. Any connection attempt would show
    // up as pending on it.
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost));
    pointAt(peer.serverPort());
    window->EditSpeed->setText(QStringLiteral("115200"));
    BoxAnswerer answerer;
    pressProgram();
    ASSERT_TRUE(answerer.waitForBoxes(1));
    EXPECT_EQ(answerer.boxes[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(answerer.boxes[0].text.contains(QStringLiteral("115200")));
    EXPECT_TRUE(answerer.boxes[0].text.contains(QStringLiteral("65535")));
    EXPECT_EQ(answerer.boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // The refusal comes before a task exists: there is no CommTask, Id is still 0, and Timer1
    // never started.
    EXPECT_EQ(window->CommTask, nullptr);
    EXPECT_EQ(window->Id, 0);
    EXPECT_FALSE(window->Timer1->isActive());
    // The 200 ms pause gives a late connection time to arrive before the server is asked.
    QTest::qWait(200);
    EXPECT_FALSE(peer.hasPendingConnections());
}

class XetWindowUnreachable : public XetWindow, public ::testing::WithParamInterface<bool> {};

// A closed port, or an empty address passed on unchanged: the worker cannot connect.
TEST_P(XetWindowUnreachable, GivesTheWarningBoxOnce) {
    // Binding a server and letting it go out of scope yields a loopback port on which nothing
    // listens any more.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    pointAt(closedPort);
    // With the parameter set, the address is also cleared, and the window must still attempt the
    // send and fail.
    if (GetParam())
        window->EditAddress->clear();
    BoxAnswerer answerer;
    pressProgram();
    // Timer1 runs while the task is out and stops once the outcome has been shown.
    EXPECT_TRUE(window->Timer1->isActive());
    ASSERT_TRUE(answerer.waitForBoxes(1));
    EXPECT_EQ(answerer.boxes[0].text, kNoAnswer);
    EXPECT_EQ(answerer.boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(answerer.boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_FALSE(window->Timer1->isActive());
    // A further 300 ms shows that no second box follows.
    QTest::qWait(300);
    EXPECT_EQ(answerer.boxes.size(), 1u); // the end state is reported once
}

INSTANTIATE_TEST_SUITE_P(Cases, XetWindowUnreachable, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "EmptyAddress" : "ClosedPort");
                         });

class XetWindowWithSim : public XetWindow {
protected:
    // Each simulator keeps its state in a file inside the test's temporary directory, so the
    // records it stored can be read back after a send.
    void startSim(const QStringList& options = {}) {
        sim = std::make_unique<SimProcess>(QStringList{QStringLiteral("--state"), stateFile()} + options);
        ASSERT_TRUE(sim->started()) << sim->failure().toStdString();
        pointAt(sim->port());
    }
    QString stateFile() const { return dir.filePath(QStringLiteral("sim.state")); }
    // Polls the state file for up to 3 s until it holds count records. It returns the last read
    // whatever its size, and callers assert the size themselves.
    std::map<int, QByteArray> waitForRecords(std::size_t count) {
        std::map<int, QByteArray> records;
        [[maybe_unused]] const bool all =
            QTest::qWaitFor([&] { return (records = StoredExtRecords(stateFile())).size() >= count; }, 3000);
        return records;
    }

    QTemporaryDir dir;
    std::unique_ptr<SimProcess> sim;
};

// Sends a mix of entries, including a ROM text with a non-hex character and a speed that is not a
// number. It then checks the 166 bytes the controller stored.
TEST_F(XetWindowWithSim, ProgramsTheModuleThroughTheController) {
    startSim();
    window->EditRom1[0]->setText(QStringLiteral("28FF64G1"));
    window->EditRom2[2]->setText(QStringLiteral("28FF"));
    choose(window->ComboBoxOutput[2], QStringLiteral("PWM Port 5"));
    choose(window->ComboBoxOutput[7], QStringLiteral("DMX Kanał 16"));
    choose(window->ComboBoxDataBits, QStringLiteral("7"));
    window->EditSpeed->setText(QStringLiteral("abc"));
    choose(window->ComboBoxProgramAs, QStringLiteral("2"));
    choose(window->ComboBoxModule, QStringLiteral("4"));
    BoxAnswerer answerer;
    pressProgram();
    ASSERT_TRUE(answerer.waitForBoxes(1));
    EXPECT_EQ(answerer.boxes[0].text, kDone);
    EXPECT_EQ(answerer.boxes[0].icon, QMessageBox::Information);
    EXPECT_EQ(answerer.boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_FALSE(window->Timer1->isActive());

    QByteArray expected(166, '\0');
    // "28FF64G1" keeps only 28 FF 64 before the non-hex G, and the remaining bytes are zero.
    // "28FF" likewise gives 28 FF.
    expected.replace(3, 8, QByteArray::fromHex("28FF640000000000"));  // input 1, first ROM
    expected.replace(43, 8, QByteArray::fromHex("28FF000000000000")); // input 3, second ROM
    expected[57] = char(254);                                         // output 3: PWM port 5
    expected[62] = char(16);                                          // output 8: DMX channel 16
    // The unreadable speed falls back to 9600, stored low byte first as 0x80 0x25, since 0x2580 =
    // 9600.
    expected[64] = char(0x80);                                        // speed abc: 9600
    expected[65] = char(0x25);
    expected[66] = 0; // 7 data bits
    expected[69] = 1; // programmed as module 2
    const auto records = waitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    // Records are keyed by the zero-based module index, so module 4 is key 3.
    ASSERT_EQ(records.begin()->first, 3) << "request code 0x23 for module 4";
    EXPECT_EQ(records.begin()->second.toHex(), expected.toHex());
    // The window keeps the record it sent in Xet16, and those bytes must match what was stored.
    EXPECT_EQ(recordBytes(window->Xet16).toHex(), expected.toHex());
    QTest::qWait(300);
    EXPECT_EQ(answerer.boxes.size(), 1u);
}

// Pairs one misbehaviour of the controller with the single box it must lead to.
struct FaultCase {
    const char* name;
    QStringList fault;
    QString text;
    QMessageBox::Icon icon;
    bool moduleGotIt; // the controller took the record although its answer was not a clean yes
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class XetWindowFaults : public XetWindowWithSim, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(XetWindowFaults, OneBoxWithTheOutcome) {
    startSim(QStringList{QStringLiteral("--fault")} + GetParam().fault);
    BoxAnswerer answerer;
    pressProgram();
    ASSERT_TRUE(answerer.waitForBoxes(1));
    EXPECT_EQ(answerer.boxes[0].text, GetParam().text);
    EXPECT_EQ(answerer.boxes[0].icon, GetParam().icon);
    EXPECT_EQ(answerer.boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_FALSE(window->Timer1->isActive());
    QTest::qWait(300);
    EXPECT_EQ(answerer.boxes.size(), 1u);
    // Only the malformed reply leaves a stored record. The controller took the record even though
    // the window reports a communication error.
    EXPECT_EQ(StoredExtRecords(stateFile()).size(), GetParam().moduleGotIt ? 1u : 0u);
}

// Silence gives the no-answer warning. A refusal (ack=0), a meaningless result (ack=2) and a reply
// of the wrong length each give the critical communication-error box.
INSTANTIATE_TEST_SUITE_P(
    Cases, XetWindowFaults,
    ::testing::Values(
        FaultCase{"Silent", {QStringLiteral("silent")}, kNoAnswer, QMessageBox::Warning, false},
        FaultCase{"Refused", {QStringLiteral("ack=0")}, kCommError, QMessageBox::Critical, false},
        FaultCase{"MeaninglessResult", {QStringLiteral("ack=2")}, kCommError, QMessageBox::Critical, false},
        FaultCase{
            "MalformedReply", {QStringLiteral("wrong-length")}, kCommError, QMessageBox::Critical, true}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// A second press sends the choices of that moment as a new task; only its outcome is shown.
TEST_F(XetWindowWithSim, PressingAgainReplacesTheTask) {
    startSim();
    choose(window->ComboBoxOutput[0], QStringLiteral("DMX Kanał 1"));
    BoxAnswerer answerer;
    pressProgram();
    // Id numbers the tasks, and a second press must give first + 1.
    const qint32 first = window->Id;
    choose(window->ComboBoxModule, QStringLiteral("2"));
    choose(window->ComboBoxOutput[0], QStringLiteral("PWM Port 6"));
    pressProgram();
    EXPECT_EQ(window->Id, first + 1);
    // Only the second task's outcome is shown, and still only one box after a further 300 ms.
    ASSERT_TRUE(answerer.waitForBoxes(1));
    QTest::qWait(300);
    ASSERT_EQ(answerer.boxes.size(), 1u);
    EXPECT_EQ(answerer.boxes[0].text, kDone);

    // Both records reach the simulator: key 0 from the first press to module 1, and key 1 from the
    // second press to module 2.
    const auto records = waitForRecords(2);
    ASSERT_EQ(records.size(), 2u);
    // Byte 55 is output 1, since output n sits at byte 54 + n (output 3 at 57, output 8 at 62).
    // DMX channel 1 stores 1 there, and PWM port 6 stores 255.
    EXPECT_EQ(quint8(records.at(0)[55]), 1);   // the first press, to module 1
    EXPECT_EQ(quint8(records.at(1)[55]), 255); // the second, to module 2
}

TEST_F(XetWindowWithSim, ClosingWhileATaskRunsJoinsTheWorker) {
    // The second time-out is raised to 1500 ms so that the close has a wait long enough to
    // measure.
    window->setPoolTimeouts(700, 1500);
    startSim({QStringLiteral("--fault"), QStringLiteral("silent")});
    BoxAnswerer answerer;
    pressProgram();
    ASSERT_NE(window->CommTask, nullptr);
    ASSERT_EQ(window->CommTask->CommThreads.size(), 1u);
    // Let the worker connect and send, so that it is waiting for the reply when the window closes.
    QTest::qWait(300);

    // Closing joins the worker, which first waits out its 1500 ms read time-out.
    QElapsedTimer closing;
    closing.start();
    window->close();
    // 1000 ms is the lower bound because 300 ms of the 1500 ms read were already spent before the
    // close, leaving about 1200 ms.
    EXPECT_GE(closing.elapsed(), 1000);
    // Closing also clears CommTask and stops Timer1.
    EXPECT_EQ(window->CommTask, nullptr);
    EXPECT_FALSE(window->Timer1->isActive());
    QTest::qWait(200);
    // A task cut off by the close shows no box at all.
    EXPECT_TRUE(answerer.boxes.empty());
}

} // namespace
