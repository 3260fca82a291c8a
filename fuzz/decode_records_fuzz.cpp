// Any byte pattern as a received frame: split it into records and decode
// every record. Besides the sanitizers, the target checks that every span
// lies inside the frame and every text is terminated within its field.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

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

    const int walked = length < 255 ? length : 255;
    require(list.count >= 0 && list.count <= 117);
    for (int i = 0; i < list.count; ++i) {
        const RecordSpan& span = list.spans[i];
        require(span.difPos >= 19 && span.difCount >= 1 && span.difCount <= 11);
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
    }
    return 0;
}
