// The simulator's answers, checked byte by byte over a real socket.
#include "tests/sim/RawLink.h"
#include "tests/support/SimProcess.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <ostream>
#include <random>

using namespace rawlink;

namespace {

// Cuts a fixed-width field at its first NUL, so zero padding is not compared. For example, "QPA1"
// in an 8-byte field gives "QPA1".
QString fieldText(const QByteArray& record, int offset, int width) {
    QByteArray field = record.mid(offset, width);
    const qsizetype nul = field.indexOf('\0');
    if (nul >= 0)
        field.truncate(nul);
    return QString::fromLatin1(field);
}

// A set of command-line options and the record fields they must produce; switchByte is record byte
// 7, compared as a raw byte.
struct VersionCase {
    const char* name;
    QStringList args;
    QString version, pcb, realization, serial, language;
    char switchByte;
};

// Parameterised cases show their name, not their bytes, in messages.
void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.name;
}

class VersionRecord : public ::testing::TestWithParam<VersionCase> {};

// A version request gets a 54-byte reply: the signature bytes, code 0xBA, argument 0 and length
// 38, then the record. The record holds version (bytes 0–5), PCB (6), switch (7), realization
// (8–15), serial (16–23) and language (24–25).
TEST_P(VersionRecord, FieldsComeFromOptions) {
    const VersionCase& c = GetParam();
    SimProcess sim(c.args);
    ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
    Link link;
    ASSERT_TRUE(link.open(sim.port()));
    const auto r = link.exchange(request(0xAA));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 54);
    EXPECT_EQ(r->left(3), QByteArray("\xD5\x80\x0D", 3));
    EXPECT_EQ(code(*r), 0xBA);
    EXPECT_EQ(argument(*r), 0);
    EXPECT_EQ(lengthField(*r), 38);
    const QByteArray rec = r->mid(16);
    EXPECT_EQ(fieldText(rec, 0, 6), c.version);
    EXPECT_EQ(fieldText(rec, 6, 1), c.pcb);
    EXPECT_EQ(rec.at(7), c.switchByte);
    EXPECT_EQ(fieldText(rec, 8, 8), c.realization);
    EXPECT_EQ(fieldText(rec, 16, 8), c.serial);
    EXPECT_EQ(fieldText(rec, 24, 2), c.language);
}

// The defaults give QPA1, serial 00012345 and PL. Lowercase edition and language options come back
// in uppercase, --jumper gives 'e', and --realization replaces the name derived from the edition.
INSTANTIATE_TEST_SUITE_P(
    Sim, VersionRecord,
    ::testing::Values(VersionCase{"defaults", {}, "V4.1.3", "D", "QPA1", "00012345", "PL", '\0'},
                      VersionCase{"qpb_all_options",
                                  {"--edition", "qpb", "--version-text", "V5.0.1", "--pcb", "F", "--jumper",
                                   "--serial", "98765432", "--language", "it"},
                                  "V5.0.1",
                                  "F",
                                  "QPB1",
                                  "98765432",
                                  "IT",
                                  'e'},
                      VersionCase{"realization_override",
                                  {"--edition", "QPB", "--realization", "QPBX2"},
                                  "V4.1.3",
                                  "D",
                                  "QPBX2",
                                  "00012345",
                                  "PL",
                                  '\0'}),
    [](const auto& info) { return std::string(info.param.name); });

// One simple request code, the reply code it must get, and the expected payload length.
struct SimpleCase {
    const char* name;
    std::uint8_t request, reply;
    int payload;
};

// Parameterised cases show their name, not their bytes, in messages.
void PrintTo(const SimpleCase& c, std::ostream* os) {
    *os << c.name;
}

class SimpleExchange : public ::testing::TestWithParam<SimpleCase> {};

// The reply must be exactly the 16-byte header plus the payload, with the header's length field
// equal to that payload length.
TEST_P(SimpleExchange, AnsweredWithItsReplyCode) {
    const SimpleCase& c = GetParam();
    SimProcess sim;
    ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
    Link link;
    ASSERT_TRUE(link.open(sim.port()));
    const auto r = link.exchange(request(c.request));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 16 + c.payload);
    EXPECT_EQ(code(*r), c.reply);
    EXPECT_EQ(argument(*r), 0);
    EXPECT_EQ(lengthField(*r), c.payload);
}

