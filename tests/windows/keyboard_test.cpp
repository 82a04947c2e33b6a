// The controller windows work from the keyboard: Tab visits every control in the order it is read
// (groups left to right, each from the top), and leaves the settings preview instead of typing a tab
// there. The extension module window's order is checked with its other tests.
#include "tests/windows/ResourcesWindowFixture.h"
#include "tests/windows/SettingsWindowFixture.h"
#include "tests/windows/UpdateWindowFixture.h"
#include "tests/windows/WindowChecks.h"
#include "windows/PreviewEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <vector>

namespace {

void expectChain(QWidget& window, const std::vector<QWidget*>& expected) {
    const std::vector<QWidget*> chain = TabChain(window, expected.front());
    EXPECT_EQ(chain, expected) << "Tab visits:\n" << Describe(chain) << "expected:\n" << Describe(expected);
}

} // namespace

TEST_F(SettingsWindow, TabVisitsEveryControlInReadingOrder) {
    // As after a recognition: every button may be used.
    for (QWidget* button : std::initializer_list<QWidget*>{window->Button2, window->Button4, window->Button5})
        window->Panel->SetMark(button);
    window->Panel->EnableControls();
    expectChain(*window,
                {window->Panel->ComboEdit1, window->Panel->Edit2, window->Panel->Edit3,
                 window->Panel->Button8, window->Button10, window->Button11, window->Memo2, window->Button1,
                 window->CheckBox1, window->Button3, window->Button4, window->Button5, window->Button2,
                 window->Button6, window->Button7, window->Button9});
}

TEST_F(SettingsWindow, TabLeavesThePreviewAndCtrlTabTypesATab) {
    window->Memo2->setPlainText(QStringLiteral("#settings\n\tip_0=1.2.3.4"));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->Memo2->setFocus(Qt::MouseFocusReason);
    window->Memo2->moveCursor(QTextCursor::End);

    QTest::keyClick(window->Memo2, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window->Button1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), window->Memo2);
    EXPECT_EQ(window->Memo2->toPlainText(), QStringLiteral("#settings\n\tip_0=1.2.3.4"));

    QTest::keyClick(window->Memo2, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), window->Memo2);
    EXPECT_EQ(window->Memo2->toPlainText(), QStringLiteral("#settings\n\tip_0=1.2.3.4\t"));
}

TEST_F(ResourcesWindow, TabVisitsEveryControlInReadingOrder) {
    // As after a recognition: the language box and the upload button may be used.
    window->Panel->ComboBox2->setEnabled(true);
    window->Button1->setEnabled(true);
    std::vector<QWidget*> expected{window->Panel->ComboEdit1, window->Panel->Edit2, window->Panel->Edit3,
                                   window->Panel->Button8, window->Panel->ComboBox2};
    for (std::size_t k = 0; k < TfmWindows_Resources::kSlots; ++k)
        expected.insert(expected.end(), {window->OpenHtml[k], window->DeleteHtml[k]});
    for (std::size_t k = 0; k < TfmWindows_Resources::kSlots; ++k)
        expected.insert(expected.end(), {window->OpenGif[k], window->DeleteGif[k]});
    expected.push_back(window->Button1);
    expectChain(*window, expected);
}

TEST_F(UpdateWindow, TabVisitsEveryControlInReadingOrder) {
    // As after a check: the language box and the update button may be used.
    window->Panel->ComboBox2->setEnabled(true);
    window->Button2->setEnabled(true);
    expectChain(*window, {window->Panel->ComboEdit1, window->Panel->Edit2, window->Panel->Edit3,
                          window->Button1, window->CheckBox1, window->Panel->ComboBox2, window->Button2});
}
