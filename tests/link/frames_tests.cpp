// The request frames byte for byte, the wire form of a secondary address and
// the baud-rate switch table.
#include <gtest/gtest.h>

#include <functional>

#include "mbus/core/secondary_address.h"
#include "mbus/link/frames.h"
#include "tests/support/scripted_port.h"

namespace {

// The address of a secondary address text, as the engine reads a command's.
SecondaryAddress addressOf(const char* text) {
    // Whether the text was a whole address is dropped here, so a text with characters that are no
    // hex digit, such as "1G34 678-ABC-1-7", still yields an address to build a frame from.
    SecondaryAddress address;
    parseSecondaryAddress(text, address);
    return address;
}

// One builder call and what it must leave in the transaction. The call is wrapped in a lambda so
// that builders with different parameters fit one table.
struct BuilderCase {
    const char* name;
    std::function<void(LinkTransaction&)> build;
    Bytes frame;
    // What the sender must wait for afterwards: 254 and 255 both reach every device, but only 254
    // is answered, so SND_NKE to 255 expects None.
    AnswerKind expect;
};

// The frames are written out in full, so length and checksum are checked too. In a long frame the
// length, sent twice, counts the bytes from the C field up to the checksum: 0x0B for a selection
// is C, address, CI and 8 address bytes. The checksum sums those same bytes modulo 256; for
// SND_NKE to 254 it is 0x40 + 0xFE = 0x13E, sent as 0x3E. The temperature offset is passed in
// tenths, so -1.5 is -15 and goes out as the two's complement byte 0xF1.
const BuilderCase builderCases[] = {
    {"SND_NKE to everyone",
     [](LinkTransaction& t) { buildSndNke(t, 254); },
     {0x10, 0x40, 0xFE, 0x3E, 0x16},
     AnswerKind::Ack},
    {"SND_NKE broadcast",
     [](LinkTransaction& t) { buildSndNke(t, 255); },
     {0x10, 0x40, 0xFF, 0x3F, 0x16},
     AnswerKind::None},
    {"REQ_UD2 FCB set",
     [](LinkTransaction& t) { buildReqUd2(t, 253, true); },
     {0x10, 0x7B, 0xFD, 0x78, 0x16},
     AnswerKind::Data},
    {"REQ_UD2 FCB clear",
     [](LinkTransaction& t) { buildReqUd2(t, 253, false); },
     {0x10, 0x5B, 0xFD, 0x58, 0x16},
     AnswerKind::Data},
    {"select by text",
     [](LinkTransaction& t) { buildSelect(t, addressOf("12345678-ABC-1-7")); },
     {0x68, 0x0B, 0x0B, 0x68, 0x53, 0xFD, 0x52, 0x78, 0x56, 0x34, 0x12, 0x43, 0x04, 0x01, 0x07, 0x05, 0x16},
     AnswerKind::Ack},
    // Id digits A..F are the nibbles they name, in either case; other
    // characters count as 0; several-digit version and medium.
    {"select by text with letter digits",
     [](LinkTransaction& t) { buildSelect(t, addressOf("1A3456F8-ABC-123-14")); },
     {0x68, 0x0B, 0x0B, 0x68, 0x53, 0xFD, 0x52, 0xF8, 0x56, 0x34, 0x1A, 0x43, 0x04, 0x7B, 0x0E, 0x0E, 0x16},
     AnswerKind::Ack},
    {"select by text with a lower-case letter digit",
     [](LinkTransaction& t) { buildSelect(t, addressOf("1234a678-ABC-1-7")); },
     {0x68, 0x0B, 0x0B, 0x68, 0x53, 0xFD, 0x52, 0x78, 0xA6, 0x34, 0x12, 0x43, 0x04, 0x01, 0x07, 0x55, 0x16},
     AnswerKind::Ack},
    {"select by text with characters that are no hex digit",
     [](LinkTransaction& t) { buildSelect(t, addressOf("1G34 678-ABC-1-7")); },
     {0x68, 0x0B, 0x0B, 0x68, 0x53, 0xFD, 0x52, 0x78, 0x06, 0x34, 0x10, 0x43, 0x04, 0x01, 0x07, 0xB3, 0x16},
     AnswerKind::Ack},
    {"first search mask",
     [](LinkTransaction& t) {
         // An F nibble is a wildcard, so this mask fixes only the first identification digit, to
         // 0. On the wire its 0x0F comes fourth, because the identification goes low byte first.
         const std::uint8_t mask[8] = {0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
         buildSelect(t, mask);
     },
     {0x68, 0x0B, 0x0B, 0x68, 0x53, 0xFD, 0x52, 0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0x16},
     AnswerKind::Ack},
    {"mask goes m3 m2 m1 m0 m5 m4 m6 m7",
     [](LinkTransaction& t) {
         // All eight bytes differ, so any swap shows in the frame. The checksum alone would not
         // show it, as a sum is the same in every order. The result equals the frame of
         // "12345678-ABC-1-7".
         const std::uint8_t mask[8] = {0x12, 0x34, 0x56, 0x78, 0x04, 0x43, 0x01, 0x07};
         buildSelect(t, mask);
     },
     {0x68, 0x0B, 0x0B, 0x68, 0x53, 0xFD, 0x52, 0x78, 0x56, 0x34, 0x12, 0x43, 0x04, 0x01, 0x07, 0x05, 0x16},
     AnswerKind::Ack},
    {"primary address 5",
     [](LinkTransaction& t) { buildSetPrimaryAddress(t, 5); },
     {0x68, 0x06, 0x06, 0x68, 0x53, 0xFD, 0x51, 0x01, 0x7A, 0x05, 0x21, 0x16},
     AnswerKind::Ack},
    {"primary address keeps the low 8 bits",
     [](LinkTransaction& t) { buildSetPrimaryAddress(t, 0x105); },
     {0x68, 0x06, 0x06, 0x68, 0x53, 0xFD, 0x51, 0x01, 0x7A, 0x05, 0x21, 0x16},
     AnswerKind::Ack},
    {"primary address 7 to the device at primary address 5",
     [](LinkTransaction& t) { buildSetPrimaryAddress(t, std::uint8_t{5}, 7); },
     {0x68, 0x06, 0x06, 0x68, 0x53, 0x05, 0x51, 0x01, 0x7A, 0x07, 0x2B, 0x16},
     AnswerKind::Ack},
    {"baud rate 2400",
     [](LinkTransaction& t) { buildSetBaudRate(t, 253, 2400); },
     {0x68, 0x03, 0x03, 0x68, 0x73, 0xFD, 0xBB, 0x2B, 0x16},
     AnswerKind::Ack},
    {"baud rate 9600",
     [](LinkTransaction& t) { buildSetBaudRate(t, 253, 9600); },
     {0x68, 0x03, 0x03, 0x68, 0x73, 0xFD, 0xBD, 0x2D, 0x16},
     AnswerKind::Ack},
    {"unsupported baud rate",
     [](LinkTransaction& t) { buildSetBaudRate(t, 253, 14400); },
     {0x68, 0x03, 0x03, 0x68, 0x73, 0xFD, 0xBD, 0x2D, 0x16},
     AnswerKind::Ack},
    {"temperature offset -1.5",
     [](LinkTransaction& t) { buildSetTemperatureOffset(t, 253, -15); },
     {0x68, 0x08, 0x08, 0x68, 0x63, 0xFD, 0x51, 0x41, 0xE7, 0xFA, 0x00, 0xF1, 0xC4, 0x16},
     AnswerKind::Ack},
    {"sensor type 3",
     [](LinkTransaction& t) { buildSetSensorType(t, 253, 3); },
     {0x68, 0x0B, 0x0B, 0x68, 0x63, 0xFD, 0x51, 0x41, 0xFC, 0x03, 0x70, 0x79, 0x54, 0x00, 0x03, 0x31, 0x16},
     AnswerKind::Ack},
};

}  // namespace

TEST(Builders, EveryFrameByteForByte) {
    for (const BuilderCase& c : builderCases) {
        SCOPED_TRACE(c.name);
        LinkTransaction t;
        // Preset to Data so that a builder which forgets to set the expected answer fails in the
        // Ack and None cases.
        t.expect = AnswerKind::Data;
        t.rx[0] = 0xE5;  // a builder never touches the answer
        t.rxLength = 1;
        c.build(t);
        // An assertion, because the next line copies txLength bytes out of tx and must not run
        // with a wrong length. A failure here also ends the loop, leaving the later cases
        // unchecked.
        ASSERT_EQ(t.txLength, static_cast<int>(c.frame.size()));
        EXPECT_EQ(Bytes(t.tx, t.tx + t.txLength), c.frame);
        EXPECT_EQ(t.expect, c.expect);
        EXPECT_EQ(t.rxLength, 1);
        EXPECT_EQ(t.rx[0], 0xE5);
    }
}

// A transaction is reused from request to request, so a builder must also clear what a longer
// frame left behind. The sensor frame has 17 bytes, SND_NKE only 5.
TEST(Builders, ShorterFrameOverwritesLongerOne) {
    LinkTransaction t;
    buildSetSensorType(t, 253, 3);
    buildSndNke(t, 254);
    EXPECT_EQ(t.txLength, 5);
    // The first byte after the short frame; the sensor frame had put its address 0xFD there.
    EXPECT_EQ(t.tx[5], 0x00);
}

// The identification goes out as BCD, low byte first, then the manufacturer, low byte first,
// version and medium. The manufacturer packs three letters at 5 bits each with A as 1: ABC is 1 *
// 1024 + 2 * 32 + 3 = 0x0443, sent as 43 04.
TEST(SecondaryAddress, TextToWireBytes) {
    struct Case {
        const char* text;
        Bytes wire;
        bool whole;  // a whole address, as a typed one must be
    } cases[] = {
        {"12345678-ABC-1-7", {0x78, 0x56, 0x34, 0x12, 0x43, 0x04, 0x01, 0x07}, true},
        {"00000001-ZZZ-255-255", {0x01, 0x00, 0x00, 0x00, 0x5A, 0x6B, 0xFF, 0xFF}, true},
        {"90000000-ELS-0-2", {0x00, 0x00, 0x00, 0x90, 0x93, 0x15, 0x00, 0x02}, true},
        // A short text never reads past its end: missing parts count as 0.
        {"1234", {0x00, 0x00, 0x34, 0x12, 0x00, 0x00, 0x00, 0x00}, false},
        {"12345678-ABC-9", {0x78, 0x56, 0x34, 0x12, 0x43, 0x04, 0x09, 0x00}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SecondaryAddress address;
        // Not an assertion: the bytes are compared even where the text is not whole, since the
        // parts that are present must still be converted.
        EXPECT_EQ(parseSecondaryAddress(c.text, address), c.whole);
        // Left without initial values, so the conversion has to write all eight bytes for the
        // comparison to hold.
        std::uint8_t wire[8];
        secondaryAddressToWire(address, wire);
        EXPECT_EQ(Bytes(wire, wire + 8), c.wire);
    }
}

TEST(BaudRateSwitch, CiForEveryRate) {
    // Each doubling from 300 adds one to 0xB8: 9600 is 300 doubled five times, so 0xBD. A rate
    // outside that row, here 0 and 115200, gets the code of 9600.
    const std::pair<std::int32_t, std::uint8_t> table[] = {
        {300, 0xB8},  {600, 0xB9},   {1200, 0xBA},  {2400, 0xBB}, {4800, 0xBC},
        {9600, 0xBD}, {19200, 0xBE}, {38400, 0xBF}, {0, 0xBD},    {115200, 0xBD},
    };
    for (auto [rate, ci] : table) EXPECT_EQ(baudRateSwitchCi(rate), ci) << rate;
}

// Carries are dropped: 0xFF + 0xFF + 0x03 is 0x201, which leaves 0x01. A length of 0 gives 0 even
// though the array holds bytes.
TEST(FrameChecksum, SumModulo256) {
    const std::uint8_t bytes[] = {0xFF, 0xFF, 0x03};
    EXPECT_EQ(frameChecksum(bytes, 3), 0x01);
    EXPECT_EQ(frameChecksum(bytes, 0), 0x00);
}
