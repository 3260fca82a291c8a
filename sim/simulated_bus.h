#pragma once
// SimulatedBus: an in-process M-Bus line with simulated slaves, seen by the
// master as a PortDevice.
//
// Time is virtual unless the owner drives the clock (mbus-sim): sleep(ms)
// moves the clock on, a frame the master writes takes its wire time (11 bits a
// byte at the line rate), every device that hears it reacts after its response
// delay, and each answer byte becomes readable once its stop bit has passed.
// The line is modelled bit by bit: slaves pull it to "space" by drawing
// current, so bytes that two devices send at overlapping times arrive as the
// wired-AND of both bit streams, read back by a UART that samples mid-bit.
// Two devices acknowledging one selection therefore garble, as on a real bus.
//
// Use in tests:
//     auto bus = std::make_shared<SimulatedBus>();
//     bus->addDevice(waterMeter(0x71543298, 11, 2400));
//     bus->setLineBaudRate(2400);
//     engine.setSleep([&bus = *bus](int ms) { bus.sleep(ms); });  // BusEngine engine;
//     PortHandle port = PortHandle::attach(bus);
//
// All members are safe to call from several threads (one mutex).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mbus/core/port_device.h"
#include "sim/sim_device.h"

// One frame on the line, as the bus logs it.
struct SimFrame {
    std::int64_t timeNs = 0;    // bus time at which its last byte ended
    std::int32_t baudRate = 0;  // line rate at that time
    bool fromMaster = true;     // false: a device's answer as it was sent
    int deviceIndex = -1;       // sender of an answer
    std::vector<std::uint8_t> bytes;
};

// C field of a logged master frame (short or long frame), -1 for anything else.
int frameCField(const SimFrame& frame);
// A field of a logged master frame, -1 for anything else.
int frameAddress(const SimFrame& frame);
// CI field of a long frame, -1 for anything else.
int frameCi(const SimFrame& frame);
// Selection by secondary address: SND_UD with CI 52.
bool isSelection(const SimFrame& frame);
// REQ_UD2 (C 5B or 7B, or without FCV 4B / 6B).
bool isReqUd2(const SimFrame& frame);
// SND_NKE (C 40).
bool isSndNke(const SimFrame& frame);

class SimulatedBus : public PortDevice {
public:
    SimulatedBus();
    ~SimulatedBus() override;
    SimulatedBus(const SimulatedBus&) = delete;
    SimulatedBus& operator=(const SimulatedBus&) = delete;

    // Adds a device and returns its index. A responseDelayBits of 0 is
    // replaced by a delay in 11..330 bit times chosen from the device's
    // address and index, so devices answer at different moments.
    int addDevice(SimDevice device);
    // The cipher encrypted devices encrypt with, for those there and those
    // added later; it must outlive the bus.
    void setCipher(const AesCipher* cipher);
    int deviceCount() const;
    // Reads back or changes a device (primary address, baud rate, converter
    // state, link state). index must be below deviceCount(); the reference
    // stays valid until the next addDevice.
    SimDevice& device(int index);
    const SimDevice& device(int index) const;

    // The rate the master's port runs at. Devices with another rate neither
    // hear the master nor answer.
    void setLineBaudRate(std::int32_t baudRate);
    std::int32_t lineBaudRate() const;

    // What the line itself does (echo, noise, a stuck converter); see
    // SimLineFaults. Takes effect from the next byte on.
    void setLineFaults(SimLineFaults faults);
    SimLineFaults lineFaults() const;
    // Bytes the line put on the wire of its own (idle noise, noise between
    // answers, a stuck line's answers); echoes are not counted.
    int lineNoiseBytes() const;

    // Virtual time: moves the clock on by ms. Install as the engine's sleep.
    void sleep(int milliseconds);
    std::int64_t nowNs() const;

    // Real-time use (mbus-sim): the owner sets the clock from a monotonic
    // clock before every write and read, and master bytes count as received
    // when write is called (the pty carries them without wire time).
    void setRealTime(bool realTime);
    // In real time, let master bytes take their wire time all the same (11
    // bits a byte at the line rate from when they are written), as behind a
    // TCP gateway that sends them on to its line: the devices then hear the
    // end of a frame when it would have passed on the wire.
    void setMasterWireTime(bool wireTime);
    // The master has gone (a TCP client disconnected): what it wrote and is
    // not on the wire yet is dropped, as a gateway drops the unsent bytes of
    // a closed connection, and so is a frame begun but not ended and every
    // answer not read yet. The next master finds a free, quiet line.
    void dropMaster();
    void setTimeNs(std::int64_t nowNs);
    // Bus time at which the next answer byte becomes readable, -1 when none
    // is under way.
    std::int64_t nextArrivalNs() const;

    // PortDevice. write takes any bytes: frames are found in the byte stream
    // (a frame split over two writes is put together again, garbage skipped).
    bool write(const std::uint8_t* bytes, int count) override;
    bool read(std::uint8_t* buffer, int capacity, int& count) override;
    void close() override;
    bool isClosed() const;
    // Gone while the port has vanished, Other once closed; the bus has no
    // system error numbers (0).
    PortFailureInfo lastFailure() const override;
    // The port vanishes (a USB converter pulled out): every later write and
    // read fails with PortFailure::Gone. May be called from a frame observer.
    void setVanished(bool vanished);

    // Every frame the master sent, in order.
    std::vector<SimFrame> masterFrames() const;
    // Every answer a device sent (before the line garbled it), in order.
    std::vector<SimFrame> deviceAnswers() const;
    int countMasterFrames(const std::function<bool(const SimFrame&)>& which) const;
    int selectionCount() const;
    int reqUd2Count() const;
    void clearLog();

    // Called for every logged frame (master frames and device answers), with
    // the bus lock held: do not call back into the bus.
    void setFrameObserver(std::function<void(const SimFrame&)> observer);

    struct State;

private:
    const AesCipher* cipher_ = nullptr;  // guarded by mutex_
    mutable std::mutex mutex_;
    std::unique_ptr<State> state_;
};

// Ready-made devices. The converters carry the maker's code "QLM"; the
// meters are third-party devices with the codings listed in sim/README.md.
SimDevice temperatureConverter(std::uint32_t id, std::uint8_t primaryAddress,
                               std::int32_t baudRate = 9600);  // version 63
SimDevice pulseConverter(std::uint32_t id, std::uint8_t primaryAddress,
                         std::int32_t baudRate = 9600);  // version 61
SimDevice heatMeter(std::uint32_t id, std::uint8_t primaryAddress,
                    std::int32_t baudRate = 9600);  // two telegrams
SimDevice waterMeter(std::uint32_t id, std::uint8_t primaryAddress,
                     std::int32_t baudRate = 9600);  // one telegram

// The demo bus: a T/M-Converter, an S0/M-Converter, a heat meter and a water
// meter at 9600 Bd (the meters share their first six id digits), and a second
// water meter at 2400 Bd. See sim/README.md.
std::vector<SimDevice> defaultBusDevices();
std::shared_ptr<SimulatedBus> defaultBus();

// Bus description files (format in sim/README.md). On failure false and a
// message naming the line; the bus is left as it was. A file of more than
// busFileLimit bytes is refused unread beyond the limit (a description of
// 250 devices is far smaller), so a device file that never ends is no bus.
inline constexpr std::size_t busFileLimit = 1024 * 1024;
bool loadBusDescription(const std::string& text, SimulatedBus& bus, std::string& error);
bool loadBusFile(const char* path, SimulatedBus& bus, std::string& error);
