#pragma once
// The link layer of one simulated slave (EN 13757-2, with the selection and
// data-send semantics of EN 13757-3): what it does with a frame the master
// sent and what it answers.

#include <cstdint>
#include <vector>

#include "sim/sim_device.h"

// What a device sends back to one frame.
struct SlaveReply {
    bool answers = false;
    bool isData = false;              // an RSP_UD long frame (the data-answer faults apply)
    std::vector<std::uint8_t> bytes;  // E5 or the long frame
    std::int32_t newBaudRate = 0;     // > 0: talk at this rate after the reply
};

// Does the selection (8 bytes in wire order: id LSB first, manufacturer low
// byte first, version, medium) select this device? Wildcards: a nibble F in
// the id bytes, a byte FF in the others.
bool selectionMatches(const SimDevice& device, const std::uint8_t wire[8]);

// The baud rate of a baud-rate switch CI B8..BF, 0 for any other CI.
std::int32_t baudRateOfSwitchCi(std::uint8_t ci);

// Reacts to one frame that arrived intact (start, length, checksum and stop
// byte checked): a short frame 10 C A CS 16 or a long frame 68 L L 68 C A CI
// ... CS 16. lastTelegram keeps the device's last RSP_UD for a repeat.
SlaveReply reactToFrame(SimDevice& device, std::vector<std::uint8_t>& lastTelegram, const std::uint8_t* frame,
                        int length, std::int64_t nowNs);
