/*
 * Gathers the function and the storage, tariff and subunit numbers spread over a record's DIF and
 * DIFE bytes, and holds the names outputs give them.
 */
#include "mbus/decode/record_numbers.h"

#include "mbus/decode/record_bytes.h"

namespace {

// Indexed by RecordFunction, so the rows must keep the order of the enum.
constexpr RecordFunctionNames functionNames[4] = {
    {"actual", "value actual", ""},
    {"maximum", "value max", "_max"},
    {"minimum", "value min", "_min"},
    {"error", "value error", "_err"},
};

constexpr int maxDifes = 10;

}  // namespace

const RecordFunctionNames& recordFunctionNames(RecordFunction function) {
    return functionNames[static_cast<int>(function) & 3];
}

std::array<RecordNumber, 3> recordNumberFields(unsigned long long storage, unsigned long long tariff,
                                               unsigned long long subunit) {
    return {{{"storage", 's', storage}, {"tariff", 't', tariff}, {"subunit", 'u', subunit}}};
}

RecordNumbers recordNumbers(const std::uint8_t* frame, int frameLength, const RecordSpan& span) {
    RecordNumbers numbers{};
    int dif = difByte(frame, frameLength, span);
    // An unreadable DIF gives all zeros, which reads as function "actual".
    if (dif < 0) return numbers;
    numbers.function = (dif >> 4) & 3;
    numbers.storage = (dif >> 6) & 1;
    int difes = span.difCount - 1;
    if (difes > maxDifes) difes = maxDifes;
    for (int k = 1; k <= difes; ++k) {
        int dife = frameByte(frame, frameLength, span.difPos + k);
        if (dife < 0) break;
        // The DIF gave storage bit 0, so DIFE k adds four bits from bit 4k - 3: DIF C4 with DIFE
        // 01 gives 1 | 1 << 1 = 3.
        numbers.storage |= static_cast<unsigned long long>(dife & 0x0F) << (4 * k - 3);
        numbers.tariff |= static_cast<unsigned long long>((dife >> 4) & 3) << (2 * k - 2);
        numbers.device |= static_cast<unsigned long long>((dife >> 6) & 1) << (k - 1);
    }
    return numbers;
}
