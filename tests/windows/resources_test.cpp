// The resources window: its slots and Res.txt, the free space and its warning, and the QPA and QPB
// uploads against the simulator.
#include "flash/FlashImage.h"
#include "tests/windows/ResourcesWindowFixture.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

// Drives the resources window against the simulator: its starting state, how a chosen page or
// picture is shown in its slot label, how Res.txt fills the slots on opening and is rewritten on
// closing, and the warning box shown before any recognition. ResourcesUpload recognises a QPA or
// QPB controller, puts one picture in a slot, uploads, and compares the simulator's exported flash
// with an image TFlashImageBuilder builds from the same slot. The last test gives a page too large
// for the free space and checks that the simulator never received a 0xA1 write.
TEST_F(ResourcesWindow, StartsWithItsSlotsAndLooksRight) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Zasoby Nodarix-a"));
    EXPECT_EQ(window->Button1->text(), QStringLiteral("Załaduj zasoby"));
    EXPECT_FALSE(window->Button1->isEnabled());
    EXPECT_FALSE(window->Panel->ComboBox2->isEnabled());
    EXPECT_EQ(window->Label37->text(), QStringLiteral("-"));
    // The bar starts at this maximum; after an upload the cases below expect 565248 for QPA and
    // 524288 for QPB.
    EXPECT_EQ(bar()->maximum(), 557056);
    for (const QTimer* t : {window->Timer1, window->Timer2, window->Timer3, window->Timer7}) {
        EXPECT_FALSE(t->isActive());
        EXPECT_EQ(t->interval(), 100);
    }
    // Timer4 is the only one running at once; the four step timers above start only during an
    // upload.
    EXPECT_TRUE(window->Timer4->isActive());
    EXPECT_EQ(window->Timer4->interval(), 100);
    for (int k = 0; k < TfmWindows_Resources::kSlots; ++k) {
        EXPECT_EQ(window->HtmlLabel[std::size_t(k)]->text(), QStringLiteral("-"));
        EXPECT_EQ(window->GifLabel[std::size_t(k)]->text(), QStringLiteral("-"));
    }
    const auto captions = window->findChildren<QLabel*>();
    const auto hasCaption = [&](const QString& text) {
        return std::any_of(captions.begin(), captions.end(),
                           [&](const QLabel* l) { return l->text() == text; });
    };
    EXPECT_TRUE(hasCaption(QStringLiteral("Strona \"u1.cgi\"")) &&
                hasCaption(QStringLiteral("Strona \"u8.cgi\"")));
    EXPECT_TRUE(hasCaption(QStringLiteral("Grafika \"s1.gif\"")) &&
                hasCaption(QStringLiteral("Grafika \"s8.gif\"")));
    window->Panel->ComboEdit1->setEditText(QStringLiteral("192.168.0.177")); // shown only; nothing is sent
    // The lambda runs at once, writing a 1500-byte page and returning its path, so slot 1 is
    // filled for the screenshot.
    window->SetPageSlot(1, [&] {
        const QString page = dir.filePath(QStringLiteral("strona.html"));
        writeBytes(page, QByteArray(1500, 'x'));
        return page;
    }());
    SaveScreenshot(*window, QStringLiteral("resources.png"));
    EXPECT_GT(ExpectNothingClippedOrOverlapping(*window), 60u);
}

// A label cut short still tells where its file is; the upload button is sized like the others.
TEST_F(ResourcesWindow, ALongFileNameIsCutAndItsWholePathIsTheTooltip) {
    const QString page =
        put(dir, QStringLiteral("strona-glowna-salonu-i-kuchni.html"), QByteArray(1500, 'x'));
    const QString picture = put(dir, QStringLiteral("zdjecie.gif"), QByteArray(100, 'g'));
    window->SetPageSlot(0, page);
    window->SetPictureSlot(7, picture);
    // Sizes round up to whole KiB: 1500 bytes shows as 2kBi and 100 bytes as 1kBi. The
    // 34-character name keeps its first 11 characters plus "...", while the 11-character
    // "zdjecie.gif" is shown whole.
    EXPECT_EQ(window->HtmlLabel[0]->text(), QStringLiteral("2kBi strona-glow..."));
    EXPECT_EQ(window->HtmlLabel[0]->toolTip(), QDir::toNativeSeparators(page));
    EXPECT_EQ(window->GifLabel[7]->text(), QStringLiteral("1kBi zdjecie.gif"));
    EXPECT_EQ(window->GifLabel[7]->toolTip(), QDir::toNativeSeparators(picture));
    EXPECT_TRUE(window->HtmlLabel[1]->toolTip().isEmpty()); // an empty slot names no file

    EXPECT_GE(window->Button1->width(), window->Panel->Button8->width());
    EXPECT_EQ(window->Button1->height(), window->Panel->Button8->height());
    SaveScreenshot(*window, QStringLiteral("resources-long-name.png"));

    // An empty path empties the slot: its label returns to "-" and its tooltip is cleared.
    window->SetPageSlot(0, QString());
    EXPECT_EQ(window->HtmlLabel[0]->text(), QStringLiteral("-"));
    EXPECT_TRUE(window->HtmlLabel[0]->toolTip().isEmpty());
}

