#pragma once
// The hex form of frame bytes as the debug protocol and the raw-data window
// show them: "%02X " for every byte, upper case, one blank after each.

#include <cstdint>
#include <string>

inline void appendHexBytes(std::string& line, const std::uint8_t* bytes, int count) {
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    if (count < 0 || !bytes) count = 0;
    line.reserve(line.size() + static_cast<std::size_t>(count) * 3);
    for (int i = 0; i < count; ++i) {
        line += hexDigits[bytes[i] >> 4];
        line += hexDigits[bytes[i] & 0x0F];
        line += ' ';
    }
}

inline std::string hexBytes(const std::uint8_t* bytes, int count) {
    std::string line;
    appendHexBytes(line, bytes, count);
    return line;
}
