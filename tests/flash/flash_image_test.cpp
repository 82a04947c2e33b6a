// Flash image builder: directory, layouts, CRC words, compaction, user files and failures.
#include "flash/FlashImage.h"
#include "flash/NamedResources.h"
#include "tests/support/TestFiles.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

struct DirEntry {
    std::uint32_t start;
    std::uint32_t length;
};

// Each directory entry takes 8 bytes; bytes 1 to 3 hold the start and bytes 5 to 7 the length,
// both 24-bit big-endian, and bytes 0 and 4 are not read here. For example 00 00 06 00 00 00 20 00
// gives start 0x600 and length 8192.
DirEntry EntryOf(const std::uint8_t* image, int e) {
    const std::uint8_t* p = image + 8 * e;
    return {std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3],
            std::uint32_t{p[5]} << 16 | std::uint32_t{p[6]} << 8 | p[7]};
}

// An entry counts as free only when all eight of its bytes are zero.
bool EntryIsFree(const std::uint8_t* image, int e) {
    return std::all_of(image + 8 * e, image + 8 * e + 8, [](std::uint8_t b) { return b == 0; });
}

// Reads a word little-endian, as the CRC unit sees it.
std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

// The CRC unit's computation, bit by bit, with the word at `zeroAt` (if inside) taken as zero.
std::uint32_t ReferenceCrc(const std::uint8_t* bytes, std::size_t size, std::size_t zeroAt = SIZE_MAX) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < size; i += 4) {
        // The CRC word stored inside the range it covers is taken as zero, so the check can run
        // after it was written: for F101 it sits at 0x1D7FC in the 0x1D800-byte program area.
        crc ^= i == zeroAt ? 0 : Le32(bytes + i);
        for (int bit = 0; bit < 32; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

QByteArray Bytes(const std::uint8_t* p, std::uint32_t n) {
    return QByteArray(reinterpret_cast<const char*>(p), static_cast<qsizetype>(n));
}

class Builder : public testing::Test {
protected:
    // Passes the fixture's resCfg and freeSpace to Build, so a test sets user files in resCfg
    // first and reads freeSpace afterwards; the same builder is reused across builds in one test.
    bool build(const char* variant, bool withFirmware, const TNodarixQPAText* texts = nullptr,
               const char* language = "PL") {
        return builder->Build(QString::fromLatin1(variant), QString::fromLatin1(language), withFirmware,
                              resCfg, freeSpace, texts);
    }
    const std::uint8_t* image() const { return builder->Image(); }

    std::unique_ptr<TFlashImageBuilder> builder = std::make_unique<TFlashImageBuilder>();
    TResCfg resCfg;
    // Starts at -1 so a test can tell whether Build wrote it; the F405 firmware build leaves it at
    // -1.
    qint32 freeSpace = -1;
    // Holds the user files written for the test and removes them with the fixture.
    QTemporaryDir dir;
};

TEST_F(Builder, F101StartsWithTheConfigurationAndProgramAreas) {
    // The first five entries are the same with or without firmware: an 8192-byte area at 0x600,
    // three 256-byte areas, then the 0x1D800-byte program area ending at 0x20100, where entry 5
    // begins.
    for (const bool withFirmware : {true, false}) {
        ASSERT_TRUE(build("F101", withFirmware)) << builder->Failure().Reason.toStdString();
        const DirEntry expected[] = {
            {0x600, 8192}, {0x2600, 256}, {0x2700, 256}, {0x2800, 256}, {0x2900, 0x1D800}};
        for (int e = 0; e < 5; ++e) {
            EXPECT_EQ(EntryOf(image(), e).start, expected[e].start) << "entry " << e;
            EXPECT_EQ(EntryOf(image(), e).length, expected[e].length) << "entry " << e;
        }
        EXPECT_EQ(EntryOf(image(), 5).start, 0x20100u);
        // With no texts given, the configuration areas stay zero in both modes.
        EXPECT_TRUE(std::all_of(image() + 0x600, image() + 0x2900, [](std::uint8_t b) { return b == 0; }));
    }
}

struct Layout {
    const char* variant;
    const char* language;
    int entries;
};

class ResourcesImage : public Builder, public testing::WithParamInterface<Layout> {};

// Every entry follows the one before it without a gap, the rest of the directory and of the
// image stays zero, and the free space is what the last entry leaves.
TEST_P(ResourcesImage, EntriesAreContiguousAndFreeSpaceIsWhatIsLeft) {
    const Layout& l = GetParam();
    ASSERT_TRUE(build(l.variant, false, nullptr, l.language)) << builder->Failure().Reason.toStdString();
    // Entry 0 starts right after the directory, so kFlashDirectoryBytes must equal the 0x600 where
    // F101's first entry starts.
    std::uint32_t end = kFlashDirectoryBytes;
    for (int e = 0; e < l.entries; ++e) {
        const DirEntry entry = EntryOf(image(), e);
        ASSERT_EQ(entry.start, end) << "entry " << e;
        ASSERT_GT(entry.length, 0u) << "entry " << e;
        end += entry.length;
    }
    for (int e = l.entries; e < kFlashDirectoryEntries; ++e)
        EXPECT_TRUE(EntryIsFree(image(), e)) << "entry " << e;
    EXPECT_TRUE(
        std::all_of(image() + end, image() + kFlashImageBytes, [](std::uint8_t b) { return b == 0; }));
    // Free space is counted from the end of the last entry up to kFlashImageBytes.
    EXPECT_EQ(freeSpace, static_cast<qint32>(kFlashImageBytes - end));
    // The built-in resources leave most of the image to the installer's own files.
    const std::uint32_t firstWebEntry = EntryOf(image(), l.entries == 150 ? 5 : 0).start;
    // Integer arithmetic: three quarters, rounded down, of the bytes from the first web entry to
    // the end of the image.
    EXPECT_GT(freeSpace, static_cast<qint32>((kFlashImageBytes - firstWebEntry) * 3 / 4));
    // Records the figure in the test's XML output.
    RecordProperty("free_space", freeSpace);
}

// F101 lays out 150 entries and F405 168, the same count in each language.
INSTANTIATE_TEST_SUITE_P(Flash, ResourcesImage,
                         testing::Values(Layout{"F101", "PL", 150}, Layout{"F101", "EN", 150},
                                         Layout{"F101", "IT", 150}, Layout{"F405", "PL", 168},
                                         Layout{"F405", "EN", 168}, Layout{"F405", "IT", 168}),
                         [](const testing::TestParamInfo<Layout>& info) {
                             return std::string(info.param.variant) + info.param.language;
                         });

TEST_F(Builder, EntriesHoldTheNamedResources) {
    ASSERT_TRUE(build("F405", false, nullptr, "EN"));
    const struct {
        int entry;
        const char* name;
    } cases[] = {{0, "n00_html_EN"},  {2, "n02_405_html_EN"}, {13, "00_css"},     {15, "00_gif"},
                 {99, "84_405_gif"},  {117, "03_405_txt_EN"}, {114, "00_txt_EN"}, {144, "30_405_txt_EN"},
                 {152, "u1_html_EN"}, {167, "s8_gif"}};
    for (const auto& c : cases) {
        const auto resource = flash::LoadNamedResource(QString::fromLatin1(c.name));
        ASSERT_TRUE(resource) << c.name;
        const DirEntry entry = EntryOf(image(), c.entry);
        // Stored entries equal CompactHtml of their resource; CompactHtml returns text without a
        // leading doctype unchanged, as the Compaction cases show.
        EXPECT_EQ(Bytes(image() + entry.start, entry.length), CompactHtml(*resource)) << c.name;
    }
    // A second build on the same builder; this F101 text entry is compared with the resource as
    // loaded, without compaction.
    ASSERT_TRUE(build("F101", false, nullptr, "IT"));
    EXPECT_EQ(Bytes(image() + EntryOf(image(), 107).start, EntryOf(image(), 107).length),
              *flash::LoadNamedResource(QStringLiteral("03_101_txt_it")));
}

TEST_F(Builder, F101FirmwareImageCarriesFirmwareAndCrcButNotTheBootloader) {
    ASSERT_TRUE(build("F101", true));
    // F101's program area starts at 0x2900 and is 0x1D800 bytes long.
    const std::uint8_t* program = image() + 0x2900;
    const std::uint32_t crcAt = 0x1D800 - 4;
    // The CRC covers the whole area with its own last word counted as zero.
    EXPECT_EQ(Le32(program + crcAt), ReferenceCrc(program, 0x1D800, crcAt));
    // The area is a copy of the first 0x1D800 bytes of the mirror; the bootloader at 0x0801D800
    // lies just past that copy, so it is in the mirror but not in the image.
    EXPECT_EQ(Bytes(program, 0x1D800), Bytes(builder->Mirror().At(kFlashMirrorBase), 0x1D800));
    // Text at offset 0x200 identifies the F101 firmware.
    EXPECT_TRUE(Bytes(program + 0x200, 64).startsWith("Nodarix QPA F101 firmware"));
    EXPECT_EQ(Bytes(builder->Mirror().At(0x0801D800), 2048),
              *flash::LoadNamedResource(QStringLiteral("bootloader_2_1_4_bin")));
}

TEST_F(Builder, F405FirmwareImageHasNoDirectoryAndEndsWithItsCrc) {
    ASSERT_TRUE(build("F405", true));
    EXPECT_EQ(freeSpace, -1) << "an F405 firmware image reports no free space";
    // The F405 program starts at image offset 0 and its CRC sits in the word at 0x5FFFC, covering
    // only the bytes before it, so no word needs zeroing.
    EXPECT_EQ(Le32(image() + 0x5FFFC), ReferenceCrc(image(), 0x5FFFC));
    EXPECT_TRUE(Bytes(image() + 0x200, 64).startsWith("Nodarix QPB F405 firmware"));
    // Nothing is written from 0x60000 to the end of the image.
    EXPECT_TRUE(
        std::all_of(image() + 0x60000, image() + kFlashImageBytes, [](std::uint8_t b) { return b == 0; }));
    // After the build the mirror holds 0xFF at both ends of 0x08004000 to 0x0800FFFF.
    EXPECT_EQ(*builder->Mirror().At(0x08004000), 0xFF);
    EXPECT_EQ(*builder->Mirror().At(0x0800FFFF), 0xFF);
}

TEST_F(Builder, PreservedTextsOpenTheF101ProgramArea) {
    auto texts = std::make_unique<TNodarixQPAText>();
    // Fills the text block with the pattern i*7+1 modulo 256, so a shifted or cut copy shows up as
    // a mismatch.
    auto* bytes = reinterpret_cast<std::uint8_t*>(texts.get());
    for (std::size_t i = 0; i < sizeof(TNodarixQPAText); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    ASSERT_TRUE(build("F101", false, texts.get()));
    // The first 32768 bytes of the texts open the program area at 0x2900; without firmware the
    // rest of that area up to 0x20100 stays zero.
    EXPECT_EQ(Bytes(image() + 0x2900, 32768), Bytes(bytes, 32768));
    EXPECT_TRUE(
        std::all_of(image() + 0x2900 + 32768, image() + 0x20100, [](std::uint8_t b) { return b == 0; }));
}

TEST_F(Builder, UnknownVariantBuildsNothingAndSucceeds) {
    // Keeps the F101 image so the later calls can be shown to leave it as it was.
    ASSERT_TRUE(build("F101", false));
    const QByteArray before = Bytes(image(), kFlashImageBytes);
    freeSpace = 12345;
    // Variant names are matched exactly: "F102" and lower-case "f101" both return true yet touch
    // neither the image nor freeSpace.
    EXPECT_TRUE(build("F102", true));
    EXPECT_TRUE(build("f101", false));
    EXPECT_EQ(freeSpace, 12345);
    EXPECT_EQ(Bytes(image(), kFlashImageBytes), before);
}

TEST_F(Builder, UnknownLanguageFailsAtTheFirstPage) {
    // "DE" has no resources, so the first web entry, 5, fails to load; the failure names that
    // entry and the missing resource, freeSpace becomes 0, and entry 5 stays unwritten.
    EXPECT_FALSE(build("F101", false, nullptr, "DE"));
    EXPECT_EQ(builder->Failure().Error, TFlashBuildError::ResourceNotLoaded);
    EXPECT_EQ(builder->Failure().Entry, 5);
    EXPECT_EQ(builder->Failure().Source, QStringLiteral("n00_html_DE"));
    EXPECT_EQ(freeSpace, 0);
    EXPECT_TRUE(EntryIsFree(image(), 5));
}

TEST_F(Builder, UserFilesAreStoredAndPagesCompacted) {
    // On F405 page slot u3 is entry 152+2 and picture slot s8 is entry 160+7.
    resCfg.U_Cgi[2] =
        put(dir, QStringLiteral("page.html"), "<!DOCTYPE html>\n  <p>Hello</p>\n<p>there</p>\n");
    resCfg.S_Gif[7] = put(dir, QStringLiteral("pic.gif"), "GIF89a\n  raw\n");
    ASSERT_TRUE(build("F405", false));
    const DirEntry page = EntryOf(image(), 152 + 2);
    const DirEntry picture = EntryOf(image(), 160 + 7);
    // The page opens with a doctype, so its lines are trimmed and joined without breaks.
    EXPECT_EQ(Bytes(image() + page.start, page.length),
              QByteArray("<!DOCTYPE html><p>Hello</p><p>there</p>"));
    // Pictures are stored byte for byte, line breaks and spaces included.
    EXPECT_EQ(Bytes(image() + picture.start, picture.length), QByteArray("GIF89a\n  raw\n"));
}

TEST_F(Builder, UserFilesThatDoNotFitFailWithNoFreeSpace) {
    // Eight pages of 60000 bytes each are more than F101 has room for.
    for (auto& path : resCfg.U_Cgi)
        path = put(dir, QStringLiteral("big.bin"), QByteArray(60000, 'x'));
    EXPECT_FALSE(build("F101", false));
    EXPECT_EQ(freeSpace, 0);
    EXPECT_EQ(builder->Failure().Error, TFlashBuildError::DoesNotFit);
    // F101's pages take entries 134 to 141; the first page still fits, so the failure falls on a
    // later one.
    const int failed = builder->Failure().Entry;
    EXPECT_GT(failed, 134);
    EXPECT_LE(failed, 141);
    // The entry that failed stays free while the one before it was written.
    EXPECT_TRUE(EntryIsFree(image(), failed));
    EXPECT_FALSE(EntryIsFree(image(), failed - 1));
}

// A huge file is refused from its size, before anything of it is read: a page (which compaction
// could shrink) as well as a picture.
TEST_F(Builder, HugeUserFileIsRefusedBeforeItIsRead) {
    for (const char* name : {"huge.html", "huge.gif"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("<!DOCTYPE html>") == 15 &&
                    file.resize(qint64{4} << 30));
        file.close();
        // Clears the configuration so only this iteration's file is set.
        resCfg = {};
        (QString::fromLatin1(name).endsWith(QLatin1String("html")) ? resCfg.U_Cgi[0] : resCfg.S_Gif[0]) =
            path;
        EXPECT_FALSE(build("F405", false)) << name;
        EXPECT_EQ(builder->Failure().Error, TFlashBuildError::DoesNotFit) << name;
        EXPECT_TRUE(builder->Failure().Reason.contains(QLatin1String("4294967296"))) << name;
        EXPECT_EQ(freeSpace, 0);
        // Removes the huge file before the next iteration.
        QFile::remove(path);
    }
}

TEST_F(Builder, EmptyUserFileWritesItsEntryWithLengthZeroAndFails) {
    // F101 picture slot s1 is entry 142, right after the eight page entries.
    resCfg.S_Gif[0] = put(dir, QStringLiteral("empty.gif"), {});
    EXPECT_FALSE(build("F101", false));
    EXPECT_EQ(builder->Failure().Error, TFlashBuildError::FileEmpty);
    EXPECT_EQ(builder->Failure().Entry, 142);
    const DirEntry previous = EntryOf(image(), 141);
    const DirEntry empty = EntryOf(image(), 142);
    // The empty entry still takes its place after entry 141, with length zero, and freeSpace is
    // counted from its start.
    EXPECT_EQ(empty.start, previous.start + previous.length);
    EXPECT_EQ(empty.length, 0u);
    EXPECT_EQ(freeSpace, static_cast<qint32>(kFlashImageBytes - empty.start));
    // Building stops there: entry 143 is left free.
    EXPECT_TRUE(EntryIsFree(image(), 143));
}

TEST_F(Builder, MissingUserFileFailsWithoutAnEntry) {
    // A path in the temporary directory where no file was ever created.
    resCfg.U_Cgi[0] = dir.filePath(QStringLiteral("gone.html"));
    EXPECT_FALSE(build("F101", false));
    EXPECT_EQ(builder->Failure().Error, TFlashBuildError::FileNotOpened);
    // Page slot u1 is F101's entry 134; it is not written, and the reason names the file.
    EXPECT_EQ(builder->Failure().Entry, 134);
    EXPECT_TRUE(builder->Failure().Reason.contains(QLatin1String("gone.html")));
    EXPECT_TRUE(EntryIsFree(image(), 134));
    EXPECT_EQ(freeSpace, 0);
}

struct CompactionCase {
    const char* name;
    QByteArray in;
    QByteArray out;
};

class Compaction : public testing::TestWithParam<CompactionCase> {};

TEST_P(Compaction, Compacts) {
    EXPECT_EQ(CompactHtml(GetParam().in), GetParam().out);
}

// Compaction applies only when the doctype, in either case, opens the text at its first byte: a
// leading space or byte-order mark leaves it whole. Each line is trimmed and lines are joined
// without breaks, blank lines dropped; CR, LF and CR LF all end lines. Comment lines keep their
// own lines, trimmed and set apart by CR LF, and bytes above 0x7F are kept. For example
// "<p>\n1\r\n2</p>" becomes "<p>12</p>".
INSTANTIATE_TEST_SUITE_P(
    Html, Compaction,
    testing::Values(
        CompactionCase{"UpperCaseDoctype", "<!DOCTYPE HTML>\r\n<p>a</p>\r\n  \t<b>b</b>  \n\n",
                       "<!DOCTYPE HTML><p>a</p><b>b</b>"},
        CompactionCase{"LineEndsCrLfCrLf", "<!doctype html>\r<p>\n1\r\n2</p>", "<!doctype html><p>12</p>"},
        CompactionCase{"LeadingSpaceLeftAlone", " <!doctype html>\n<p>a</p>\n",
                       " <!doctype html>\n<p>a</p>\n"},
        CompactionCase{"ByteOrderMarkLeftAlone", "\xEF\xBB\xBF<!doctype html>\n<p>\n",
                       "\xEF\xBB\xBF<!doctype html>\n<p>\n"},
        CompactionCase{"NotHtmlLeftAlone", "<p>a</p>\n  <p>b</p>\n", "<p>a</p>\n  <p>b</p>\n"},
        CompactionCase{"CommentOnOneLine", "<!doctype html>\n<p>x</p>\n  <!-- c -->  \n<p>y</p>\n",
                       "<!doctype html><p>x</p>\r\n<!-- c -->\r\n<p>y</p>"},
        CompactionCase{"MultiLineComment", "<!doctype html>\n<!-- a\n   b\nc -->\n<p>y</p>\n",
                       "<!doctype html>\r\n<!-- a\r\nb\r\nc -->\r\n<p>y</p>"},
        CompactionCase{"EightBitBytesKept",
                       "<!doctype html>\n<p>\xC5\x81\xC3\xB3"
                       "d\xC5\xBA</p>\n",
                       "<!doctype html><p>\xC5\x81\xC3\xB3"
                       "d\xC5\xBA</p>"}),
    [](const testing::TestParamInfo<CompactionCase>& info) { return std::string(info.param.name); });

struct ResCfgCase {
    const char* name;
    QByteArray file;
    int slot; // page slot (0 to 7) or picture slot (8 to 15) expected to be set, -1 none
    QString path;
};

class ResourceList : public testing::TestWithParam<ResCfgCase> {};

TEST_P(ResourceList, ReadsOnlyWellFormedLines) {
    const ResCfgCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Res.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(c.file) == c.file.size());
    file.close();
    TResCfg resCfg;
    // A stale value shows that LoadResCfg clears every slot before reading, including slots the
    // file does not name.
    resCfg.U_Cgi[0] = QStringLiteral("stale");
    LoadResCfg(path, resCfg);
    // Slots 0 to 7 are U_Cgi for u1 to u8, slots 8 to 15 are S_Gif for s1 to s8.
    for (int k = 0; k < 16; ++k) {
        const QString& value =
            k < 8 ? resCfg.U_Cgi[static_cast<std::size_t>(k)] : resCfg.S_Gif[static_cast<std::size_t>(k - 8)];
        EXPECT_EQ(value, k == c.slot ? c.path : QString()) << "slot " << k;
    }
}

// Keys are lower-case u or s with a digit 1 to 8, then '='; "u3=" fills slot 2 and "s8=" slot 15.
// Upper case, u0, u9 and a colon are ignored, an empty path leaves the slot empty, a later line
// for the same key wins, and a last line with no line end is still read.
INSTANTIATE_TEST_SUITE_P(
    ResTxt, ResourceList,
    testing::Values(ResCfgCase{"PageSlot", "u3=/home/i/strona.html\r\n", 2,
                               QStringLiteral("/home/i/strona.html")},
                    ResCfgCase{"PictureSlot", "s8=C:\\x.gif", 15, QStringLiteral("C:\\x.gif")},
                    ResCfgCase{"UpperCaseIgnored", "U3=/a.html\n", -1, {}},
                    ResCfgCase{"SlotNineIgnored", "u9=/a.html\nu0=/b.html\n", -1, {}},
                    ResCfgCase{"ColonIgnored", "u3:/a.html\n", -1, {}},
                    ResCfgCase{"LaterLineWins", "s1=/a.gif\ns1=/b.gif\n", 8, QStringLiteral("/b.gif")},
                    ResCfgCase{"EmptyPath", "u1=\n", -1, {}}),
    [](const testing::TestParamInfo<ResCfgCase>& info) { return std::string(info.param.name); });

TEST(ResourceList, SavesAllSixteenLines) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Res.txt"));
    TResCfg resCfg;
    resCfg.U_Cgi[1] = QStringLiteral("/p/2.html");
    resCfg.S_Gif[0] = QStringLiteral("/p/1.gif");
    ASSERT_TRUE(SaveResCfg(path, resCfg));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Saving writes all sixteen keys in order, each CR LF terminated, empty slots included.
    EXPECT_EQ(file.readAll(), QByteArray("u1=\r\nu2=/p/2.html\r\nu3=\r\nu4=\r\nu5=\r\nu6=\r\nu7=\r\nu8=\r\n"
                                         "s1=/p/1.gif\r\ns2=\r\ns3=\r\ns4=\r\ns5=\r\ns6=\r\ns7=\r\ns8=\r\n"));
    TResCfg back;
    // Loading the saved file gives back the same slots.
    LoadResCfg(path, back);
    EXPECT_EQ(back.U_Cgi, resCfg.U_Cgi);
    EXPECT_EQ(back.S_Gif, resCfg.S_Gif);
    // Loading a missing file still clears every slot.
    LoadResCfg(dir.filePath(QStringLiteral("missing.txt")), back);
    EXPECT_TRUE(back.U_Cgi[1].isEmpty() && back.S_Gif[0].isEmpty());
}

struct ResaveCase {
    const char* name;
    const char* before; // the file's content before the save; nullptr: no file
    bool untouched;     // the file is left as it was (same lines)
};

class ResourceListResave : public ::testing::TestWithParam<ResaveCase> {};

// A save over a file that holds exactly the same lines leaves it alone; any other content is replaced.
TEST_P(ResourceListResave, ReplacesAnyOtherContent) {
    const ResaveCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Res.txt"));
    TResCfg resCfg;
    resCfg.S_Gif[0] = QStringLiteral("/p/1.gif");
    const QByteArray expected("u1=\r\nu2=\r\nu3=\r\nu4=\r\nu5=\r\nu6=\r\nu7=\r\nu8=\r\n"
                              "s1=/p/1.gif\r\ns2=\r\ns3=\r\ns4=\r\ns5=\r\ns6=\r\ns7=\r\ns8=\r\n");
    // The modification time is set to this value so the test can later see whether the save
    // rewrote the file.
    const QDateTime past = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC); // whole seconds: kept exactly
    if (c.before) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(c.before), qint64(std::strlen(c.before)));
        ASSERT_TRUE(file.flush()); // a write on closing would set the time again
        ASSERT_TRUE(file.setFileTime(past, QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(SaveResCfg(path, resCfg));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Whatever was there before, the file ends with exactly the sixteen lines.
    EXPECT_EQ(file.readAll(), expected);
    // The time stays at the past value only when the file already held exactly those bytes; no
    // file, another path, extra lines or empty content all get written out.
    EXPECT_EQ(file.fileTime(QFileDevice::FileModificationTime) == past, c.untouched);
}

INSTANTIATE_TEST_SUITE_P(
    Flash, ResourceListResave,
    ::testing::Values(ResaveCase{"NoFile", nullptr, false},
                      ResaveCase{"SameLines",
                                 "u1=\r\nu2=\r\nu3=\r\nu4=\r\nu5=\r\nu6=\r\nu7=\r\nu8=\r\n"
                                 "s1=/p/1.gif\r\ns2=\r\ns3=\r\ns4=\r\ns5=\r\ns6=\r\ns7=\r\ns8=\r\n",
                                 true},
                      ResaveCase{"OtherPath",
                                 "u1=\r\nu2=\r\nu3=\r\nu4=\r\nu5=\r\nu6=\r\nu7=\r\nu8=\r\n"
                                 "s1=/p/2.gif\r\ns2=\r\ns3=\r\ns4=\r\ns5=\r\ns6=\r\ns7=\r\ns8=\r\n",
                                 false},
                      ResaveCase{
                          "SameLinesAndMore",
                          "u1=\r\nu2=\r\nu3=\r\nu4=\r\nu5=\r\nu6=\r\nu7=\r\nu8=\r\n"
                          "s1=/p/1.gif\r\ns2=\r\ns3=\r\ns4=\r\ns5=\r\ns6=\r\ns7=\r\ns8=\r\nu1=/x.html\r\n",
                          false},
                      ResaveCase{"Empty", "", false}),
    [](const testing::TestParamInfo<ResaveCase>& info) { return std::string(info.param.name); });

} // namespace