TEST_F(ResourcesWindow, SlotsComeFromResTxtAndGoBackOnClose) {
    const QString page = dir.filePath(QStringLiteral("strona.html"));
    ASSERT_TRUE(writeBytes(page, QByteArray(1500, 'x')));
    // The window is destroyed first, so the Res.txt written next is what open() reads.
    window.reset();
    ASSERT_TRUE(writeBytes(dir.filePath(QStringLiteral("Res.txt")),
                           "u2=" + page.toLocal8Bit() + "\r\ns9=/x.gif\r\n"));
    open();
    EXPECT_EQ(window->HtmlLabel[1]->text(), QStringLiteral("2kBi strona.html"));
    EXPECT_EQ(window->ResCfg.U_Cgi[1], page);
    EXPECT_EQ(window->Label37->text(), QStringLiteral("-")) << "showing the window computes no free space";

    // chosen is the path the slot's open button takes, here a file that does not exist.
    chosen = dir.filePath(QStringLiteral("brak.gif"));
    BoxAnswerer answerer;
    QTest::mouseClick(window->OpenGif[7], Qt::LeftButton);
    ASSERT_TRUE(answerer.waitForBoxes(1));
    EXPECT_EQ(asked, std::vector<bool>{true});
    EXPECT_EQ(window->ResCfg.S_Gif[7], chosen) << "a missing file keeps its path";
    EXPECT_EQ(window->GifLabel[7]->text(), QStringLiteral("-"));
    window->close();
    // Closing writes all sixteen keys in order, u1 to u8 then s1 to s8, each ending in CRLF, with
    // empty values for empty slots and the missing picture's path kept in s8.
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("Res.txt"))),
              "u1=\r\nu2=" + page.toLocal8Bit() +
                  "\r\nu3=\r\nu4=\r\nu5=\r\nu6=\r\nu7=\r\nu8=\r\n"
                  "s1=\r\ns2=\r\ns3=\r\ns4=\r\ns5=\r\ns6=\r\ns7=\r\ns8=" +
                  chosen.toLocal8Bit() + "\r\n");
}

