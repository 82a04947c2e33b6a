#pragma once
// The settings window shown offscreen, pointed at loopback, with every status text and progress
// position its chains report collected, its file dialogs answered by the test, and a way to press a
// controller button and wait for the window to release its controls.
#include "tests/windows/ControllerWindowFixture.h"
#include "windows/NodarixSet.h"
#include "windows/PreviewEditor.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <vector>

class SettingsWindow : public ControllerWindowFixture<TfmWindows_Nodarix_Set> {
protected:
    void SetUp() override {
        window = std::make_unique<TfmWindows_Nodarix_Set>();
        attach({window->ReadChain, window->WriteChain, window->HttpOnChain, window->HttpOffChain,
                window->Panel->Recognition});
        window->ChooseFile = [this](const TFileDialogSpec& spec) {
            dialogs.push_back(spec);
            return chosenFile;
        };
        showWindow();
    }

    // Presses a controller button and waits until the window releases its controls.
    void run(QPushButton* button) {
        press(button,
              {window->Button1, window->Button2, window->Button3, window->Button4, window->Button5,
               window->Button6, window->Button7, window->Panel->Button8, window->Button9, window->Button10,
               window->Button11, window->Panel->ComboEdit1, window->Panel->Edit2, window->Panel->Edit3,
               window->CheckBox1, window->Memo2},
              window->Button1, 20000);
    }
    void chooseEdition(int edition) { window->Panel->ComboBox1->setCurrentIndex(edition); }

    std::vector<TFileDialogSpec> dialogs;
    QString chosenFile;
};
