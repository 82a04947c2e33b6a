// Each injected fault, seen from the wire.
#include "tests/sim/RawLink.h"
#include "tests/support/SimProcess.h"

#include <functional>
#include <gtest/gtest.h>
#include <ostream>

using namespace rawlink;

namespace {

// One simulator scenario: name labels the generated test and its failure output, args form the
// simulator's command line, and check drives the already open link and makes the assertions.
struct FaultCase {
    const char* name;
    QStringList args;
    std::function<void(Link&)> check;
};

// Parameterised cases show their name, not their bytes, in messages.
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

// Holds no state of its own; each FaultCase runs through the single test below.
class InjectedFault : public ::testing::TestWithParam<FaultCase> {};

// Every case starts its own simulator process with only its own arguments, so no fault or counter
// carries from one case into another; a failed start stops the test and prints SimProcess's
// reason.
TEST_P(InjectedFault, SeenOnTheWire) {
    SimProcess sim(GetParam().args);
    ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
    Link link;
    ASSERT_TRUE(link.open(sim.port()));
    GetParam().check(link);
}

// An ASSERT inside a void helper returns only from the helper, so an absent reply records a fatal
// failure, skips the code comparison and lets the calling check carry on.
void expectCode(const std::optional<QByteArray>& r, std::uint8_t expected) {
    ASSERT_TRUE(r);
    EXPECT_EQ(code(*r), expected);
}

// The naming lambda makes each FaultCase name the test name, so names must stay unique and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Sim, InjectedFault,
    ::testing::Values(FaultCase{"bad_settings_byte_is_stored_inverted_and_answered_as_usual",
                                {"--fault", "bad-settings-byte=300"},
                                [](Link& link) {
                                    // Byte 300 of the QPA settings lies at flash 0x72C, in the block at
                                    // 0x700.
                                    const QByteArray data = pattern(256, 9);
                                    // Both writes are acknowledged with 0xB1 as usual, even the
                                    // one into the block holding the faulty byte; the fault shows
                                    // only when the data is read back.
                                    expectCode(link.exchange(request(0xA1, address(0x600) + data)), 0xB1);
                                    expectCode(link.exchange(request(0xA1, address(0x700) + data)), 0xB1);
                                    const auto first = link.exchange(request(0xA0, address(0x600)));
                                    const auto second = link.exchange(request(0xA0, address(0x700)));
                                    ASSERT_TRUE(first && second);
                                    // Offset 19 skips the 16-byte header and the 3-byte echoed
                                    // address, leaving the 256 data bytes.
                                    EXPECT_EQ(first->mid(19), data);
                                    QByteArray spoiled = data;
                                    // Byte 300 is 0x12C, so 0x600 + 0x12C = 0x72C, and 0x72C -
                                    // 0x700 = 0x2C is its index in the second block; every bit of
                                    // that one byte is inverted while the other 255 bytes must
                                    // match.
                                    spoiled[0x2C] = char(~spoiled[0x2C]);
                                    EXPECT_EQ(second->mid(19), spoiled);
                                }},
                      FaultCase{"silent",
                                {"--fault", "silent"},
                                [](Link& link) {
                                    // send rather than exchange, since no answer is expected; the
                                    // link must then report silence over 1500 ms.
                                    link.send(request(0xAA));
                                    EXPECT_TRUE(link.silentFor(1500));
                                }},
                      FaultCase{"close_after_2",
                                {"--fault", "close-after=2"},
                                [](Link& link) {
                                    expectCode(link.exchange(request(0xAA)), 0xBA);
                                    expectCode(link.exchange(request(0xAA)), 0xBA);
                                    // After the second answer the simulator closes this connection
                                    // without a third request being sent.
                                    EXPECT_TRUE(link.closedByPeer());
                                    Link next; // a fresh connection gets its two exchanges again
                                    ASSERT_TRUE(next.open(link.peerPort()));
                                    expectCode(next.exchange(request(0xAA)), 0xBA);
                                }},
                      FaultCase{"close_after_0_closes_on_first_request",
                                {"--fault", "close-after=0"},
                                [](Link& link) {
                                    // With a count of zero no request is answered: the connection
                                    // closes on the first one, so send is used instead of
                                    // exchange.
                                    link.send(request(0xAA));
                                    EXPECT_TRUE(link.closedByPeer());
                                }},
                      FaultCase{"wrong_address_echoes_previous_block",
                                {"--fault", "wrong-address"},
                                [](Link& link) {
                                    const auto r = link.exchange(request(0xA0, address(0x600)));
                                    ASSERT_TRUE(r);
                                    // 275 = 16 header bytes + 3 address bytes + 256 data bytes, so
                                    // the reply keeps its normal size and only the echoed address
                                    // is off.
                                    ASSERT_EQ(r->size(), 275);
                                    // A read of 0x600 echoes 0x500, one 0x100-byte block lower;
                                    // the write at address 0 below echoes 0x100 instead.
                                    EXPECT_EQ(r->mid(16, 3), address(0x500));
                                    const auto w = link.exchange(request(0xA7, address(0) + pattern(256, 1)));
                                    ASSERT_TRUE(w);
                                    EXPECT_EQ(w->mid(16, 3), address(0x100));
                                    expectCode(link.exchange(request(0xAA)),
                                               0xBA); // no address: answered normally
                                }},
                      FaultCase{"wrong_length",
                                {"--fault", "wrong-length"},
                                [](Link& link) {
                                    const auto r = link.exchange(request(0xAA));
                                    ASSERT_TRUE(r);
                                    // 55 bytes is one more than the 54 of a normal version reply
                                    // (see wrong_code), and the length field of 39 counts the 55 -
                                    // 16 payload bytes.
                                    EXPECT_EQ(r->size(), 55);
                                    EXPECT_EQ(lengthField(*r), 39);
                                    const auto ack = link.exchange(request(0x20, QByteArray(166, '\0')));
                                    ASSERT_TRUE(ack);
                                    // 17 = 16 header bytes + 1 byte for the acknowledgement under
                                    // this fault, with the argument still 1.
                                    EXPECT_EQ(ack->size(), 17);
                                    EXPECT_EQ(argument(*ack), 1);
                                }},
                      FaultCase{"wrong_code",
                                {"--fault", "wrong-code"},
                                [](Link& link) {
                                    const auto r = link.exchange(request(0xAA));
                                    ASSERT_TRUE(r);
                                    // Only the code is spoiled: the size stays the 54 bytes of a
                                    // normal version reply, and the 0xAC request after it is still
                                    // answered 0xBC.
                                    EXPECT_NE(code(*r), 0xBA);
                                    EXPECT_EQ(r->size(), 54);
                                    expectCode(link.exchange(request(0xAC)), 0xBC);
                                }},
                      FaultCase{"ack_0",
                                {"--fault", "ack=0"},
                                [](Link& link) {
                                    const auto r = link.exchange(request(0x21, pattern(166, 1)));
                                    ASSERT_TRUE(r);
                                    // The reply code stays 0x08; only the argument carries the
                                    // forced value 0.
                                    EXPECT_EQ(code(*r), 0x08);
                                    EXPECT_EQ(argument(*r), 0);
                                    expectCode(link.exchange(request(0xAA)),
                                               0xBA); // the connection stays usable
                                }},
                      FaultCase{"ack_2",
                                {"--fault", "ack=2"},
                                [](Link& link) {
                                    const auto r = link.exchange(request(0x23, pattern(166, 1)));
                                    ASSERT_TRUE(r);
                                    EXPECT_EQ(argument(*r), 2);
                                }},
                      FaultCase{"tenth_block_fails",
                                {"--fault", "wrong-address,fault-after=9"},
                                [](Link& link) {
                                    // fault-after=9 holds the fault back for nine exchanges, so
                                    // blocks 0 to 8 (addresses 0 to 0x800) echo their own address;
                                    // a fault and its modifier can share one --fault value, split
                                    // by a comma.
                                    for (std::uint32_t i = 0; i < 9; ++i) {
                                        const auto r = link.exchange(request(0xA6, address(i * 256)));
                                        ASSERT_TRUE(r);
                                        EXPECT_EQ(r->mid(16, 3), address(i * 256)) << "block " << i;
                                    }
                                    const auto r = link.exchange(request(0xA6, address(9 * 256)));
                                    ASSERT_TRUE(r);
                                    // The tenth read, at 9 * 256 = 0x900, echoes 8 * 256 = 0x800.
                                    EXPECT_EQ(r->mid(16, 3), address(8 * 256));
                                }},
                      FaultCase{"fault_code_limits_the_fault",
                                {"--fault", "wrong-code", "--fault", "fault-code=0xA0"},
                                [](Link& link) {
                                    // fault-code=0xA0 limits wrong-code to requests with code
                                    // 0xA0: 0xAA and 0xAF get their usual answers, while 0xA0 gets
                                    // 0xB1 where the log test in state_test.cpp shows 0xB0.
                                    expectCode(link.exchange(request(0xAA)), 0xBA);
                                    expectCode(link.exchange(request(0xAF)), 0xBF);
                                    expectCode(link.exchange(request(0xA0, address(0x600))), 0xB1);
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
