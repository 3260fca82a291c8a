#pragma once
// Master frames written out by hand for the simulator's own tests, so they
// check the slaves against the standard rather than against the tool's
// builders.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "sim/simulated_bus.h"

using Bytes = std::vector<std::uint8_t>;

inline std::uint8_t checksum(const Bytes& bytes, std::size_t from, std::size_t to) {
    std::uint8_t sum = 0;
    for (std::size_t i = from; i < to; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
    return sum;
}

inline Bytes shortFrame(std::uint8_t c, std::uint8_t a) { return {0x10, c, a, static_cast<std::uint8_t>(c + a), 0x16}; }

inline Bytes longFrame(std::uint8_t c, std::uint8_t a, std::uint8_t ci, const Bytes& data) {
    std::uint8_t l = static_cast<std::uint8_t>(3 + data.size());
    Bytes f;
    f.reserve(data.size() + 9);
    for (std::uint8_t b : {std::uint8_t{0x68}, l, l, std::uint8_t{0x68}, c, a, ci}) f.push_back(b);
    for (std::uint8_t b : data) f.push_back(b);
    f.push_back(checksum(f, 4, f.size()));
    f.push_back(0x16);
    return f;
}

// Selection with the 8 bytes as they go on the wire.
inline Bytes selection(const Bytes& wire) { return longFrame(0x53, 0xFD, 0x52, wire); }

inline Bytes sndNke(std::uint8_t a) { return shortFrame(0x40, a); }
inline Bytes reqUd2(std::uint8_t a, bool fcb) { return shortFrame(fcb ? 0x7B : 0x5B, a); }

// Writes a frame, lets `waitMs` of bus time pass and takes what arrived.
inline Bytes roundTrip(SimulatedBus& bus, const Bytes& frame, int waitMs = 600) {
    bus.write(frame.data(), static_cast<int>(frame.size()));
    bus.sleep(waitMs);
    Bytes got(1024);
    int count = 0;
    bus.read(got.data(), static_cast<int>(got.size()), count);
    got.resize(static_cast<std::size_t>(count));
    return got;
}

inline Bytes readNow(SimulatedBus& bus) {
    Bytes got(1024);
    int count = 0;
    bus.read(got.data(), static_cast<int>(got.size()), count);
    got.resize(static_cast<std::size_t>(count));
    return got;
}

// Is this exactly one intact RSP_UD long frame?
inline bool isValidDataFrame(const Bytes& f) {
    if (f.size() < 21 || f[0] != 0x68 || f[1] != f[2] || f[3] != 0x68) return false;
    if (f.size() != static_cast<std::size_t>(f[1]) + 6 || f.back() != 0x16) return false;
    return f[4] == 0x08 && f[6] == 0x72 && checksum(f, 4, f.size() - 2) == f[f.size() - 2];
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