TEST_F(ResourcesWindow, ChangingASlotBeforeRecognitionWarnsAndShowsNoFreeSpace) {
    BoxAnswerer answerer;
    // Any slot change before a recognition has no resources to measure against, so a single OK
    // warning appears instead of a free-space figure.
    QTest::mouseClick(window->DeleteHtml[3], Qt::LeftButton);
    ASSERT_TRUE(answerer.waitForBoxes(1));
    EXPECT_EQ(answerer.boxes[0].text, QStringLiteral("Błąd: nie można pobrać zasobów programu."));
    EXPECT_EQ(answerer.boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(answerer.boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(window->Label37->text(), QStringLiteral("-"));
}

// edition goes to the simulator and variant to the image builder; maximum is the bar's expected
// end value, and statuses is the full status sequence with the backup line masked.
struct UploadCase {
    const char* name;
    const char* edition;
    const char* variant;
    int maximum;
    QStringList statuses;
};

void PrintTo(const UploadCase& c, std::ostream* os) {
    *os << c.name;
}

class ResourcesUpload : public ResourcesWindow, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(ResourcesUpload, SendsTheImageOfTheEditionWithTheChosenFiles) {
    const UploadCase& c = GetParam();
    const auto sim = startSim({"--edition", c.edition, "--language", "EN"});
    run(window->Panel->Button8);
    EXPECT_EQ(window->Panel->ComboBox1->currentText(), QLatin1String(c.edition));
    EXPECT_EQ(window->Panel->ComboBox2->currentText(), QStringLiteral("EN"));
    EXPECT_TRUE(window->Panel->ComboBox2->isEnabled());
    EXPECT_TRUE(window->Button1->isEnabled());
    EXPECT_NE(window->Label37->text(), QStringLiteral("-"));

    const QString picture = dir.filePath(QStringLiteral("logo.gif"));
    ASSERT_TRUE(writeBytes(picture, QByteArray(4096, 'g')));
    chosen = picture;
    QTest::mouseClick(window->OpenGif[2], Qt::LeftButton);
    EXPECT_EQ(window->GifLabel[2]->text(), QStringLiteral("4kBi logo.gif"));
    const QString freeBefore = window->Label37->text();

    run(window->Button1);
    // The backup status names a folder that differs between runs, so it is replaced by KOPIA
    // before comparing.
    QStringList seen = statuses;
    for (QString& text : seen)
        if (text.startsWith(QStringLiteral("Kopia konfiguracji: ")))
            text = QStringLiteral("KOPIA");
    EXPECT_EQ(seen, c.statuses);
    EXPECT_EQ(bar()->maximum(), c.maximum);
    EXPECT_EQ(bar()->value(), c.maximum);
    EXPECT_FALSE(window->Panel->ComboBox2->isEnabled()) << "the language box waits for the next recognition";
    EXPECT_TRUE(window->Button1->isEnabled());
    // The free space shown after the upload is the same as before it, so the upload does not
    // recompute it from other data.
    EXPECT_EQ(KibLabel(window->FreeFlash), freeBefore);
    EXPECT_TRUE(readFile(dir.filePath(QStringLiteral("Res.txt"))).contains("s3=" + picture.toLocal8Bit()));

    // The expected image is built separately from a configuration holding only slot 2's picture.
    // Only the QPA variant F101 also receives an empty text record.
    TResCfg resCfg;
    resCfg.S_Gif[2] = picture;
    qint32 freeSpace = 0;
    TFlashImageBuilder builder;
    const TNodarixQPAText texts{};
    ASSERT_TRUE(builder.Build(QLatin1String(c.variant), QStringLiteral("EN"), false, resCfg, freeSpace,
                              QLatin1String(c.variant) == QLatin1String("F101") ? &texts : nullptr));
    sim->stop();
    // The simulator's flash must match the built image byte for byte over kFlashImageBytes.
    EXPECT_EQ(exported("flash"),
              QByteArray(reinterpret_cast<const char*>(builder.Image()), kFlashImageBytes));
}

INSTANTIATE_TEST_SUITE_P(
    Resources, ResourcesUpload,
    ::testing::Values(
        UploadCase{"qpa", "QPA", "F101", 565248,
                   QStringList{"Odczyt konfiguracji nodarix-a ...", "Konfiguracja odczytana.",
                               "Odczyt tekstów nodarix-a ...", "Teksty odczytane.", "KOPIA", "Zasoby OK.",
                               "Ładowanie zasobów nodarix-a ...", "Zasoby załadowane OK."}},
        UploadCase{"qpb", "QPB", "F405", 524288,
                   QStringList{"Zasoby OK.", "Ładowanie zasobów nodarix-a ...", "Zasoby załadowane OK."}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResourcesWindow, FilesThatDoNotFitAreRefusedAndNothingIsSent) {
    const auto sim = startSim({"--edition", "QPB", "--log"});
    run(window->Panel->Button8);
    const QString page = dir.filePath(QStringLiteral("big.html"));
    ASSERT_TRUE(writeBytes(page, QByteArray(600000, 'x')));
    window->ResCfg.U_Cgi[0] = page;
    // Clearing the statuses makes status() report only what this click produced.
    statuses.clear();
    QTest::mouseClick(window->Button1, Qt::LeftButton);
    // 600000 bytes cannot fit, so the error names the file and its size, followed by the remaining
    // space.
    EXPECT_TRUE(status().startsWith(QStringLiteral("Błąd: nie można pobrać zasobów programu. ") + page +
                                    QStringLiteral(": plik ma 600000 bajtów, a miejsca zostało na ")))
        << status().toStdString();
    EXPECT_TRUE(window->Button1->isEnabled());
    // A refused upload writes no Res.txt, unlike a successful one.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("Res.txt"))))
        << "Res.txt is not written by this attempt";
    // The wait gives any late traffic time to reach the simulator's log before it is searched for
    // a 0xA1 write.
    QTest::qWait(300);
    EXPECT_FALSE(sim->log().contains(" 0xA1 ")) << sim->log().toStdString();
}
