#include "mbus/link/transaction.h"

#include <cstring>

#include "mbus/core/debug_protocol.h"
#include "mbus/core/engine_sleep.h"
#include "mbus/core/raw_data_sink.h"
#include "mbus/link/frames.h"

namespace {

constexpr int maxReads = 10;
constexpr int ackAnswerLength = 1;
constexpr int dataAnswerLength = 261;  // the longest long frame

// Writes the bytes as "%02X " each, all on one line without a line end.
void debugHexDump(const std::uint8_t* bytes, int count) {
    char line[LinkTransaction::capacity * 3 + 1];
    int used = 0;
    for (int i = 0; i < count && i < LinkTransaction::capacity; ++i) {
        static constexpr char hex[] = "0123456789ABCDEF";
        line[used++] = hex[bytes[i] >> 4];
        line[used++] = hex[bytes[i] & 0x0F];
        line[used++] = ' ';
    }
    line[used] = '\0';
    debugProtocol("%s", line);
}

void appendToRx(LinkTransaction& t, const std::uint8_t* bytes, int count) {
    // rx holds one answer of at most 512 bytes; the rest of a device that
    // keeps sending is read and dropped.
    const int room = LinkTransaction::capacity - t.rxLength;
    const int taken = count < room ? count : room;
    if (taken <= 0) return;
    std::memcpy(t.rx + t.rxLength, bytes, static_cast<std::size_t>(taken));
    t.rxLength += taken;
}

// Collects an acknowledge: every byte counts; the first empty read after a
// byte ends the answer.
void receiveAck(LinkTransaction& t, int pauseMs) {
    std::uint8_t chunk[SerialPort::readChunk];
    for (int read = 1; read <= maxReads; ++read) {
        debugProtocol("RX: ANSWER ACK");
        int count = 0;
        t.port.read(chunk, count);
        appendToRx(t, chunk, count);
        if (count == 0 && t.rxLength > 0) return;
        if (read < maxReads) engineSleep(pauseMs);
    }
}

// The position of the first frame start 68 L L 68 in bytes[0..count), or -1.
int findFrameStart(const std::uint8_t* bytes, int count) {
    for (int i = 0; i + 3 < count; ++i)
        if (bytes[i] == 0x68 && bytes[i + 1] == bytes[i + 2] && bytes[i + 3] == 0x68) return i;
    return -1;
}

// Collects a long frame. Noise before the start 68 L L 68 is dropped; the
// four start bytes may arrive split over several reads (a late answer at a
// slow rate), so up to three bytes of the previous reads are kept and looked
// at again with the next chunk. Once storing has started every byte is kept,
// also bytes after the frame's end. A 16 as the last stored byte followed by
// an empty read ends the answer.
void receiveData(LinkTransaction& t, int pauseMs) {
    constexpr int keep = 3;
    std::uint8_t window[keep + SerialPort::readChunk];
    int pending = 0;  // bytes of earlier reads at the front of window
    bool storing = false;

    for (int read = 1; read <= maxReads; ++read) {
        debugProtocol("RX: ANSWER DATA");
        int count = 0;
        t.port.read(window + pending, count);

        if (storing) {
            appendToRx(t, window, count);
            if (count == 0 && t.rxLength > 0 && t.rx[t.rxLength - 1] == 0x16) return;
        } else if (count > 0) {
            const int scanned = pending + count;
            const int start = findFrameStart(window, scanned);
            if (start >= 0) {
                storing = true;
                appendToRx(t, window + start, scanned - start);
                pending = 0;
            } else {
                pending = scanned < keep ? scanned : keep;
                std::memmove(window, window + scanned - pending, static_cast<std::size_t>(pending));
            }
        }
        if (read < maxReads) engineSleep(pauseMs);
    }
}

}  // namespace

int responseTimeout(std::int32_t baudRate, int answerLength) {
    int timeout;
    switch (baudRate) {
        case 2400:
        case 4800:
            timeout = answerLength * 46 / 10 + 187;
            break;
        case 9600:
        case 19200:
        case 38400:
            timeout = answerLength * 12 / 10 + 85;
            break;
        default:
            timeout = answerLength * 366 / 10 + 1150;
            break;
    }
    debugProtocol("timeout = %d ms\n", timeout);
    return timeout;
}

int settleDelayMs(std::int32_t baudRate) {
    return (baudRate == 9600 || baudRate == 19200 || baudRate == 38400) ? 500 : 1000;
}

void settleDelay(std::int32_t baudRate) { engineSleep(settleDelayMs(baudRate)); }

void transact(LinkTransaction& t) {
    std::memset(t.rx, 0, sizeof t.rx);
    t.rxLength = 0;

    int txLength = t.txLength;
    if (txLength < 0) txLength = 0;
    if (txLength > LinkTransaction::capacity) txLength = LinkTransaction::capacity;

    t.port.write(t.tx, txLength);
    debugProtocol("TX: %d Bytes written\n", t.txLength);
    debugHexDump(t.tx, txLength);
    emitRawDataLine("TX:  ", t.tx, txLength);

    if (t.expect == AnswerKind::None) {
        settleDelay(t.baudRate);
        return;
    }

    const bool data = t.expect == AnswerKind::Data;
    const int timeout = responseTimeout(t.baudRate, data ? dataAnswerLength : ackAnswerLength);
    settleDelay(t.baudRate);
    if (data)
        receiveData(t, timeout / 10);
    else
        receiveAck(t, timeout / 10);

    debugProtocol("RX: %d Bytes readed from MBus", t.rxLength);
    if (t.rxLength > 0) debugHexDump(t.rx, t.rxLength);
    emitRawDataLine("RX:  ", t.rx, t.rxLength);
}

int classifyAnswer(const LinkTransaction& t) {
    if (t.rxLength == 1 && t.rx[0] == 0xE5) return 1;
    if (t.rxLength == 0) return 0;
    return -1;
}

bool checkUd2(const LinkTransaction& t) {
    int length = t.rxLength;
    if (length < 0) length = 0;
    if (length > LinkTransaction::capacity) length = LinkTransaction::capacity;

    if (length == 0) {
        debugProtocol("CHECK_UD2: MBus-Telegram dont received");
        return false;
    }

    // A byte beyond the received ones never matches.
    auto at = [&](int i) -> int { return i < length ? t.rx[i] : -1; };
    bool valid = true;

    // 68 L L 68, C = 08 (RSP_UD, ACD and DFC clear), CI = 72; the A field is
    // not looked at.
    if (at(0) != 0x68 || at(1) != at(2) || at(3) != 0x68 || at(4) != 0x08 || at(6) != 0x72) {
        valid = false;
        debugProtocol("CHECK_UD2: Error in header\n");
    }

    bool checksumGood = false;
    if (length >= 2) {
        const int from = 4;
        const int to = length - 3;
        const std::uint8_t sum = to >= from ? frameChecksum(t.rx + from, to - from + 1) : 0;
        checksumGood = sum == t.rx[length - 2];
    }
    if (!checksumGood) {
        valid = false;
        debugProtocol("CHECK_UD2: Error in check sum\n");
    }

    if (t.rx[length - 1] != 0x16) {
        valid = false;
        debugProtocol("CHECK_UD2: Error in end-byte (0x16)\n");
    }

    // Frames of more than 255 bytes are not accepted.
    const int l = at(1);
    if (l < 0 || l > 249 || length != l + 6) {
        valid = false;
        debugProtocol("CHECK_UD2: Error in telegram length\n");
    }

    if (!valid) debugProtocol("CHECK_UD2: MBus-Telegram received with errors");
    return valid;
}
