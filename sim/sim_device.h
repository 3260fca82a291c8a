#pragma once
// One simulated M-Bus slave: its secondary address, its link settings, what it
// answers (fixed telegrams of a third-party meter, or the live records of one
// of the maker's converter modules), its fault knobs and the link state the
// bus keeps for it. Plain record; the bus owns the devices it holds.

#include <cstdint>
#include <string>
#include <vector>

#include "mbus/core/aes_cipher.h"

// What produces a device's data telegrams.
enum class SimModel : std::int32_t {
    Meter = 0,                 // the fixed telegram list
    TemperatureConverter = 1,  // T/M-Converter: records made from its live state
    PulseConverter = 2,        // S0/M-Converter: records made from its live state
};

// One RSP_UD telegram of a meter: the data records after the fixed header.
// The bus closes the block itself: all but the last telegram get DIF 1F.
// With manufacturer data the block ends with DIF 0F (last telegram) or 1F
// (more follow) and those bytes.
struct SimTelegram {
    std::vector<std::uint8_t> records;
    std::vector<std::uint8_t> manufacturerData;
};

// Faults a device can be given. The knobs act on its data answers (RSP_UD)
// unless said otherwise, so a faulty device can still be selected.
struct SimFaults {
    std::vector<std::uint8_t> noise;     // bytes sent right before every data answer
    std::vector<std::uint8_t> trailing;  // bytes sent right after every data answer
    int chunkSize = 0;                   // > 0: the data answer goes in chunks of this many bytes
    int chunkGapMs = 0;                  // line silence between two chunks
    int extraDelayMs = 0;                // added to the response delay of every answer (E5 too)
    int lostByte = -1;                   // position in the data answer of a byte that never arrives
    bool badChecksum = false;            // the data answer's checksum is off by one
    std::uint8_t dataCField = 0x08;      // C field of the data answer (0x18: access demand set)
    bool silent = false;                 // hears everything, answers nothing (E5 included)
    bool endlessRecords = false;         // every telegram announces more records (DIF 1F)
    int missEvery = 0;                   // > 0: ignores every n-th request addressed to it (no reaction at all)
    // > 0: every n-th data answer goes out with its checksum off by one (the
    // telegram it keeps for a repeat stays whole): a device whose answers are
    // damaged now and then.
    int damageEvery = 0;
    bool answersAnySelection = false;  // takes every selection as its own: E5, then data at 253
    // Takes every primary address 0..250 as its own (a gateway that answers
    // each address with the one device behind it).
    bool answersEveryAddress = false;
    // Takes selections and link resets (E5) but never answers a data
    // request: no RSP_UD, no change of its FCB state.
    bool noData = false;
};

// Live state of a T/M-Converter. The temperature follows from the resistance
// at the input, the resistance offset, the sensor curve and the temperature
// offset; the two settings the tool can send change sensorType and
// temperatureOffsetTenths.
struct TemperatureConverterState {
    double resistanceOhm = 108.31;             // measured at the sensor input
    std::int32_t resistanceOffsetTenths = 0;   // 0.1 Ohm, subtracted before the curve
    std::int32_t sensorType = 1;               // 0..11, the converter's sensor-type table
    std::int32_t temperatureOffsetTenths = 0;  // 0.1 °C, added after the curve
};

// Live state of an S0/M-Converter: the count grows with bus time.
struct PulseConverterState {
    std::uint32_t countAtStart = 0;  // count at bus time 0
    std::uint32_t pulsesPerHour = 3600;
    std::uint32_t frozenCount = 0;  // count stored at the last due date
    // Wall-clock date and time at bus time 0 (the time stamp record).
    std::int32_t year = 2026, month = 12, day = 1, hour = 8, minute = 0;
};

// Link-layer state the bus keeps per device; readable by tests.
struct SimLinkState {
    bool selected = false;      // selected by secondary address (answers at 253)
    bool fcbKnown = false;      // false after a link reset: the next REQ_UD2 starts over
    bool lastFcb = false;       // FCB of the last REQ_UD2 with FCV set
    int telegramIndex = 0;      // telegram sent last (repeated on an unchanged FCB)
    int dataAnswers = 0;        // RSP_UD answers sent so far
    int addressedRequests = 0;  // requests addressed to it (counts the missed ones too)
};

