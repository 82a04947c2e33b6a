// The simulator's memory across runs (state file, seed images) and its command line.
#include "tests/sim/RawLink.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

using namespace rawlink;

namespace {

// Each test gets its own temporary directory, removed with the fixture; SetUp stops the test if it
// could not be created, and path joins a file name onto it.
class SimState : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
};

// Two simulator runs share one state file: the first writes to each memory and sends an extension
// record, the second reads the memories back, and one-shot runs then export and dump the same
// file.
TEST_F(SimState, MemorySurvivesARestartOfTheSimulator) {
    const QString state = path("sim.state");
    {
        SimProcess sim({"--state", state});
        ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
        Link link;
        ASSERT_TRUE(link.open(sim.port()));
        // Writes without a write end, as the texts and variables transfers do.
        ASSERT_TRUE(link.exchange(request(0xA1, address(0x2900) + pattern(256, 1))));
        ASSERT_TRUE(link.exchange(request(0xA1, address(0x600) + pattern(256, 2))));
        ASSERT_TRUE(link.exchange(request(0xAC)));
        // Each write here is read back below with its partner code: 0xA1 with 0xA0, 0xA7 with 0xA6
        // and 0xA9 with 0xA8.
        ASSERT_TRUE(link.exchange(request(0xA7, address(0xFF00) + pattern(256, 3))));
        ASSERT_TRUE(link.exchange(request(0xA9, address(0x4000) + pattern(256, 4))));
        // 0x22 sends a 166-byte extension record, which the dump below lists as module 2.
        ASSERT_TRUE(link.exchange(request(0x22, pattern(166, 5))));
        ASSERT_TRUE(link.exchange(request(0xE1)));
        // The inner scope ends this simulator and its link before the second process opens the
        // same state file.
        EXPECT_EQ(sim.stop(), 0);
    }
    SimProcess sim({"--state", state});
    ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
    Link link;
    ASSERT_TRUE(link.open(sim.port()));
    EXPECT_EQ(link.exchange(request(0xA0, address(0x2900)))->mid(19), pattern(256, 1));
    EXPECT_EQ(link.exchange(request(0xA0, address(0x600)))->mid(19), pattern(256, 2));
    EXPECT_EQ(link.exchange(request(0xA6, address(0xFF00)))->mid(19), pattern(256, 3));
    EXPECT_EQ(link.exchange(request(0xA8, address(0x4000)))->mid(19), pattern(256, 4));
    sim.stop();

    // The raw images come back out as they went in; the HTTP flag is kept.
    const auto exported =
        SimProcess::run({"--state", state, "--export", "qpa-texts=" + path("texts.bin"), "--export",
                         "qpa-settings=" + path("settings.bin"), "--export", "qpb-vars=" + path("vars.bin")});
    // The sizes checked below are the full images, not just the blocks that were written.
    ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    const QByteArray texts = readFile(path("texts.bin")), settings = readFile(path("settings.bin")),
                     vars = readFile(path("vars.bin"));
    ASSERT_EQ(texts.size(), 32768);
    ASSERT_EQ(settings.size(), 8192);
    ASSERT_EQ(vars.size(), 16640);
    // Texts start at flash 0x2900 and settings at 0x600, so their first 256 bytes are the blocks
    // written there; in the 16640-byte vars image the last block starts at 16640 - 256 = 16384 =
    // 0x4000.
    EXPECT_EQ(texts.left(256), pattern(256, 1));
    EXPECT_EQ(settings.left(256), pattern(256, 2));
    EXPECT_EQ(vars.right(256), pattern(256, 4));
    // The explicit length of 9 keeps the NUL bytes in the needle; built from the literal alone,
    // the array would end at the first NUL after HTTP.
    EXPECT_TRUE(readFile(state).contains(QByteArray("HTTP\0\0\0\1\1", 9)));

    // --dump-ext prints the stored extension records and exits; code 0x22 maps to module 2, and
    // module 0, never sent, is reported as missing.
    const auto dump = SimProcess::run({"--state", state, "--dump-ext"});
    EXPECT_EQ(dump.exitCode, 0) << dump.err.toStdString();
    // The raw record must appear as one run of upper-case hex, and its first 16 bytes again as
    // space-separated hex pairs.
    EXPECT_TRUE(dump.out.contains("raw: " + pattern(166, 5).toHex().toUpper())) << dump.out.toStdString();
    EXPECT_TRUE(dump.out.contains("extension module 2 (request code 0x22)")) << dump.out.toStdString();
    EXPECT_TRUE(dump.out.contains("extension module 0: no record received"));
    EXPECT_TRUE(dump.out.contains(pattern(166, 5).left(16).toHex(' ').toUpper())) << dump.out.toStdString();
}

