// Any byte pattern as a received frame: split it into records and decode
// every record into its texts, its data and its customer value. Besides the sanitizers, the
// target checks that every span lies inside the frame, every text is
// terminated within its field and every number writes as a decimal.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "export/customer_values.h"
#include "mbus/decode/data_header.h"
#include "mbus/decode/fixed_structure.h"
#include "mbus/decode/record_data.h"
#include "mbus/decode/record_parser.h"

namespace {

constexpr std::size_t transactionCapacity = 512;

void require(bool condition) {
    if (!condition) __builtin_trap();
}

template <std::size_t N>
void requireTerminated(const char (&text)[N]) {
    require(std::memchr(text, '\0', N) != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > transactionCapacity) return 0;
    // An exactly sized copy, so any read past the frame is caught.
    std::vector<std::uint8_t> frame(data, data + size);
    const int length = static_cast<int>(size);
    static RecordSpanList list;
    splitRecords(frame.data(), length, list);

    // The parser walks at most the longest long frame (L = 255: 261 bytes).
    const int walked = length < 261 ? length : 261;
    // Records start after the data header of the CI (19 for CI 72, 7 for CI
    // 78, 11 for CI 7A); a record takes at least two bytes, so a block from 7
    // to the checksum of the longest frame holds at most 126.
    const int firstRecord = readDataHeader(frame.data(), walked).recordsStart;
    require(list.count >= 0 && list.count <= 126);
    for (int i = 0; i < list.count; ++i) {
        const RecordSpan& span = list.spans[i];
        if (isFixedStructureSpan(span)) {
            // A counter of the fixed data structure (CI 73/77): no DIF, its
            // unit byte in the header; a counter the frame cuts off is a fault.
            require(span.vifCount == 1 && span.vifPos < walked);
            require(span.dataPos + span.dataLen <= walked || span.fault != RecordFault::None);
            continue;
        }
        require(span.difPos >= firstRecord && span.difCount >= 1 && span.difCount <= 11);
        require(span.vifPos == span.difPos + span.difCount);
        require(span.dataPos == span.vifPos + span.vifCount);
        require(span.dataPos + span.dataLen <= walked);
    }
    for (int i = 0; i < list.count; ++i) {
        RecordRow row;
        std::memset(&row, 0x5A, sizeof row);
        decodeRecord(i, list, frame.data(), length, row);
        requireTerminated(row.description);
        requireTerminated(row.value);
        requireTerminated(row.unit);
        requireTerminated(row.info);

        // The record as values: a number has digits and writes as a
        // terminated decimal; a date names a real month only when in range.
        RecordData data;
        recordData(i, list, frame.data(), length, data);
        if (data.hasNumber) {
            require(data.number.digitCount >= 1 && data.number.digitCount <= sizeof data.number.digits);
            char text[256];
            const int written = formatDecimal(data.number, text, sizeof text);
            require(written > 0 && written < static_cast<int>(sizeof text) && text[written] == '\0');
            require(std::memchr(data.baseUnit, '\0', sizeof data.baseUnit) != nullptr);
        }
        if (data.hasOffset) {
            char text[256];
            const int written = formatDecimal(data.offset, text, sizeof text);
            require(written > 0 && written < static_cast<int>(sizeof text));
        }
        // A record that is not whole has neither number nor time.
        if (data.fault != RecordFault::None) require(!data.hasNumber && !data.hasTime);
        if (data.hasTime && data.time.inRange && data.time.hasDate)
            require(data.time.month >= 1 && data.time.month <= 12 && data.time.year <= 2299);

        // The record as a customer reads it always has a name, and a value
        // with a number has one in digits.
        const CustomerValue value = customerValue(row, data);
        require(!value.name.empty() || row.description[0] == '\0');
        if (data.hasNumber && !value.unit.empty() && data.quantityTable != QuantityTable::PlainText)
            require(value.number.find_first_of("0123456789") != std::string::npos);
    }
    return 0;
}
