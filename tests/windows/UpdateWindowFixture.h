#pragma once
// The update window shown offscreen, pointed at loopback, with short waits after the restart, every
// status text and progress position its chains report collected, a simulator seeded with the
// demonstration configuration, and ways to press its buttons and wait for the window to release them.
#include "tests/support/DemoQpaImages.h"
#include "tests/windows/ControllerWindowFixture.h"
#include "tests/windows/WindowChecks.h"
#include "windows/Update.h"

#include <QCheckBox>
#include <QTimer>

constexpr int kRestartMs = 300; // the simulator's restart and the window's waits after it

class UpdateWindow : public ControllerWindowFixture<TfmWindows_Update> {
protected:
    void SetUp() override {
        window = std::make_unique<TfmWindows_Update>(dir.path());
        attach({window->CheckChain, window->UpdateChain});
        window->UpdateChain->SetRestartWaits(kRestartMs * 3, kRestartMs * 3);
        // A controller that never comes back is given up after a few seconds instead of a minute.
        window->UpdateChain->SetRestartTimeout(kRestartMs * 10);
        showWindow();
    }

    // A simulator with a state file, whose memory the test reads after stopping it; it refuses
    // connections for restartMs after the restart command.
    std::unique_ptr<SimProcess> startSim(QStringList args, bool seedDemo, int restartMs = kRestartMs) {
        args << QStringLiteral("--restart-ms") << QString::number(restartMs) << QStringLiteral("--log");
        if (seedDemo)
            args << QStringLiteral("--seed")
                 << QStringLiteral("qpa-settings=") + put(dir, QStringLiteral("s.bin"), demo.settings)
                 << QStringLiteral("--seed")
                 << QStringLiteral("qpa-texts=") + put(dir, QStringLiteral("t.bin"), demo.texts);
        return ControllerWindowFixture::startSim(args);
    }

    void check() {
        statuses.clear();
        QTest::mouseClick(window->Button1, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Timer1->isActive(); }, 10000));
    }
    // locks: false where the update ends before anything is queued (the QPB path's images).
    void update(bool locks = true) {
        std::vector<QWidget*> locked;
        if (locks)
            locked = {window->Button1,         window->Button2,      window->Panel->ComboEdit1,
                      window->Panel->Edit2,    window->Panel->Edit3, window->CheckBox1,
                      window->Panel->ComboBox2};
        press(window->Button2, locked, window->Button1, 60000,
              "the controls are locked while the update runs");
    }

    DemoQpaImages demo;
};
