#pragma once
// A scripted serial device in virtual time for the engine tests: every write
// is logged with its time, and loads the answer scripted for that request, a
// list of chunks handed out one per read (an empty chunk is an empty read;
// after the last chunk every read is empty). The installed engine sleep
// advances the clock, so waits are exact.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "mbus/core/hex_line.h"
#include "mbus/core/port_device.h"
#include "mbus/core/port_handle.h"
#include "mbus/link/bus_engine.h"

using Bytes = std::vector<std::uint8_t>;
using Chunks = std::vector<Bytes>;

class ScriptedPort : public PortDevice {
public:
    struct Sent {
        Bytes frame;
        long long at;
    };

    // The answer to the next request that has none scripted yet.
    void answer(Chunks chunks) { scripts_.push_back(std::move(chunks)); }

    // From the nth write on (1 = the first) every write and read fails with
    // this failure; the frames of failed writes are not in `sent`.
    void failFromWrite(int n, PortFailureInfo failure) {
        failFromWrite_ = n;
        failure_ = failure;
    }

    bool write(const std::uint8_t* bytes, int count) override {
        ++writeAttempts;
        if (failing()) return false;
        sent.push_back({Bytes(bytes, bytes + count), now});
        pending_.clear();
        if (!scripts_.empty()) {
            for (Bytes& chunk : scripts_.front()) pending_.push_back(std::move(chunk));
            scripts_.pop_front();
        }
        return true;
    }

    bool read(std::uint8_t* buffer, int capacity, int& count) override {
        readTimes.push_back(now);
        count = 0;
        if (failing()) return false;
        if (pending_.empty()) return true;
        Bytes chunk = std::move(pending_.front());
        pending_.pop_front();
        // A real port hands out at most `capacity` bytes; the rest waits.
        if (static_cast<int>(chunk.size()) > capacity) {
            pending_.push_front(Bytes(chunk.begin() + capacity, chunk.end()));
            chunk.resize(static_cast<std::size_t>(capacity));
        }
        for (std::uint8_t b : chunk) buffer[count++] = b;
        return true;
    }

    void close() override {}

    PortFailureInfo lastFailure() const override { return failing() ? failure_ : PortFailureInfo{}; }

    std::vector<Sent> sent;
    int writeAttempts = 0;
    std::vector<long long> readTimes;
    long long now = 0;

private:
    bool failing() const { return failFromWrite_ > 0 && writeAttempts >= failFromWrite_; }

    int failFromWrite_ = 0;
    PortFailureInfo failure_;
    std::deque<Chunks> scripts_;
    std::deque<Bytes> pending_;
};

// An engine whose sleep is the scripted port's clock, with the debug
// protocol and the raw-data lines captured, for one test.
struct EngineHarness {
    std::shared_ptr<ScriptedPort> device = std::make_shared<ScriptedPort>();
    std::vector<std::string> lines;
    std::vector<std::string> rawLines;  // prefix followed by "%02X " per byte
    BusEngine engine;

    EngineHarness()
        : engine({[this](const char* text) { lines.emplace_back(text); },
                  [this](const char* prefix, const std::uint8_t* bytes, int count) {
                      std::string line = prefix;
                      line += hex(Bytes(bytes, bytes + count));
                      rawLines.push_back(line);
                      return 1;
                  },
                  [dev = device.get()](int ms) { dev->now += ms; }}) {}

    PortHandle port() const { return PortHandle::attach(device); }

    static std::string hex(const Bytes& bytes) { return hexBytes(bytes.data(), static_cast<int>(bytes.size())); }

    bool logged(const std::string& line) const {
        for (const std::string& l : lines)
            if (l == line) return true;
        return false;
    }
};

// A long frame 68 L L 68 C A CI data CS 16 with a correct checksum.
inline Bytes longFrame(std::uint8_t c, std::uint8_t a, std::uint8_t ci, const Bytes& data) {
    const std::size_t l = 3 + data.size();
    Bytes frame(l + 6);
    frame[0] = frame[3] = 0x68;
    frame[1] = frame[2] = static_cast<std::uint8_t>(l);
    frame[4] = c;
    frame[5] = a;
    frame[6] = ci;
    unsigned sum = c + a + ci;
    for (std::size_t i = 0; i < data.size(); ++i) {
        frame[7 + i] = data[i];
        sum += data[i];
    }
    frame[l + 4] = static_cast<std::uint8_t>(sum);
    frame[l + 5] = 0x16;
    return frame;
}

// An RSP_UD answer from address 1 with the fixed header of 12345678-ABC-1-7
// and the given data records.
inline Bytes rspUd(const Bytes& records = {0x01, 0xFD, 0x1B, 0x00}) {
    Bytes data = {0x78, 0x56, 0x34, 0x12, 0x43, 0x04, 0x01, 0x07, 0x2A, 0x00, 0x00, 0x00};
    for (std::uint8_t b : records) data.push_back(b);
    return longFrame(0x08, 0x01, 0x72, data);
}
