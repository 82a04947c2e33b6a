// The settings preview as an editor: the parts of a configuration text coloured by what they are,
// the text itself untouched (what is saved is byte for byte what was loaded), and the line a reader
// rejected marked until the next text is shown.
#include "tests/support/TestFiles.h"
#include "tests/windows/SettingsWindowFixture.h"
#include "tests/windows/WindowChecks.h"
#include "windows/ConfigTextHighlighter.h"
#include "windows/PreviewEditor.h"

#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace {

const QString kDemoQpa = QStringLiteral(NODARIX_SOURCE_DIR "/resources/demo/demo-qpa.ndrx");

// The part the highlighter made of the first character of `token` in the first line holding it.
TConfigTextPart partOf(const QTextDocument& document, const QString& line, const QString& token) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (!block.text().contains(line))
            continue;
        const qsizetype at = block.text().indexOf(token);
        EXPECT_GE(at, 0) << token.toStdString();
        const auto formats = block.layout()->formats();
        for (const QTextLayout::FormatRange& range : formats) {
            if (at < range.start || at >= range.start + range.length)
                continue;
            for (TConfigTextPart part :
                 {TConfigTextPart::Header, TConfigTextPart::Key, TConfigTextPart::CircuitLabel,
                  TConfigTextPart::Name, TConfigTextPart::Alias, TConfigTextPart::Parameter})
                if (range.format == TConfigTextHighlighter::Format(part))
                    return part;
        }
        return TConfigTextPart::Plain;
    }
    ADD_FAILURE() << "no line holds " << line.toStdString();
    return TConfigTextPart::Plain;
}

struct PartCase {
    const char* name;
    const char* line;  // a piece of the line, enough to find it
    const char* token; // the piece whose first character is looked at
    TConfigTextPart part;
};

class PreviewHighlighting : public ::testing::TestWithParam<PartCase> {};

} // namespace

