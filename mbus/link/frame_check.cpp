#include "mbus/link/frame_check.h"

#include "mbus/decode/data_header.h"
#include "mbus/link/command_context.h"
#include "mbus/link/frames.h"

void notePortFailure(LinkTransaction& t, bool succeeded) {
    if (succeeded || portGone(t) || !t.port.device) return;
    const PortFailureInfo failure = t.port.device->lastFailure();
    if (failure.kind == PortFailure::Gone) t.portLost = failure;
}

namespace {

// RSP_UD is C 08; the device may set ACD (bit 5, class 1 data waiting) and
// DFC (bit 4, it cannot take more data): 08, 18, 28 and 38 are all data
// answers. -1 (no byte) is none.
bool isRspUd(int c) { return c >= 0 && (c & 0xCF) == 0x08; }

// L of the shortest variable-data answer: C, A, CI and the 12 bytes of the
// fixed data header (id, manufacturer, version, medium, access number,
// status, signature).
constexpr int fixedHeaderL = 3 + 12;

}  // namespace

Ud2Checks judgeUd2(const std::uint8_t* rx, int length, Ud2Headers headers) {
    Ud2Checks checks;
    if (length < 0) length = 0;
    if (length > LinkTransaction::capacity) length = LinkTransaction::capacity;

    if (length == 0) {
        checks.add(Ud2Check::NoTelegram);
        return checks;
    }

    // A byte beyond the received ones never matches.
    auto at = [&](int i) -> int { return i < length ? rx[i] : -1; };

    // 68 L L 68, C = RSP_UD, CI = 72 and room for the fixed data header (the
    // readout also takes the other data CIs with room for their headers); the
    // A field is not looked at.
    const int minimumL = headers == Ud2Headers::Fixed ? (at(6) == 0x72 ? fixedHeaderL : -1) : minimumDataL(at(6));
    if (at(0) != 0x68 || at(1) != at(2) || at(3) != 0x68 || !isRspUd(at(4)) || minimumL < 0 || at(1) < minimumL)
        checks.add(Ud2Check::Header);

    bool checksumGood = false;
    if (length >= 2) {
        const int from = 4;
        const int to = length - 3;
        const std::uint8_t sum = to >= from ? frameChecksum(rx + from, to - from + 1) : 0;
        checksumGood = sum == rx[length - 2];
    }
    if (!checksumGood) checks.add(Ud2Check::Checksum);

    if (rx[length - 1] != 0x16) checks.add(Ud2Check::EndByte);

    // L is one byte, so a long frame holds up to 255 bytes of C, A, CI and
    // data: 261 bytes in all.
    const int l = at(1);
    if (l < 0 || length != l + 6) checks.add(Ud2Check::Length);
    return checks;
}

namespace {

struct Ud2CheckLine {
    Ud2Check check;
    const char* line;
};

// In the order the lines are written. "dont received" is part of the fixed
// protocol line and kept on purpose.
constexpr Ud2CheckLine ud2CheckLines[] = {
    {Ud2Check::NoTelegram, "CHECK_UD2: MBus-Telegram dont received"},
    {Ud2Check::Header, "CHECK_UD2: Error in header\n"},
    {Ud2Check::Checksum, "CHECK_UD2: Error in check sum\n"},
    {Ud2Check::EndByte, "CHECK_UD2: Error in end-byte (0x16)\n"},
    {Ud2Check::Length, "CHECK_UD2: Error in telegram length\n"},
};

}  // namespace

void logUd2Checks(const CommandContext& context, Ud2Checks checks) {
    for (const Ud2CheckLine& row : ud2CheckLines)
        if (checks.has(row.check)) context.log("%s", row.line);
    if (!checks.passed() && !checks.has(Ud2Check::NoTelegram))
        context.log("CHECK_UD2: MBus-Telegram received with errors");
}

Ud2Checks checkUd2(const CommandContext& context, const LinkTransaction& t, Ud2Headers headers) {
    const Ud2Checks checks = judgeUd2(t.rx, t.rxLength, headers);
    logUd2Checks(context, checks);
    return checks;
}

AckAnswer judgeAck(const std::uint8_t* rx, int length) {
    if (length <= 0) return AckAnswer::Silence;
    if (length == 1) return rx[0] == 0xE5 ? AckAnswer::Single : AckAnswer::StrayByte;
    if (length == 2 && (rx[0] == 0xE5) != (rx[1] == 0xE5)) return AckAnswer::Single;
    return AckAnswer::Several;
}
