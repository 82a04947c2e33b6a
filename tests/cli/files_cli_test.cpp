// What the command-line tool does with files when the disk is full, with backups' access rights,
// with files that are not configuration texts, and with paths that are not regular files.
#include "tests/support/CliProcess.h"
#include "tests/support/FullDisk.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Builds the arguments that point the tool at one simulator: its host, its port, and a --timeout
// of 2000. Every command in this file that needs a controller puts these in front of its own
// arguments.
QStringList linkTo(const SimProcess& sim) {
    return {QStringLiteral("--host"),    sim.host(),
            QStringLiteral("--port"),    QString::number(sim.port()),
            QStringLiteral("--timeout"), QStringLiteral("2000")};
}

// Nothing the simulator logged was a write.
bool nothingWritten(SimProcess& sim) {
    // The simulator is stopped before its log is read, so this is meant as the last thing a test
    // does with that simulator.
    sim.stop();
    const QByteArray log = sim.log();
    // Either marker in the log counts as a write. The result is true only when neither "stored"
    // nor "settings written" appears.
    return !log.contains("stored") && !log.contains("settings written");
}

// One full-disk scenario. The name doubles as the generated test name through the lambda passed to
// INSTANTIATE_TEST_SUITE_P.
struct FullDiskCase {
    const char* name;
    QStringList simArguments;
    QStringList command; // DISK stands for the full disk's mount point
    QString target;      // the file or folder the command writes, under DISK; seeded when `seed` is not empty
    // Bytes written to the target before the run. When this is empty the target is not made
    // beforehand, and afterwards it must be either absent or an empty folder.
    QByteArray seed;
};

class FullDiskCli : public ::testing::TestWithParam<FullDiskCase> {};

// Exit 1, the file and the reason on stderr, an older file as it was, and the controller untouched.
TEST_P(FullDiskCli, FailsNamingTheFileAndLeavesTheOldOneAlone) {
    const FullDiskCase& c = GetParam();
    // --log is appended to the case's own simulator arguments so that nothingWritten can inspect
    // what the simulator recorded.
    SimProcess sim(c.simArguments + QStringList{"--log"});
    ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
    // The seed is written under f.exchange, while the command names paths under f.disk. The checks
    // below read the outcome back through f.exchange, so the test relies on both folders showing
    // the same files.
    FullDiskFolders f;
    if (!c.seed.isEmpty()) {
        ASSERT_TRUE(writeBytes(QDir(f.exchange).filePath(c.target), c.seed));
    }
    QStringList command = c.command;
    // Each argument has DISK replaced by the mount point, so "DISK/a.ndrx" becomes f.disk followed
    // by "/a.ndrx".
    command.replaceInStrings(QStringLiteral("DISK"), f.disk);
    // The tool's path comes from the NODARIX_CLI environment variable. An empty result from
    // RunOnFullDisk means the environment could not set up the full disk, and the test is skipped
    // rather than failed.
    const auto r = RunOnFullDisk(f.disk, f.exchange, QString::fromLocal8Bit(qgetenv("NODARIX_CLI")),
                                 linkTo(sim) + command);
    if (!r) {
        GTEST_SKIP() << "no private mount namespace with a tmpfs can be made here";
    }
    EXPECT_EQ(r->exitCode, 1) << r->err.toStdString();
    // The error must name the path as the tool was given it, under f.disk, not the f.exchange path
    // used for seeding.
    EXPECT_TRUE(r->err.contains(QDir(f.disk).filePath(c.target))) << r->err.toStdString();
    EXPECT_TRUE(r->err.contains(QStringLiteral("brak miejsca na dysku"))) << r->err.toStdString();
    // A failed run must not also print the completion message.
    EXPECT_FALSE(r->err.contains(QStringLiteral("Aktualizacja zakończona."))) << r->err.toStdString();
    const QString left = QDir(f.exchange).filePath(c.target);
    // Hidden entries are listed too, so a leftover temporary file whose name starts with a dot
    // still shows up.
    const auto entries = [](const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    };
    // There are three outcomes. A folder target (update_backup's "kopie") must be empty. An
    // unseeded file (read_image) must not exist. A seeded file (backup_over_an_older_backup) must
    // still hold exactly its seed.
    if (QFileInfo(left).isDir()) {
        EXPECT_EQ(entries(left), QStringList()) << "the backup folder named is left empty";
    } else if (c.seed.isEmpty()) {
        EXPECT_FALSE(QFileInfo::exists(left)) << "nothing half-written is left";
    } else {
        EXPECT_EQ(readFile(left), c.seed);
    }
    // The exchange root may hold only the target, and only if it exists. For the backup case that
    // is exactly {"a.ndrx"}; for read_image it is an empty list.
    EXPECT_EQ(entries(f.exchange), QFileInfo::exists(left) ? QStringList{c.target} : QStringList())
        << "no temporary file is left behind";
    // QStringList::contains matches whole elements, so only a command whose own argument is
    // "update" checks the simulator log.
    if (c.command.contains(QStringLiteral("update"))) {
        EXPECT_TRUE(nothingWritten(sim)) << sim.log().toStdString();
    }
}