// Each part of the demonstration configuration, in every section that has it.
TEST_P(PreviewHighlighting, ColoursEachPartByWhatItIs) {
    const PartCase& c = GetParam();
    TPreviewEditor editor;
    editor.setPlainText(
        QString::fromUtf8(readFile(kDemoQpa)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    EXPECT_EQ(partOf(*editor.document(), QString::fromUtf8(c.line), QString::fromUtf8(c.token)), c.part);
}

INSTANTIATE_TEST_SUITE_P(
    DemoText, PreviewHighlighting,
    ::testing::Values(PartCase{"VersionLine", "#version=", "V4.1.0", TConfigTextPart::Header},
                      PartCase{"SectionHeader", "#dcircuit", "#dcircuit", TConfigTextPart::Header},
                      PartCase{"SettingKey", "netname=", "netname", TConfigTextPart::Key},
                      PartCase{"SettingValueIsPlain", "netname=", "DOM", TConfigTextPart::Plain},
                      PartCase{"LogicHead", "M03:MONO", "M03:MONO*2-1", TConfigTextPart::Key},
                      PartCase{"CircuitLabel", "M03:MONO", "\"d07\"", TConfigTextPart::CircuitLabel},
                      PartCase{"ConstantCircuit", "RELAY*4-3", "\"d=0\"", TConfigTextPart::CircuitLabel},
                      PartCase{"PinOptions", "M03:MONO", "'/'", TConfigTextPart::Parameter},
                      PartCase{"PinWithoutCircuitIsPlain", "M03:MONO", ",R,", TConfigTextPart::Plain},
                      PartCase{"ParameterTag", "M03:MONO", "VAR002C", TConfigTextPart::Parameter},
                      PartCase{"ParameterValue", "M03:MONO", "`120`", TConfigTextPart::Parameter},
                      PartCase{"SecondParameterTag", "M04:BLINDS", "VAR012C", TConfigTextPart::Parameter},
                      PartCase{"InstanceName", "PORTN*8-1", "`Salon - lampa`", TConfigTextPart::Name},
                      PartCase{"CircuitKey", "dcirc_07=", "dcirc_07", TConfigTextPart::Key},
                      PartCase{"CircuitName", "dcirc_07=", "\"PIR\"", TConfigTextPart::Name},
                      PartCase{"CircuitAlias", "dcirc_07=", "`Czujnik", TConfigTextPart::Alias},
                      PartCase{"CircuitLogic", "dcirc_07=", "'OR'", TConfigTextPart::Parameter},
                      PartCase{"AnalogCircuitAlias", "acirc_01=", "`Temperatura", TConfigTextPart::Alias},
                      PartCase{"TextKey", "text_01=", "text_01", TConfigTextPart::Key},
                      PartCase{"TextValueIsPlain", "text_01=", "Alarm", TConfigTextPart::Plain}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsWindow, PreviewKeepsItsFontAndAMarginOfLineNumbers) {
    EXPECT_EQ(window->Memo2->font().family(), QStringLiteral("Courier New"));
    EXPECT_FALSE(window->Memo2->isReadOnly());
    window->Memo2->setPlainText(QString(1234, QLatin1Char('\n')));
    // The margin holds the widest number, and the text starts after it.
    EXPECT_GE(window->Memo2->LineNumberWidth(),
              4 * window->Memo2->fontMetrics().horizontalAdvance(QLatin1Char('9')));
    EXPECT_GE(window->Memo2->viewport()->x(), window->Memo2->LineNumberWidth());
}

// What is saved is exactly what was loaded, with the colours, the line numbers and a mark shown.
TEST_F(SettingsWindow, SavingAColouredPreviewWritesTheLoadedBytes) {
    const QByteArray original = readFile(kDemoQpa);
    ASSERT_FALSE(original.isEmpty());
    chosenFile = kDemoQpa;
    chooseEdition(kEditionQPA);
    window->Panel->SetMark(window->Button4);
    window->Panel->EnableControls();
    QTest::mouseClick(window->Button4, Qt::LeftButton);
    ASSERT_EQ(status(), QStringLiteral("Konfiguracja Ok."));
    window->Memo2->MarkRejectedLine(3);
    ASSERT_EQ(partOf(*window->Memo2->document(), QStringLiteral("#logic"), QStringLiteral("#logic")),
              TConfigTextPart::Header);
    SaveScreenshot(*window, QStringLiteral("settings-preview.png"));

    chosenFile = dir.filePath(QStringLiteral("saved.ndrx"));
    QTest::mouseClick(window->Button3, Qt::LeftButton);
    EXPECT_EQ(readFile(chosenFile), original);
}

TEST_F(SettingsWindow, RejectedLineStaysMarkedUntilTheNextRead) {
    chooseEdition(kEditionQPA);
    window->Panel->SetMark(window->Button4);
    window->Panel->EnableControls();
    chosenFile = put(dir, QStringLiteral("bad.ndrx"), "#settings\r\n\tip_0=1.2.3.4\r\nNoSuchSetting=1\r\n");
    QTest::mouseClick(window->Button4, Qt::LeftButton);
    EXPECT_TRUE(status().startsWith(QStringLiteral("Błąd konfiguracji: "))) << status().toStdString();
    EXPECT_EQ(window->Memo2->RejectedLine(), 3);
    EXPECT_EQ(window->Memo2->textCursor().blockNumber(), 2); // the cursor waits there
    ASSERT_EQ(window->Memo2->extraSelections().size(), 1);
    EXPECT_EQ(window->Memo2->extraSelections().front().cursor.blockNumber(), 2);

    // Editing keeps the mark on its line, wherever the line moves.
    QTextCursor top(window->Memo2->document());
    top.insertText(QStringLiteral("\n"));
    window->Memo2->textCursor().insertText(QStringLiteral("x"));
    EXPECT_EQ(window->Memo2->RejectedLine(), 4);
    EXPECT_EQ(window->Memo2->toPlainText(), QStringLiteral("\n#settings\n\tip_0=1.2.3.4\nxNoSuchSetting=1"));

    // The next read shows its own text: a good one has no mark.
    chosenFile = put(dir, QStringLiteral("good.ndrx"), "#settings\r\n\tip_0=1.2.3.4\r\n");
    QTest::mouseClick(window->Button4, Qt::LeftButton);
    EXPECT_EQ(status(), QStringLiteral("Konfiguracja Ok."));
    EXPECT_EQ(window->Memo2->RejectedLine(), 0);
    EXPECT_TRUE(window->Memo2->extraSelections().isEmpty());

    // A line the text does not have marks nothing.
    window->Memo2->MarkRejectedLine(99);
    EXPECT_EQ(window->Memo2->RejectedLine(), 0);
}