// The end-of-write request 0xAC is answered with 0xBE, not 0xBC.
INSTANTIATE_TEST_SUITE_P(Sim, SimpleExchange,
                         ::testing::Values(SimpleCase{"version", 0xAA, 0xBA, 38},
                                           SimpleCase{"qpa_read_start", 0xAF, 0xBF, 0},
                                           SimpleCase{"write_end_is_BE_not_BC", 0xAC, 0xBE, 0},
                                           SimpleCase{"http_on", 0xE1, 0xF1, 0},
                                           SimpleCase{"http_off", 0xE0, 0xF0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The write and read codes for one memory area, their reply codes, and a 256-byte-aligned block
// address in that area.
struct BlockCase {
    const char* name;
    std::uint8_t write, writeReply, read, readReply;
    std::uint32_t address;
};

// Parameterised cases show their name, not their bytes, in messages.
void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << c.name;
}

class BlockRoundTrip : public ::testing::TestWithParam<BlockCase> {};

// A write must be acknowledged with 19 bytes: the header plus the 3-byte address. Reading the
// block back then gives 275 bytes: the header, the address echo and the 256 bytes just written.
TEST_P(BlockRoundTrip, WrittenBlockReadsBackWithAddressEcho) {
    const BlockCase& c = GetParam();
    SimProcess sim;
    ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
    Link link;
    ASSERT_TRUE(link.open(sim.port()));
    // Seeds the pattern with the block number, so different blocks get different seeds; for
    // example, 0x600 gives seed 6.
    const QByteArray data = pattern(256, int(c.address >> 8));

    const auto w = link.exchange(request(c.write, address(c.address) + data));
    ASSERT_TRUE(w);
    ASSERT_EQ(w->size(), 19);
    EXPECT_EQ(code(*w), c.writeReply);
    EXPECT_EQ(argument(*w), 0);
    EXPECT_EQ(lengthField(*w), 3);
    EXPECT_EQ(w->mid(16), address(c.address));

    const auto r = link.exchange(request(c.read, address(c.address)));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 275);
    EXPECT_EQ(code(*r), c.readReply);
    EXPECT_EQ(lengthField(*r), 259);
    EXPECT_EQ(r->mid(16, 3), address(c.address));
    EXPECT_EQ(r->mid(19), data);

    // The neighbouring blocks are untouched (still zero).
    for (std::uint32_t other : {c.address - 256, c.address + 256}) {
        if (c.address == 0 && other > c.address)
            continue;
        const auto n = link.exchange(request(c.read, address(other)));
        // A read past the end of the area gets no 275-byte reply, and that ends the loop. For
        // flash_last at 0x07FF00, the block above is 0x080000, which the BadAddress cases show is
        // refused.
        if (n && n->size() == 275)
            EXPECT_EQ(n->mid(19), QByteArray(256, '\0')) << "block " << other;
        else
            break; // past the end of the area: the simulator closed the connection
    }
}

// Takes the first and last blocks of each area. The last QPB settings block (0x00FF00) and last
// variables block (0x004000) sit just below the past-end addresses used in the BadAddress cases.
INSTANTIATE_TEST_SUITE_P(Sim, BlockRoundTrip,
                         ::testing::Values(BlockCase{"qpa_settings_first", 0xA1, 0xB1, 0xA0, 0xB0, 0x000600},
                                           BlockCase{"qpa_settings_last", 0xA1, 0xB1, 0xA0, 0xB0, 0x002500},
                                           BlockCase{"qpa_texts_first", 0xA1, 0xB1, 0xA0, 0xB0, 0x002900},
                                           BlockCase{"qpa_texts_last", 0xA1, 0xB1, 0xA0, 0xB0, 0x00A800},
                                           BlockCase{"flash_last", 0xA1, 0xB1, 0xA0, 0xB0, 0x07FF00},
                                           BlockCase{"qpb_settings_first", 0xA7, 0xB7, 0xA6, 0xB6, 0x000000},
                                           BlockCase{"qpb_settings_last", 0xA7, 0xB7, 0xA6, 0xB6, 0x00FF00},
                                           BlockCase{"qpb_vars_last", 0xA9, 0xB9, 0xA8, 0xB8, 0x004000}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same address 0x600 is written through the QPB settings code and the variables code. Read
// back with three codes, the flash area must stay zero there and each QPB area must hold its own
// pattern.
TEST(SimAreas, QpbAreasAreSeparateFromTheFlashArea) {
    SimProcess sim;
    ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
    Link link;
    ASSERT_TRUE(link.open(sim.port()));
    ASSERT_TRUE(link.exchange(request(0xA7, address(0x600) + pattern(256, 1))));
    ASSERT_TRUE(link.exchange(request(0xA9, address(0x600) + pattern(256, 2))));
    const auto flash = link.exchange(request(0xA0, address(0x600)));
    const auto settings = link.exchange(request(0xA6, address(0x600)));
    const auto vars = link.exchange(request(0xA8, address(0x600)));
    ASSERT_TRUE(flash && settings && vars);
    EXPECT_EQ(flash->mid(19), QByteArray(256, '\0'));
    EXPECT_EQ(settings->mid(19), pattern(256, 1));
    EXPECT_EQ(vars->mid(19), pattern(256, 2));
}

struct BadAddressCase {
    const char* name;
    std::uint8_t code;
    std::uint32_t address;
};

// Parameterised cases show their name, not their bytes, in messages.
void PrintTo(const BadAddressCase& c, std::ostream* os) {
    *os << c.name;
}

class BadAddress : public ::testing::TestWithParam<BadAddressCase> {};

// An address out of range or off a 256-byte boundary must make the simulator close the connection
// without a reply. A new connection must still get a version reply.
TEST_P(BadAddress, ClosesWithoutReplyAndKeepsServing) {
    const BadAddressCase& c = GetParam();
    SimProcess sim;
    ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
    Link link;
    ASSERT_TRUE(link.open(sim.port()));
    // Write codes get a full 256-byte payload, so the only thing wrong with the frame is its
    // address.
    const bool isWrite = c.code == 0xA1 || c.code == 0xA7 || c.code == 0xA9;
    link.send(request(c.code, address(c.address) + (isWrite ? pattern(256, 3) : QByteArray())));
    EXPECT_TRUE(link.closedByPeer());
    Link again;
    ASSERT_TRUE(again.open(sim.port()));
    EXPECT_TRUE(again.exchange(request(0xAA)));
}

// The unaligned cases use 0x000601 and 0x000080, neither a multiple of 256.
INSTANTIATE_TEST_SUITE_P(Sim, BadAddress,
                         ::testing::Values(BadAddressCase{"flash_read_past_end", 0xA0, 0x080000},
                                           BadAddressCase{"flash_write_past_end", 0xA1, 0xFFFF00},
                                           BadAddressCase{"qpb_settings_past_end", 0xA6, 0x010000},
                                           BadAddressCase{"qpb_vars_past_end", 0xA8, 0x004100},
                                           BadAddressCase{"qpb_vars_write_past_end", 0xA9, 0x004100},
                                           BadAddressCase{"unaligned_read", 0xA0, 0x000601},
                                           BadAddressCase{"unaligned_write", 0xA7, 0x000080}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadFrameCase {
    const char* name;
    QByteArray bytes;
};

// Parameterised cases show their name, not their bytes, in messages.
void PrintTo(const BadFrameCase& c, std::ostream* os) {
    *os << c.name;
}

// Takes the frame by value and returns it with one byte replaced.
QByteArray withByte(QByteArray frame, int at, char value) {
    frame[at] = value;
    return frame;
}

class BadFrame : public ::testing::TestWithParam<BadFrameCase> {};

// Every malformed frame must close the connection and leave "bad frame" in the log.
TEST_P(BadFrame, ClosesTheConnectionAndLogsIt) {
    SimProcess sim;
    ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
    Link link;
    ASSERT_TRUE(link.open(sim.port()));
    link.send(GetParam().bytes);
    EXPECT_TRUE(link.closedByPeer());
    EXPECT_TRUE(sim.log().contains("bad frame")) << sim.log().toStdString();
}

// The cases cover signature byte 1, fixed byte 9, an unknown code, a reply code sent as a request,
// a nonzero argument, and wrong payload lengths. The extension record is 165 bytes, one short of
// the 166 sent in the extension test.
INSTANTIATE_TEST_SUITE_P(
    Sim, BadFrame,
    ::testing::Values(BadFrameCase{"bad_signature", withByte(request(0xAA), 1, char(0x81))},
                      BadFrameCase{"bad_fixed_byte", withByte(request(0xAA), 9, 0)},
                      BadFrameCase{"unknown_code", request(0x55)},
                      BadFrameCase{"reply_code_as_request", request(0xBA)},
                      BadFrameCase{"nonzero_argument", request(0xAA, {}, 0, 1)},
                      BadFrameCase{"version_with_payload", request(0xAA, QByteArray(1, 'x'))},
                      BadFrameCase{"block_read_short_payload", request(0xA0, QByteArray(2, '\0'))},
                      // Announces 65535 bytes: refused on the header, not buffered.
                      BadFrameCase{"huge_length",
                                   withByte(withByte(request(0xA1), 14, char(0xFF)), 15, char(0xFF))},
                      BadFrameCase{"ext_record_too_short", request(0x21, QByteArray(165, '\0'))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimStream, RequestsSplitAndJoinedAnyWayAreAllAnswered) {
    SimProcess sim;
    ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
    Link link;
    ASSERT_TRUE(link.open(sim.port()));
    // Three requests in one write.
    link.send(request(0xAA) + request(0xA7, address(0x100) + pattern(256, 9)) +
              request(0xA6, address(0x100)));
    // Each reply() reads one reply. They must come back in request order, and the read at 0x100
    // must see the write made just before it in the same send.
    const auto r1 = link.reply(), r2 = link.reply(), r3 = link.reply();
    ASSERT_TRUE(r1 && r2 && r3);
    EXPECT_EQ(code(*r1), 0xBA);
    EXPECT_EQ(code(*r2), 0xB7);
    EXPECT_EQ(code(*r3), 0xB6);
    EXPECT_EQ(r3->mid(19), pattern(256, 9));

    // One request trickled in byte by byte, with pauses inside the header and the payload.
    const QByteArray req = request(0xA9, address(0x200) + pattern(256, 4));
    // Sends one byte per write, pausing 50 ms after byte 7, inside the 16-byte header, and after
    // byte 20, inside the payload past the 3-byte address. The simulator therefore has to hold a
    // partial frame across reads.
    for (int i = 0; i < req.size(); ++i) {
        link.send(req.mid(i, 1));
        if (i == 7 || i == 20)
            QThread::msleep(50);
    }
    const auto w = link.reply();
    ASSERT_TRUE(w);
    EXPECT_EQ(code(*w), 0xB9);
    EXPECT_EQ(w->mid(16), address(0x200));
}

TEST(SimStream, SurvivesRandomBytes) {
    SimProcess sim;
    ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
    std::mt19937 random(12345);
    // Forty connections each send 0–599 random bytes. The fixed seed 12345 makes every run send
    // the same bytes.
    for (int round = 0; round < 40; ++round) {
        Link link;
        ASSERT_TRUE(link.open(sim.port()));
        QByteArray junk(int(random() % 600), '\0');
        for (auto& ch : junk)
            ch = char(random() & 0xFF);
        // Half the rounds start with a valid header prefix so that the later checks are reached.
        if (round % 2 == 0)
            junk.prepend(request(0xA0 + std::uint8_t(random() % 16)).left(int(random() % 16)));
        link.send(junk);
    }
    Link link;
    ASSERT_TRUE(link.open(sim.port()));
    const auto r = link.exchange(request(0xAA));
    ASSERT_TRUE(r);
    EXPECT_EQ(code(*r), 0xBA);
    // After all the junk, a fresh connection must still get a version reply, and the process must
    // still be running.
    EXPECT_TRUE(sim.running());
}

TEST(SimExtension, AcknowledgesWithResultOneForEachModule) {
    SimProcess sim({"--show-ext"});
    ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
    Link link;
    ASSERT_TRUE(link.open(sim.port()));
    // Extension codes 0x20–0x23, each with a 166-byte payload, must get a bare 16-byte header with
    // code 0x08, argument 1 and no payload.
    for (std::uint8_t module = 0; module < 4; ++module) {
        const auto r = link.exchange(request(0x20 + module, pattern(166, module)));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->size(), 16);
        EXPECT_EQ(code(*r), 0x08);
        EXPECT_EQ(argument(*r), 1);
        EXPECT_EQ(lengthField(*r), 0);
    }
    // The person rehearsing sees what module 3 would get.
    EXPECT_TRUE(sim.log().contains("extension module 3 (request code 0x23)")) << sim.log().toStdString();
}

// With --password, a request whose hash is wrong gets no reply for 700 ms but leaves the
// connection open. The next request with the right value is then answered on the same connection.
TEST(SimPassword, WrongHashIsDroppedSilentlyAndTheConnectionServesOn) {
    SimProcess sim({"--password", "abc"});
    ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
    Link link;
    ASSERT_TRUE(link.open(sim.port()));
    link.send(request(0xAA, {}, hashOf(QStringLiteral("abd"))));
    EXPECT_TRUE(link.silentFor(700));
    link.send(request(0xAA, {}, 0xC8B56C30u)); // the check value for "abc"
    const auto r = link.reply();
    ASSERT_TRUE(r);
    EXPECT_EQ(code(*r), 0xBA);
}

struct HashCase {
    const char* name;
    QString configured, sent;
};

// Parameterised cases show their name, not their bytes, in messages.
void PrintTo(const HashCase& c, std::ostream* os) {
    *os << c.name;
}

class PasswordHash : public ::testing::TestWithParam<HashCase> {};

// hashOf(sent) must be accepted by a simulator configured with the other string. The cases show
// that only the first 16 characters count, and that "ł" (U+0142) counts as its low byte 0x42,
// which is 'B'.
TEST_P(PasswordHash, AcceptedHashes) {
    SimProcess sim({"--password", GetParam().configured});
    ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
    Link link;
    ASSERT_TRUE(link.open(sim.port()));
    const auto r = link.exchange(request(0xAA, {}, hashOf(GetParam().sent)));
    ASSERT_TRUE(r) << "no reply: the simulator's hash differs";
    EXPECT_EQ(code(*r), 0xBA);
}

INSTANTIATE_TEST_SUITE_P(Sim, PasswordHash,
                         ::testing::Values(HashCase{"plain", "8052", "8052"},
                                           HashCase{"only_first_16_count", "0123456789abcdefXYZ",
                                                    "0123456789abcdefQQ"},
                                           HashCase{"low_byte_of_unicode", QString::fromUtf8("ł"), "B"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SimPassword, WithoutThePasswordOptionEveryHashIsAccepted) {
    SimProcess sim;
    ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
    Link link;
    ASSERT_TRUE(link.open(sim.port()));
    // Without --password, zero, the "abc" value and all ones are all answered.
    for (std::uint32_t hash : {0u, 0xC8B56C30u, 0xFFFFFFFFu})
        EXPECT_TRUE(link.exchange(request(0xAA, {}, hash)));
}

// After the restart request 0xAD the connection closes and a connection within 500 ms must be
// refused. Version requests must be served again within 10 s, but no sooner than 1 s, half of the
// 2000 ms given.
TEST(SimRestart, RefusesConnectionsThenRecovers) {
    SimProcess sim({"--restart-ms", "2000"});
    ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
    Link link;
    ASSERT_TRUE(link.open(sim.port()));
    link.send(request(0xAD));
    EXPECT_TRUE(link.closedByPeer());
    QElapsedTimer since;
    since.start();

    Link during;
    EXPECT_FALSE(during.open(sim.port(), 500));
    EXPECT_EQ(during.error(), QAbstractSocket::ConnectionRefusedError);

    bool back = false;
    while (!back && since.elapsed() < 10000) {
        Link after;
        // A try counts only when a new connection opens within 500 ms and a version reply comes
        // back. Failed tries are 100 ms apart.
        back = after.open(sim.port(), 500) && after.exchange(request(0xAA)).has_value();
        if (!back)
            QThread::msleep(100);
    }
    EXPECT_TRUE(back) << "the simulator did not come back after its restart";
    EXPECT_GE(since.elapsed(), 1000) << "connections were accepted again long before --restart-ms";
}

} // namespace