// What the line itself does, whatever the devices do: the converter or
// gateway between the master and the slaves, and the wire. Off by default.
enum class SimStuckLine : std::int32_t {
    None = 0,
    Ack,    // every master frame is acknowledged with E5, whatever it is
    Noise,  // every master frame is answered with noise bytes
};

struct SimLineFaults {
    // The converter echoes the master's bytes back as they are sent: every
    // frame when echoEvery is 1, every n-th frame when it is n, never at 0.
    int echoEvery = 0;
    // Noise bytes a second on the idle line (pseudo-random, the same run
    // after run); none while a frame or an answer is on its way.
    double idleNoisePerSecond = 0;
    // The idle noise also falls while a frame or an answer is on its way, so
    // it can spoil answers (a noisy slave bus); off: only on the idle line.
    bool noiseInAnswers = false;
    // One stray byte (00) on the line during every n-th master frame, ahead
    // of the answers to it; 0: none.
    int strayEvery = 0;
    // Bytes on the line between the answers: they arrive while the master
    // sends each frame (after the answers to the frame before, ahead of the
    // answers to this one).
    std::vector<std::uint8_t> noiseBetween;
    SimStuckLine stuck = SimStuckLine::None;
    // A gateway that passes the line's bytes on in packets: every packetMs
    // ms of line time it hands over what has come in since (a byte comes out
    // at the next whole multiple of packetMs after its stop bit); 0: each
    // byte as it comes.
    int packetMs = 0;
};

// An encrypted meter (EN 13757-7, OMS security modes 5 and 7): its records
// go out AES-128-CBC encrypted under its key, after 2F 2F and padded with
// 2F to whole blocks; the last plainTail bytes of a telegram's records and
// the closing DIF 1F/0F stay plain. Mode 5: IV from the address and the
// access number. Mode 7: an AFL (CI 90) in front with the message counter
// (counter + access number) and, with mac, an 8-byte AES-CMAC; the
// ephemeral keys by KDF-A. The cipher is the platform's, handed in by
// SimulatedBus::setCipher; without one the data goes out as zeros.
struct SimEncryption {
    int mode = 0;  // 0 none, 5 or 7
    Aes128Key key;
    bool shortHeader = false;   // CI 7A instead of CI 72: the master's selection names the device
    std::uint32_t counter = 0;  // mode 7: the message counter at access number 0
    bool mac = true;            // mode 7: the AFL carries a MAC
    int plainTail = 0;          // bytes at the end of the records that are not encrypted
    const AesCipher* cipher = nullptr;
};

struct SimDevice {
    std::string name;  // label for logs ("heat meter")
    // Secondary address. id holds the 8 BCD digits as nibbles, most
    // significant first: 0x12345678 is the identification number 12345678. A
    // nibble above 9 is allowed (a faulty device).
    std::uint32_t id = 0;
    std::uint16_t manufacturer = 0;  // EN 13757-3 code, see manufacturerCodeOf
    std::uint8_t version = 0;
    std::uint8_t medium = 0;
    std::uint8_t primaryAddress = 0;  // 0..250
    std::int32_t baudRate = 2400;     // the only rate it hears and talks at
    // Bit times between the end of a request and the first answer byte;
    // 0 = the bus chooses one in 11..330 when the device is added.
    std::int32_t responseDelayBits = 0;
    // > 0: the response delay in milliseconds instead, whatever the rate (two
    // devices 2 and 6 ms: their answers start 4 ms apart).
    std::int32_t responseDelayMs = 0;
    // Answers as late as the link layer allows: a master may take silence
    // after the end of its request + 330 bit times + 50 ms; the first answer
    // byte is complete just inside that (at least 1 ms before). Wins over
    // both delays above.
    bool answersAtLatest = false;
    std::uint8_t status = 0;        // status byte of the fixed header
    std::uint8_t accessNumber = 0;  // counts up with every new telegram
    SimModel model = SimModel::Meter;
    std::vector<SimTelegram> telegrams;  // Meter: at least one
    TemperatureConverterState temperature;
    PulseConverterState pulse;
    SimFaults faults;
    SimEncryption encryption;
    SimLinkState link;
};

// The 16-bit manufacturer code of three letters "A".."Z":
// (c0 - 64) * 1024 + (c1 - 64) * 32 + (c2 - 64).
constexpr std::uint16_t manufacturerCodeOf(const char* letters) {
    return static_cast<std::uint16_t>(((letters[0] - 64) << 10) | ((letters[1] - 64) << 5) | (letters[2] - 64));
}
