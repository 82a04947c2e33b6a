// nodarix-cli flash build and firmware pack/unpack, run as the installer runs them.
#include "flash/NamedResources.h"
#include "tests/support/CliProcess.h"
#include "tests/support/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class CliFlash : public testing::Test {
protected:
    // args is taken by value, so "$DIR" is replaced in a local copy. For example, "$DIR/a.img"
    // becomes the temporary folder's path followed by "/a.img".
    CliRun run(QStringList args) {
        for (QString& a : args)
            a.replace(QLatin1String("$DIR"), dir.path());
        return RunCli(args);
    }
    // The temporary folder belongs to the fixture and is removed together with it after each test.
    QTemporaryDir dir;
};

TEST_F(CliFlash, BuildsImagesAndTellsWhyNot) {
    // A resource list whose single entry points at gone.html, a file that is never created in the
    // folder.
    put(dir, QStringLiteral("Res.txt"),
        "u2=" + dir.filePath(QStringLiteral("gone.html")).toLocal8Bit() + "\r\n");
    // 100 bytes: too short to be accepted as a texts file.
    put(dir, QStringLiteral("short.bin"), QByteArray(100, 'x'));
    // An empty out means stdout is not checked. An empty err is searched for like any other
    // substring.
    const struct {
        QStringList args;
        int exitCode;
        QByteArray out; // start of stdout
        QByteArray err; // part of stderr
    } cases[] = {
        {{"flash", "build", "--variant", "F101", "--lang", "pl", "-o", "$DIR/a.img"}, 0, "3", ""},
        {{"flash", "build", "--variant", "F405", "--lang", "IT", "--firmware", "-o", "$DIR/b.img"},
         0,
         "none\n",
         ""},
        {{"flash", "build", "--variant", "F102", "--lang", "PL", "-o", "$DIR/c.img"}, 2, "", "--variant"},
        {{"flash", "build", "--variant", "F101", "--lang", "DE", "-o", "$DIR/c.img"}, 2, "", "--lang"},
        {{"flash", "build", "--variant", "F101", "--lang", "PL", "-o", "$DIR/c.img", "--res", "$DIR/Res.txt"},
         7,
         "",
         "gone.html: nie ma takiego pliku"},
        {{"flash", "build", "--variant", "F101", "--lang", "PL", "--texts", "$DIR/short.bin", "-o",
          "$DIR/c.img"},
         2,
         "",
         "32768"},
        {{"flash", "build", "--variant", "F405", "--lang", "PL", "--texts", "$DIR/short.bin", "-o",
          "$DIR/c.img"},
         2,
         "",
         "F101"},
    };
    // Only the first two cases succeed. Every failing case names c.img as its output, so the check
    // below can confirm that a refused build leaves no file. The language option is accepted as
    // "pl", "PL" and "IT", while "DE" and variant F102 are refused.
    for (const auto& c : cases) {
        const CliRun r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.join(' ').toStdString() << "\n" << r.err.toStdString();
        EXPECT_TRUE(c.out.isEmpty() || r.out.startsWith(QString::fromUtf8(c.out))) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.err))) << r.err.toStdString();
    }
    // A successful F101 build has exactly 524288 bytes (512 KiB).
    EXPECT_EQ(QFile(dir.filePath(QStringLiteral("a.img"))).size(), 524288);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("c.img"))));
}

TEST_F(CliFlash, FirmwareUnpacksAndPacksBack) {
    // firmware unpack accepts a named resource as its source.
    ASSERT_EQ(run({"firmware", "unpack", "ip_kiv_bootloader_405_hex", "-o", "$DIR/boot.hex"}).exitCode, 0);
    QFile plain(dir.filePath(QStringLiteral("boot.hex")));
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    // The unpacked text has CRLF line ends, and exactly 504 of them.
    EXPECT_EQ(plain.readAll().count("\r\n"), 504);
    ASSERT_EQ(run({"firmware", "pack", "$DIR/boot.hex", "-o", "$DIR/boot.stored"}).exitCode, 0);
    QFile stored(dir.filePath(QStringLiteral("boot.stored")));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // Packing the unpacked text must reproduce the stored resource byte for byte, which makes the
    // round trip lossless.
    EXPECT_EQ(stored.readAll(), *flash::LoadNamedResource(QStringLiteral("ip_kiv_bootloader_405_hex")));
    // unpack also accepts a file path, here the file just packed.
    ASSERT_EQ(run({"firmware", "unpack", "$DIR/boot.stored", "-o", "$DIR/again.hex"}).exitCode, 0);

    put(dir, QStringLiteral("bad.hex"), ":00000001FE\n");
    const CliRun bad = run({"firmware", "pack", "$DIR/bad.hex", "-o", "$DIR/bad.stored"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.err.contains("line 1: checksum")) << bad.err.toStdString();
    // An unknown resource name is a usage error, exit 2.
    EXPECT_EQ(run({"firmware", "unpack", "no_such_firmware", "-o", "$DIR/x.hex"}).exitCode, 2);
}

} // namespace
