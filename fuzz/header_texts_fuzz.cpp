// Any byte pattern as a frame header: the four header texts stay within
// their fields and the secondary address keeps its 8-3-n-n form (or is "-"
// for an answer without the fixed header).

#include <cstdint>
#include <cstring>
#include <vector>

#include "mbus/decode/data_header.h"
#include "mbus/decode/header_texts.h"

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 512) return 0;
    std::vector<std::uint8_t> frame(data, data + size);
    HeaderTexts texts;
    std::memset(&texts, 0x5A, sizeof texts);
    formatHeaderTexts(frame.data(), static_cast<int>(size), texts);
    require(std::memchr(texts.secondaryAddress, '\0', sizeof texts.secondaryAddress) != nullptr);
    require(std::memchr(texts.primaryAddress, '\0', sizeof texts.primaryAddress) != nullptr);
    require(std::memchr(texts.accessNumber, '\0', sizeof texts.accessNumber) != nullptr);
    require(std::memchr(texts.status, '\0', sizeof texts.status) != nullptr);
    const std::size_t secondaryLength = std::strlen(texts.secondaryAddress);
    if (readDataHeader(frame.data(), static_cast<int>(size)).kind == DataHeaderKind::Fixed) {
        require(secondaryLength >= 16 && secondaryLength <= 20);
        require(texts.secondaryAddress[8] == '-' && texts.secondaryAddress[12] == '-');
    } else {
        // An answer without the fixed header carries no identification.
        require(std::strcmp(texts.secondaryAddress, "-") == 0);
    }
    require(std::strlen(texts.primaryAddress) <= 3 && std::strlen(texts.accessNumber) <= 3);
    require(std::strlen(texts.status) <= 68);
    return 0;
}
