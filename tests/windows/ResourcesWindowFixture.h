#pragma once
// The resources window shown offscreen, pointed at loopback, its file dialog answered by the test,
// every status text of its upload collected, and ways to press its buttons and wait for the window to
// release its controls.
#include "tests/windows/ControllerWindowFixture.h"
#include "tests/windows/WindowChecks.h"
#include "windows/Resources.h"

#include <vector>

class ResourcesWindow : public ControllerWindowFixture<TfmWindows_Resources> {
protected:
    void SetUp() override { open(); }

    void open() {
        window = std::make_unique<TfmWindows_Resources>(dir.path());
        attach({window->UploadChain});
        window->ChooseFile = [this](bool picture) {
            asked.push_back(picture);
            return chosen;
        };
        showWindow();
    }
    // The controls a running chain locks (the language box stays locked until the next recognition).
    std::vector<QWidget*> lockedControls() const {
        std::vector<QWidget*> locked{window->Panel->ComboEdit1, window->Panel->Edit2, window->Panel->Edit3,
                                     window->Button1, window->Panel->Button8};
        for (const auto* row : {&window->OpenHtml, &window->DeleteHtml, &window->OpenGif, &window->DeleteGif})
            locked.insert(locked.end(), row->begin(), row->end());
        return locked;
    }
    // Presses a button and waits until the window releases its controls.
    void run(QPushButton* button) {
        std::vector<QWidget*> locked = lockedControls();
        locked.insert(locked.begin(), window->Panel->ComboBox2);
        press(button, locked, window->Panel->Button8, 30000);
    }

    std::vector<bool> asked;
    QString chosen;
};
