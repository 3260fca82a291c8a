// Any received bytes through the long-frame check. The verdict must be the
// one the five checks give: start bytes, equal L fields, C 08/18/28/38 (RSP_UD
// with or without ACD and DFC), CI 72, L of at least 15 (the fixed data
// header), checksum, stop byte and length L + 6 (L up to 255).

#include <cstdint>
#include <cstring>

#include "mbus/link/bus_engine.h"
#include "mbus/link/exchange.h"

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

bool expectedVerdict(const std::uint8_t* rx, int length) {
    if (length < 6) return false;  // a frame shorter than its header fails the length check anyway
    const bool rspUd = rx[4] == 0x08 || rx[4] == 0x18 || rx[4] == 0x28 || rx[4] == 0x38;
    bool header = rx[0] == 0x68 && rx[1] == rx[2] && rx[3] == 0x68 && rspUd && rx[6] == 0x72 && rx[1] >= 15;
    std::uint8_t sum = 0;
    for (int i = 4; i <= length - 3; ++i) sum = static_cast<std::uint8_t>(sum + rx[i]);
    bool checksum = sum == rx[length - 2];
    bool stop = rx[length - 1] == 0x16;
    bool size = length == rx[1] + 6;
    return header && checksum && stop && size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static LinkTransaction transaction;
    if (size > static_cast<std::size_t>(LinkTransaction::capacity)) return 0;
    std::memset(transaction.rx, 0xA5, sizeof transaction.rx);
    if (size > 0) std::memcpy(transaction.rx, data, size);
    transaction.rxLength = static_cast<std::int32_t>(size);
    static BusEngine quiet({[](const char*) {}, {}, {}});
    bool valid = checkUd2(quiet, transaction).passed();
    if (size >= 7) require(valid == expectedVerdict(transaction.rx, static_cast<int>(size)));
    if (size < 7) require(!valid);
    return 0;
}