// ack=0 with fault-after=1 lets the first exchange through: the 0x20 record gets argument 1 and is
// stored, while the 0x21 record gets argument 0 and must not be stored.
TEST_F(SimState, ExtensionRecordIsSavedAtOnceAndARefusedOneIsNotStored) {
    const QString state = path("ext.state");
    {
        SimProcess sim({"--state", state, "--fault", "ack=0", "--fault", "fault-after=1"});
        ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
        Link link;
        ASSERT_TRUE(link.open(sim.port()));
        EXPECT_EQ(argument(*link.exchange(request(0x20, pattern(166, 7)))), 1);
        EXPECT_EQ(argument(*link.exchange(request(0x21, pattern(166, 8)))), 0);
        // Saved without waiting for the end of the run: a killed simulator keeps the record.
        const auto dump = SimProcess::run({"--state", state, "--dump-ext"});
        EXPECT_TRUE(dump.out.contains("extension module 0 (request code 0x20)")) << dump.out.toStdString();
        // Module 1 is reported missing because its refused record was never written.
        EXPECT_TRUE(dump.out.contains("extension module 1: no record received")) << dump.out.toStdString();
    }
}

// Builds a record from zeros with a few fields set, sends it under code 0x23, and checks the
// decoded text the dump prints for it.
TEST_F(SimState, DecodedRecordShowsTheModuleSettings) {
    const QString state = path("decoded.state");
    QByteArray rec(166, '\0');
    rec[2] = 2;                                   // input 3: DS18B20
    rec.replace(3, 2, QByteArray("\x28\xFF", 2)); // input 1 ROM1 28FF...
    rec[57] = char(254);                          // output 3 from PWM port 5
    // Bytes 64 and 65 read little-endian give 0x2580 = 9600.
    rec[64] = char(0x80);                         // 9600 baud, little-endian
    rec[65] = char(0x25);
    rec[66] = 1;
    // The dump is expected to show byte 69 holding 3 as module number 4.
    rec[69] = 3;
    {
        SimProcess sim({"--state", state});
        ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
        Link link;
        ASSERT_TRUE(link.open(sim.port()));
        ASSERT_TRUE(link.exchange(request(0x23, rec)));
    }
    // The simulator ended with its scope, so this one-shot run reads only what that run saved.
    const auto dump = SimProcess::run({"--state", state, "--dump-ext"});
    const std::string out = dump.out.toStdString();
    // The two ROM bytes set at offsets 3 and 4 show as 28FF followed by six zero bytes, eight
    // bytes in all.
    EXPECT_NE(out.find("input 1: analog, ROM1 28FF000000000000"), std::string::npos) << out;
    EXPECT_NE(out.find("input 3: DS18B20 temperature"), std::string::npos) << out;
    EXPECT_NE(out.find("PWM port 5"), std::string::npos) << out;
    EXPECT_NE(out.find("9600 baud, 8 data bits"), std::string::npos) << out;
    EXPECT_NE(out.find("module as number 4"), std::string::npos) << out;
}

// Each seed image has the full size the export test reads back; first and last blocks are checked
// where they land: settings from 0x600 to 0x600 + 8192 - 256 = 0x2500, texts from 0x2900 to 0x2900
// + 32768 - 256 = 0xA800, and the last vars block at 0x4000.
TEST_F(SimState, SeedImagesLandAtTheirAddresses) {
    ASSERT_TRUE(writeBytes(path("set.bin"), pattern(8192, 1)));
    ASSERT_TRUE(writeBytes(path("txt.bin"), pattern(32768, 2)));
    ASSERT_TRUE(writeBytes(path("vars.bin"), pattern(16640, 3)));
    SimProcess sim({"--seed", "qpa-settings=" + path("set.bin"), "--seed", "qpa-texts=" + path("txt.bin"),
                    "--seed", "qpb-vars=" + path("vars.bin")});
    ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
    Link link;
    ASSERT_TRUE(link.open(sim.port()));
    EXPECT_EQ(link.exchange(request(0xA0, address(0x600)))->mid(19), pattern(8192, 1).left(256));
    EXPECT_EQ(link.exchange(request(0xA0, address(0x2500)))->mid(19), pattern(8192, 1).right(256));
    EXPECT_EQ(link.exchange(request(0xA0, address(0x2900)))->mid(19), pattern(32768, 2).left(256));
    EXPECT_EQ(link.exchange(request(0xA0, address(0xA800)))->mid(19), pattern(32768, 2).right(256));
    EXPECT_EQ(link.exchange(request(0xA8, address(0x4000)))->mid(19), pattern(16640, 3).right(256));
}

