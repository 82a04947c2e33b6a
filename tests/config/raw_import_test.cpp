// Raw NDC/NDT import: exact sizes, records untouched on refusal, the text of what was imported.
#include "config/ConfigText.h"
#include "config/RawImport.h"
#include "tests/config/RawImportFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace {

// One file size tried against one importer: ndt sends the file through ImportNdtFile into the
// texts record, otherwise through ImportNdcFile into the configuration record, and accepted says
// whether that size must be taken.
struct SizeCase {
    const char* name;
    bool ndt;
    qsizetype size;
    bool accepted;
};

class RawImportSize : public RawImportFiles, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(RawImportSize, OnlyTheExactSizeIsImported) {
    const SizeCase& c = GetParam();
    // The file is filled with the pattern i * 7 + 3, truncated to a char, so neighbouring bytes
    // differ. Byte 0 is 3, byte 1 is 10, and byte 37 is 262, which wraps to 6. An import that
    // copied a shifted or partial block would therefore not match.
    QByteArray bytes(c.size, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + 3);
    const QString path = put("file", bytes);
    // Both records are snapshotted before the call, so the test can show that a refused file
    // changes neither record and an accepted one changes only its own target.
    const QByteArray configBefore = bytesOf(*config);
    const QByteArray textsBefore = bytesOf(*texts);

    const QString status = c.ndt ? ImportNdtFile(path, *texts) : ImportNdcFile(path, *config);

    if (c.accepted) {
        EXPECT_EQ(status, QString());
        // An accepted file must equal its target record byte for byte, so the accepted sizes, 8192
        // for NDC and 32768 for NDT, are the sizes of those records.
        EXPECT_EQ(c.ndt ? bytesOf(*texts) : bytesOf(*config), bytes);
        // The record the file was not meant for keeps its bytes: an NDT import leaves the
        // configuration alone, and an NDC import leaves the texts alone.
        EXPECT_EQ(c.ndt ? bytesOf(*config) : bytesOf(*texts), c.ndt ? configBefore : textsBefore);
    } else {
        // A wrong size gives exactly this message and leaves both records as they were.
        EXPECT_EQ(status, QStringLiteral("Błąd: niewłaściwy rozmiar pliku."));
        EXPECT_EQ(bytesOf(*config), configBefore);
        EXPECT_EQ(bytesOf(*texts), textsBefore);
    }
}

// Each importer takes only its exact size. One byte under or over, an empty file, and a file of
// the other format's size are all refused. The lambda turns each case's name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Sizes, RawImportSize,
    ::testing::Values(SizeCase{"Ndc8191", false, 8191, false}, SizeCase{"Ndc8192", false, 8192, true},
                      SizeCase{"Ndc8193", false, 8193, false}, SizeCase{"NdcEmpty", false, 0, false},
                      SizeCase{"NdcGivenAnNdt", false, 32768, false},
                      SizeCase{"Ndt32767", true, 32767, false}, SizeCase{"Ndt32768", true, 32768, true},
                      SizeCase{"Ndt32769", true, 32769, false}, SizeCase{"NdtGivenAnNdc", true, 8192, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Read back, the text must give the very records it was written from: nothing is lost in the text.
void expectTextCarries(const QString& text, const QByteArray& config, const QByteArray& texts) {
    auto readConfig = std::make_unique<TNodarixQPAConfig>();
    auto readTexts = std::make_unique<TNodarixQPAText>();
    TACircuitRemap analog;
    TDCircuitRemap digital;
    std::uint8_t autoPlace = 0;
    // ASSERT_TRUE only returns from this helper, so if the text fails to parse, the byte
    // comparisons below are skipped rather than made against half-read records.
    ASSERT_TRUE(TextToConfigQPA(text, autoPlace, false, analog, digital, *readTexts, *readConfig));
    EXPECT_EQ(bytesOf(*readConfig), config);
    EXPECT_EQ(bytesOf(*readTexts), texts);
}

TEST_F(RawImportFiles, NdtAloneShowsTheTextsWithTheClearedConfiguration) {
    ASSERT_EQ(ImportNdtFile(put("t.ndt", ndt()), *texts), QString());
    const QString text = ImportedQPAText(*config, true, *texts);
    // The text must open with the version header; on failure, the first 40 characters are printed.
    EXPECT_TRUE(text.startsWith(QStringLiteral("#version=V4.0.1QPAC\r\n"))) << text.left(40).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\ttext_00=Witaj\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\ttext_7E=Koniec\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\tnetname=\r\n")));
    // No NDC was imported, so the configuration the text must carry is the record as it stands
    // after the NDT import alone.
    expectTextCarries(text, bytesOf(*config), ndt());
}

TEST_F(RawImportFiles, NdcThenNdtShowBothFilesTogether) {
    ASSERT_EQ(ImportNdcFile(put("c.ndc", ndc()), *config), QString());
    ASSERT_EQ(ImportNdtFile(put("t.ndt", ndt()), *texts), QString());
    const QString text = ImportedQPAText(*config, false, *texts);
    EXPECT_TRUE(text.contains(QStringLiteral("\tip_0=10.1.2.3\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\tnetname=Dom\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\ttext_00=Witaj\r\n")));
    expectTextCarries(text, ndc(), ndt());
}

// A missing file is reported with its name and a reason, and the configuration is left untouched.
TEST_F(RawImportFiles, AFileThatCannotBeOpenedIsNamedWithTheReason) {
    const QByteArray before = bytesOf(*config);
    const QString missing = ImportNdcFile(dir.filePath(QStringLiteral("brak.ndc")), *config);
    EXPECT_TRUE(missing.contains(QStringLiteral("brak.ndc"))) << missing.toStdString();
    EXPECT_TRUE(missing.contains(QStringLiteral("nie istnieje"))) << missing.toStdString();
    EXPECT_EQ(bytesOf(*config), before);

    // A directory with an .ndt name is a path that exists but cannot be read as a file. Its
    // message must name the path and must differ from the size refusal.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("katalog.ndt")));
    const QString folder = ImportNdtFile(dir.filePath(QStringLiteral("katalog.ndt")), *texts);
    EXPECT_TRUE(folder.contains(QStringLiteral("katalog.ndt"))) << folder.toStdString();
    EXPECT_NE(folder, QStringLiteral("Błąd: niewłaściwy rozmiar pliku."));
}

} // namespace