// Three cases: overwriting an older backup, saving a raw image, and an update whose backup folder
// lies on the full disk. Only the update case gives the simulator extra arguments.
INSTANTIATE_TEST_SUITE_P(
    Cli, FullDiskCli,
    ::testing::Values(FullDiskCase{"backup_over_an_older_backup",
                                   {},
                                   {"backup", "-o", "DISK/a.ndrx"},
                                   "a.ndrx",
                                   "#settings\r\n\tip_0=10.0.0.7\r\n"},
                      FullDiskCase{
                          "read_image", {}, {"read", "qpa-settings", "-o", "DISK/s.bin"}, "s.bin", {}},
                      FullDiskCase{"update_backup",
                                   {"--jumper", "--version-text", "V4.0.1"},
                                   {"update", "--restart-wait", "600", "--backup-dir", "DISK/kopie"},
                                   "kopie",
                                   {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FilesCli, BackupsAndImagesAreTheOwnersAlone) {
    SimProcess sim;
    ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("a.ndrx"));
    const QString images = dir.filePath(QStringLiteral("images"));
    const QString image = dir.filePath(QStringLiteral("s.bin"));
    // A backup with --images writes the text and an images folder. The read command below writes
    // one raw image. Both must succeed before the file modes are checked.
    ASSERT_EQ(RunCli(linkTo(sim) + QStringList{"backup", "-o", text, "--images", images}).exitCode, 0);
    ASSERT_EQ(RunCli(linkTo(sim) + QStringList{"read", "qpa-settings", "-o", image}).exitCode, 0);
    // Four files are checked: the backup text, the raw image, and settings.bin and texts.bin from
    // the images folder.
    for (const QString& path : {text, image, QDir(images).filePath(QStringLiteral("settings.bin")),
                                QDir(images).filePath(QStringLiteral("texts.bin"))}) {
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
        // Masking with 0777 keeps only the permission bits. 0600 means the owner can read and
        // write, and group and others get nothing.
        EXPECT_EQ(status.st_mode & 0777, 0600u) << path.toStdString();
    }
}

// Texts that are no configuration, or lose lines, as config check sees them.
struct CheckCase {
    const char* name;
    QByteArray bytes;
    // The expected exit status of config check.
    int exitCode;
    const char* out; // stdout
    // A substring that stderr must contain.
    const char* stderrPart;
};

// An 8192-byte buffer of zeros with only its first two bytes set: binary content rather than
// configuration text.
QByteArray rawImage() {
    QByteArray image(8192, '\0');
    image[0] = '\xC0';
    image[1] = '\xA8';
    return image;
}

// A 1 MiB buffer (1 << 20 = 1048576 bytes) from a generator with a fixed seed, so every run checks
// the same bytes.
QByteArray randomBytes() {
    QByteArray bytes(1 << 20, '\0');
    QRandomGenerator generator(18);
    // The buffer is filled as 262144 32-bit words. 1048576 / 4 has no remainder, so every byte is
    // covered.
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return bytes;
}

class ConfigCheckTable : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ConfigCheckTable, SaysWhatTheTextIs) {
    const CheckCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in.ndrx"));
    ASSERT_TRUE(writeBytes(path, c.bytes));
    // The file is always named in.ndrx, which lets the expected stderr parts quote "in.ndrx:" and
    // a line number.
    const CliRun r = RunCli({"config", "check", "--edition", "qpa", path});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
    // stdout is compared whole, while stderr is only searched for the expected part.
    EXPECT_EQ(r.out, QString::fromUtf8(c.out));
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.stderrPart))) << r.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cli, ConfigCheckTable,
    ::testing::Values(
        CheckCase{"raw_image", rawImage(), 6, "Błąd konfiguracji: plik nie zawiera konfiguracji nodarix-a.\n",
                  "in.ndrx:1: Błąd konfiguracji: plik nie zawiera konfiguracji nodarix-a."},
        CheckCase{"random_bytes", randomBytes(), 6,
                  "Błąd konfiguracji: plik nie zawiera konfiguracji nodarix-a.\n",
                  "plik nie zawiera konfiguracji"},
        CheckCase{"version_line_alone", "#version=V4.1.0QPAC\r\n", 6,
                  "Błąd konfiguracji: plik nie zawiera konfiguracji nodarix-a.\n", ""},
        CheckCase{
            "comment_inside_a_section",
            "#version=V4.1.0QPAC\r\n#settings\r\n\tip_0=10.0.0.7\r\n# brama\r\n\tip_2=10.0.0.1\r\n#text\r\n",
            6, "Konfiguracja OK.\n",
            "in.ndrx:4: Uwaga: pominięto 2 nierozpoznane linie, pierwsza to linia 4: \"# brama\"."},
        CheckCase{"complete_text", "#version=V4.1.0QPAC\r\n#settings\r\n\tip_0=10.0.0.7\r\n#text\r\n", 0,
                  "Konfiguracja OK.\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Paths that are not a configuration text file are refused at once, naming the file and the reason.
TEST(FilesCli, ConfigTextsAreReadOnlyFromRegularFilesOfBoundedSize) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe.ndrx"));
    // A named pipe with mode 0600. The tool must refuse it as not being a regular file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString big = dir.filePath(QStringLiteral("big.ndrx"));
    QFile bigFile(big);
    // 16 * 1024 * 1024 + 1 = 16777217 bytes, one byte over the 16777216-byte limit quoted in the
    // expected message.
    ASSERT_TRUE(bigFile.open(QIODevice::WriteOnly) && bigFile.resize(16 * 1024 * 1024 + 1));
    bigFile.close();
    const QString link = dir.filePath(QStringLiteral("environ.ndrx"));
    // A symbolic link to a /proc file. The expected reason names the "/proc/" target and not just
    // the link's own name.
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/environ"), link));
    // The four refused kinds exit with 2. A path that does not exist exits with 1 instead.
    const struct {
        QString path;
        int exitCode;
        QString reason;
    } cases[] = {
        {fifo, 2, fifo + QStringLiteral(": to nie jest zwykły plik")},
        {QStringLiteral("/dev/zero"), 2, QStringLiteral("/dev/zero: plik systemowy")},
        {link, 2, link + QStringLiteral(": plik systemowy (/proc/")},
        {big, 2,
         big + QStringLiteral(": plik ma 16777217 bajtów, a dopuszczalne jest najwyżej 16777216 bajtów")},
        {dir.filePath(QStringLiteral("gone.ndrx")), 1, QStringLiteral("gone.ndrx: nie ma takiego pliku")},
    };
    for (const auto& c : cases) {
        // RunCli gets 10000 as a second argument here. Reading a FIFO with no writer blocks, and
        // reading /dev/zero never reaches an end.
        const CliRun r = RunCli({"config", "check", "--edition", "qpb", c.path}, 10000);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.path.toStdString() << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.reason)) << r.err.toStdString();
    }
}

} // namespace
