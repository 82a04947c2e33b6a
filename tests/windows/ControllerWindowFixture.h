#pragma once
// What the tests of the controller windows (settings, resources, update) share: the window shown
// offscreen, pointed at loopback with short time-outs, every status text and progress position its
// chains report collected, a temporary folder, a simulator keeping its memory there, and a button
// pressed with the wait for the window to release its controls. Each window's fixture adds its parts.
#include "shell/ConnectionPanel.h"
#include "tests/support/SimProcess.h"
#include "tests/support/SimState.h"
#include "tests/support/TestFiles.h"
#include "workflows/Chain.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <vector>

template <class Window> class ControllerWindowFixture : public ::testing::Test {
protected:
    void TearDown() override { window.reset(); }

    // Points the new window at loopback with short time-outs (never the default controller address:
    // nothing but loopback is contacted) and collects what these chains report.
    void attach(std::initializer_list<TChain*> chains) {
        window->Panel->ComboEdit1->setEditText(QStringLiteral("127.0.0.1"));
        window->Panel->SetPoolTimeouts(700, 700);
        for (TChain* chain : chains) {
            QObject::connect(chain, &TChain::status, [this](const QString& t) { statuses << t; });
            QObject::connect(chain, &TChain::progressPosition, [this](int p) { positions << p; });
        }
    }
    void showWindow() {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void pointAt(const SimProcess& sim) {
        window->Panel->ComboEdit1->setEditText(sim.host());
        window->Panel->Edit2->setText(QString::number(sim.port()));
    }
    // A simulator keeping its memory in the folder's state file, the window pointed at it.
    std::unique_ptr<SimProcess> startSim(QStringList args) {
        args << QStringLiteral("--state") << dir.filePath(QStringLiteral("sim.state"));
        auto sim = std::make_unique<SimProcess>(args);
        EXPECT_TRUE(sim->started()) << sim->failure().toStdString();
        pointAt(*sim);
        return sim;
    }
    // An image (kind: flash, qpa-settings, ...) of the stopped simulator's memory.
    QByteArray exported(const char* kind) const {
        return ExportedImage(dir.filePath(QStringLiteral("sim.state")), QLatin1String(kind));
    }

    // Presses a button, checks that the running chain locks `locked`, and waits (up to `ms`) until the
    // window enables `released` again.
    void press(QPushButton* button, const std::vector<QWidget*>& locked, const QWidget* released, int ms,
               const char* lockedMessage = "the controls are locked while the chain runs") {
        statuses.clear();
        positions.clear();
        QTest::mouseClick(button, Qt::LeftButton);
        for (const QWidget* control : locked)
            ASSERT_FALSE(control->isEnabled()) << lockedMessage;
        ASSERT_TRUE(QTest::qWaitFor([&] { return released->isEnabled(); }, ms));
    }

    QString status() const { return window->Panel->SInfo->text(); }
    QProgressBar* bar() const { return window->Panel->ProgressBar1; }

    QTemporaryDir dir;
    std::unique_ptr<Window> window;
    QStringList statuses;
    QList<int> positions;
};