// A way to spoil a good state file, plus the text the refusal message must hold.
struct BadStateCase {
    const char* name;
    std::function<QByteArray(QByteArray)> spoil;
    const char* message;
};

// Parameterised cases show their name, not their bytes, in messages.
void PrintTo(const BadStateCase& c, std::ostream* os) {
    *os << c.name;
}

class BadStateFile : public ::testing::TestWithParam<BadStateCase> {};

// A real run writes a valid state file holding one extension record; the case spoils it, and a
// second run must refuse it with exit status 2 before it starts listening.
TEST_P(BadStateFile, RefusedWithExitStatus2) {
    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("s.state"));
    {
        SimProcess sim({"--state", state});
        ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
        Link link;
        ASSERT_TRUE(link.open(sim.port()));
        ASSERT_TRUE(link.exchange(request(0x20, pattern(166, 1))));
    }
    const QByteArray good = readFile(state);
    // Over 600000 bytes makes sure the offsets the spoilers use, such as 5000, 100000 and 524308,
    // lie inside the file.
    ASSERT_GT(good.size(), 600000);
    ASSERT_TRUE(writeBytes(state, GetParam().spoil(good)));
    const auto result = SimProcess::run({"--state", state, "--port", "0"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.err.contains("state file")) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(GetParam().message)) << result.err.toStdString();
    EXPECT_FALSE(result.out.contains("listening"));
}

