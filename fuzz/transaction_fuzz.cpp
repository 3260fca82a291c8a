// Any byte stream as the answers a port delivers to the engine: the first
// byte picks the command and the timing, the rest is cut into read chunks
// (a byte 0..15 before each chunk gives its length; a length of 0 is an empty
// read). A search, a reading and a setting command run through them. Nothing
// is read or written outside a buffer (ASan), the engine ends, and what it
// reports stays in range: a reading's rows and telegram numbers, a search's
// counts, an answer judged as the checks say.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "mbus/core/fixed_text.h"
#include "mbus/link/bus_engine.h"
#include "mbus/link/exchange.h"

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

// Hands out the fuzz bytes as read chunks to every request in turn, and
// stops the engine's clock from running away: each write takes one script.
class FuzzPort : public PortDevice {
public:
    FuzzPort(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool write(const std::uint8_t*, int count) override {
        require(count > 0 && count <= LinkTransaction::capacity);
        ++writes;
        return true;
    }

    bool read(std::uint8_t* buffer, int capacity, int& count) override {
        count = 0;
        if (at_ >= size_) return true;
        int length = data_[at_++] & 0x0F;
        if (length > capacity) length = capacity;
        while (count < length && at_ < size_) buffer[count++] = data_[at_++];
        return true;
    }

    void close() override {}

    int writes = 0;

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

struct Command {
    CommandKind kind;
    const char* secondaryAddress;
    std::int32_t primaryAddress;
};

constexpr Command commands[] = {
    {CommandKind::GetData, "12345678-ABC-1-7", bySecondaryAddress},
    {CommandKind::GetData, "", 5},
    {CommandKind::SlaveSearch, "", bySecondaryAddress},
    {CommandKind::Hallo, "", bySecondaryAddress},
    {CommandKind::SetPrimaryAddress, "12345678-ABC-1-7", bySecondaryAddress},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4096) return 0;
    const std::uint8_t pick = data[0];
    const Command& c = commands[pick % (sizeof commands / sizeof commands[0])];
    auto port = std::make_shared<FuzzPort>(data + 1, size - 1);
    long long now = 0;
    BusEngine engine({[](const char*) {}, {}, [&now](int ms) { now += ms; }});

    static BusCommand command;  // large: not on the stack
    resetBusCommand(command);
    command.port = PortHandle::attach(port);
    command.baudRate = (pick & 0x40) ? 2400 : 9600;
    command.timing = (pick & 0x80) ? TimingProfile::Fast : TimingProfile::Classic;
    command.kind = c.kind;
    copyText(command.secondaryAddress, c.secondaryAddress);
    command.primaryAddress = c.primaryAddress;
    command.parameter = 7;
    engine.run(command);

    // The engine ended, after a bounded number of requests (each takes at
    // least one byte of the input while it lasts, then the open levels of a
    // search run out in silence).
    require(port->writes < 100000);
    const TelegramStore& store = command.store;
    int previous = 0;
    for (int i = 0; i < telegramStoreRows && store.rows[i].telegramNo != 0; ++i) {
        require(store.rows[i].telegramNo >= previous);
        require(store.rows[i].telegramNo <= readoutTelegramLimit);
        previous = store.rows[i].telegramNo;
    }
    const SearchProgress& progress = command.search;
    if (c.kind == CommandKind::SlaveSearch) {
        // Nothing aborts it and the port stays: it runs through, unless the
        // line answers everything or the list may lack devices (incomplete).
        require(progress.searchState == SearchState::Ended);
        require(progress.outcome == SearchOutcome::Complete || progress.outcome == SearchOutcome::LineFault ||
                progress.outcome == SearchOutcome::Incomplete);
        int listed = 0;
        for (const SearchEntry& entry : command.searchTable.entries) {
            if (entry.secondaryAddress[0] == '\0') break;
            require(std::memchr(entry.secondaryAddress, '\0', sizeof entry.secondaryAddress) != nullptr);
            require(entry.primaryAddress >= 0 && entry.primaryAddress <= 255);
            ++listed;
        }
        require(listed == (progress.slavesFound < searchTableSize ? progress.slavesFound : searchTableSize));
    }
    return 0;
}
