// Size and free-space labels of the resources window and its slot labels.
#include "flash/ResCfg.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// One row of the size table: a byte count and the label expected for it.
struct KibCase {
    qint64 bytes;
    const char* label;
};

class SizeLabel : public testing::TestWithParam<KibCase> {};

TEST_P(SizeLabel, WholeKibPlusOneExceptForExactMultiples) {
    // The label is the size rounded up to whole KiB, with "-" for zero. For example, 1500 bytes is
    // 1 KiB with 476 left over, so it shows "2kBi". 4096 bytes is exactly 4 KiB and stays "4kBi",
    // while 4097 bytes becomes "5kBi".
    EXPECT_EQ(KibLabel(GetParam().bytes), QString::fromLatin1(GetParam().label));
}

// 507904 bytes is exactly 496 × 1024, so it shows "496kBi" with nothing added.
INSTANTIATE_TEST_SUITE_P(ResourcesWindow, SizeLabel,
                         testing::Values(KibCase{0, "-"}, KibCase{1, "1kBi"}, KibCase{1023, "1kBi"},
                                         KibCase{1024, "1kBi"}, KibCase{1025, "2kBi"}, KibCase{1500, "2kBi"},
                                         KibCase{4096, "4kBi"}, KibCase{4097, "5kBi"},
                                         KibCase{507904, "496kBi"}));

// The slot label is the size label, a space and the file name, and it is cut after sixteen
// characters with "..." added. "2kBi strona.html" is exactly 16 characters and stays whole. "4kBi
// zdjęcie-ogr" fills the 16 (ę counts as one character), and the rest of the name is replaced by
// "...".
TEST(SlotLabel, SizeAndNameCutToSixteenCharacters) {
    QTemporaryDir dir;
    EXPECT_EQ(SlotFileLabel(put(dir, QStringLiteral("strona.html"), QByteArray(1500, 'x'))),
              QStringLiteral("2kBi strona.html"));
    EXPECT_EQ(SlotFileLabel(put(dir, QStringLiteral("zdjęcie-ogrodu.gif"), QByteArray(4096, 'x'))),
              QStringLiteral("4kBi zdjęcie-ogr..."));
    // An empty file shows "-", the same as a missing file, a directory or an empty path.
    EXPECT_EQ(SlotFileLabel(put(dir, QStringLiteral("pusty.gif"), QByteArray(0, 'x'))), QStringLiteral("-"));
    EXPECT_EQ(SlotFileLabel(dir.filePath(QStringLiteral("brak.gif"))), QStringLiteral("-"));
    EXPECT_EQ(SlotFileLabel(dir.path()), QStringLiteral("-")) << "a directory is no file";
    EXPECT_EQ(SlotFileLabel(QString()), QStringLiteral("-"));
}

TEST(SlotLabel, ListFileLiesInTheStartDirectory) {
    // The expected path also goes through toNativeSeparators, so the comparison holds with either
    // kind of separator.
    EXPECT_EQ(ResCfgPath(QStringLiteral("/opt/inst")),
              QDir::toNativeSeparators(QStringLiteral("/opt/inst/Res.txt")));
}

} // namespace