// Each spoiler starts from the good file; cut_after_a_section keeps exactly 12 + 8 + 524288 =
// 524308 bytes, and huge appends 3 MiB of zeros, which the message must report in bytes.
INSTANTIATE_TEST_SUITE_P(
    Sim, BadStateFile,
    ::testing::Values(
        BadStateCase{"empty", [](QByteArray) { return QByteArray(); }, "bad magic"},
        BadStateCase{"other_file", [](QByteArray) { return QByteArray(600000, 'x'); }, "bad magic"},
        BadStateCase{"cut_inside_a_section", [](QByteArray b) { return b.left(100000); }, "remain"},
        BadStateCase{"cut_in_the_checksum", [](QByteArray b) { return b.left(b.size() - 10); }, "truncated"},
        BadStateCase{"cut_after_a_section", [](QByteArray b) { return b.left(12 + 8 + 524288); },
                     "truncated"},
        BadStateCase{"flipped_byte",
                     [](QByteArray b) {
                         // XOR with 0x40 flips a single bit, which the checksum must catch.
                         b[5000] = char(b[5000] ^ 0x40);
                         return b;
                     },
                     "checksum"},
        BadStateCase{"wrong_version",
                     [](QByteArray b) {
                         // Setting byte 11 to 9 must be refused as a version mismatch.
                         b[11] = 9;
                         return b;
                     },
                     "version"},
        BadStateCase{"trailing_bytes", [](QByteArray b) { return b + QByteArray("junk"); },
                     "checksum trailer"},
        BadStateCase{"huge", [](QByteArray b) { return b + QByteArray(3 * 1024 * 1024, '\0'); }, "bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

// A command line that must be refused, with a text the error output must hold.
struct BadOptionCase {
    const char* name;
    QStringList args;
    const char* message;
};

// Parameterised cases show their name, not their bytes, in messages.
void PrintTo(const BadOptionCase& c, std::ostream* os) {
    *os << c.name;
}

class BadOption : public ::testing::TestWithParam<BadOptionCase> {};

// Each case runs the simulator to its end with only the listed arguments; exit status 2 and no
// listening line on stdout show it stopped before opening a port.
TEST_P(BadOption, ExitStatus2WithAClearMessage) {
    const auto result = SimProcess::run(GetParam().args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.err.contains(GetParam().message)) << result.err.toStdString();
    EXPECT_FALSE(result.out.contains("listening"));
}

// Limits checked here: ack=256 is one past 255, the eight-character version text is two past 6,
// the nine-digit serial is one past 8, and /dev/null as a seed gives 0 bytes where 8192 are
// needed.
INSTANTIATE_TEST_SUITE_P(
    Sim, BadOption,
    ::testing::Values(
        BadOptionCase{"unknown_option", {"--colour"}, "colour"},
        BadOptionCase{"positional", {"extra"}, "unexpected argument"},
        BadOptionCase{"port_too_big", {"--port", "70000"}, "--port"},
        BadOptionCase{"port_not_a_number", {"--port", "abc"}, "--port"},
        BadOptionCase{"non_loopback_bind", {"--bind", "192.168.0.177"}, "not a loopback address"},
        BadOptionCase{"any_address_bind", {"--bind", "0.0.0.0"}, "--allow-non-loopback"},
        BadOptionCase{"bind_not_an_address", {"--bind", "controller"}, "not an IP address"},
        BadOptionCase{"edition", {"--edition", "QPC"}, "QPA or QPB"},
        BadOptionCase{"language", {"--language", "DE"}, "PL, EN or IT"},
        BadOptionCase{"pcb_two_letters", {"--pcb", "AB"}, "one letter"},
        BadOptionCase{"version_text_too_long", {"--version-text", "V4.1.3.7"}, "at most 6"},
        BadOptionCase{"serial_too_long", {"--serial", "123456789"}, "at most 8"},
        BadOptionCase{"unknown_fault", {"--fault", "explode"}, "unknown fault"},
        BadOptionCase{"close_after_without_count", {"--fault", "close-after"}, "needs a count"},
        BadOptionCase{"ack_out_of_range", {"--fault", "ack=256"}, "0..255"},
        BadOptionCase{"two_faults", {"--fault", "silent", "--fault", "wrong-code"}, "only one fault"},
        BadOptionCase{"modifier_alone", {"--fault", "fault-after=3"}, "need a fault"},
        BadOptionCase{
            "bad_settings_byte_without_offset", {"--fault", "bad-settings-byte"}, "needs an offset"},
        BadOptionCase{"ignore_firmware_counted",
                      {"--fault", "ignore-firmware,fault-after=3"},
                      "does not fault exchanges"},
        BadOptionCase{"restart_ms_negative", {"--restart-ms", "-1"}, "--restart-ms"},
        BadOptionCase{"seed_unknown_kind", {"--seed", "firmware=x.bin"}, "KIND=FILE"},
        BadOptionCase{"seed_missing_file", {"--seed", "flash=/nonexistent/flash.bin"}, "cannot open"},
        BadOptionCase{"seed_wrong_size", {"--seed", "qpa-settings=/dev/null"}, "expected 8192"},
        BadOptionCase{"dump_without_state", {"--dump-ext"}, "need --state"},
        BadOptionCase{"export_without_state", {"--export", "flash=x.bin"}, "need --state"},
        BadOptionCase{"export_unknown_kind", {"--export", "texts=x.bin"}, "KIND=FILE"},
        BadOptionCase{
            "state_in_missing_dir", {"--state", "/nonexistent/dir/s.state"}, "cannot write state file"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each of the 19 option names must appear somewhere in the --help output; the check is a plain
// substring match.
TEST(SimCommandLine, HelpNamesEveryOptionAndExitsZero) {
    const auto result = SimProcess::run({"--help"});
    EXPECT_EQ(result.exitCode, 0);
    for (const char* option :
         {"--port", "--bind", "--allow-non-loopback", "--edition", "--version-text", "--pcb", "--jumper",
          "--realization", "--serial", "--language", "--password", "--state", "--seed", "--fault",
          "--restart-ms", "--log", "--show-ext", "--dump-ext", "--export"})
        EXPECT_TRUE(result.out.contains(option)) << option;
}

// The first simulator, with default arguments, holds its port; a second told to use that port must
// fail with status 1, kept apart from the status 2 of refused options and state files.
TEST(SimCommandLine, PortInUseExitsWithStatus1) {
    SimProcess first;
    ASSERT_TRUE(first.started()) << first.failure().toStdString();
    const auto second = SimProcess::run({"--port", QString::number(first.port())});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(second.err.contains("cannot listen")) << second.err.toStdString();
}

TEST(SimCommandLine, LogHasOneLinePerExchange) {
    SimProcess sim({"--log"});
    ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
    Link link;
    ASSERT_TRUE(link.open(sim.port()));
    ASSERT_TRUE(link.exchange(request(0xA0, address(0x2900))));
    ASSERT_TRUE(link.exchange(request(0xAA)));
    const QByteArray log = sim.log();
    // The flash read logs its address as six hex digits; the version request, which has no
    // address, logs none.
    EXPECT_TRUE(log.contains("0xA0 flash-read addr 0x002900 -> 0xB0 ok")) << log.toStdString();
    EXPECT_TRUE(log.contains("0xAA version -> 0xBA ok")) << log.toStdString();
}

} // namespace
