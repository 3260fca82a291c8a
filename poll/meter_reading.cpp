/*
 * Opens the line of a bus and turns one GET_DATA readout of a meter into a PollReading.
 * openBusLine yields a port or the reason there is none; readPollMeter takes such a port, prepares
 * the worker's command, runs the engine and copies the selected rows out of the command's store.
 * It judges the outcome last, so a failed reading can still hold records and callers have to look
 * at `complete`.
 */
#include "poll/meter_reading.h"

#include <chrono>

#include "export/utf8_text.h"
#include "crypto/platform_cipher.h"
#include "mbus/core/fixed_text.h"
#include "mbus/link/bus_engine.h"
#include "mbus/link/bus_line.h"
#include "mbus/link/command_catalogue.h"
#include "serial/named_port.h"

OpenedLine openBusLine(const PollBus& bus) {
    OpenedLine line;
    // A gateway address takes precedence: device and baud rate are used only when `tcp` is empty.
    const NamedPort opened = bus.tcp.empty() ? openNamedSerialPort(bus.device, bus.baud) : openGatewayPort(bus.tcp);
    line.port = opened.port;
    switch (opened.failure) {
        case NamedPortFailure::None:
            break;
        case NamedPortFailure::GatewayUnreachable:
            line.error = opened.gatewayMessage;
            break;
        case NamedPortFailure::NotAComPort:
            line.error = "the device must be COM1..COM32, not " + bus.device;
            break;
        case NamedPortFailure::CannotOpen:
            line.error = "cannot open the serial port " + bus.device + " at " + std::to_string(bus.baud) + " Bd";
            line.error += ": " + portErrorText(opened.systemError);
            break;
    }
    return line;
}

PollReading readPollMeter(BusEngine& engine, BusCommand& command, const PortHandle& port, const PollBus& bus,
                          const PollMeter& meter, bool& portLost) {
    PollReading reading;
    reading.time = utcNowText();
    reading.meter = meter.name;
    reading.bus = bus.name;
    // bySecondaryAddress is a marker held in the primary address field; with it the meter is named
    // by its secondary address text.
    const bool byPrimary = meter.primary != bySecondaryAddress;
    reading.address = byPrimary ? std::to_string(meter.primary) : meter.secondary;

    // The same command serves one reading after another, so it is reset before the fields of this
    // meter are filled in.
    resetBusCommand(command);
    putOnLine(command, BusLine{port, bus.baud, bus.timing, busLatencyMs(bus), bus.latencyMs < 0});
    copyText(command.secondaryAddress, meter.secondary.c_str());
    command.kind = CommandKind::GetData;
    command.parameter = 0;  // every telegram the device announces
    command.primaryAddress = meter.primary;
    // The meter's own keys, else its bus's: an encrypted meter's telegrams
    // are decrypted; the key stays out of every reading and log.
    const MeterKeys* keys = !meter.keyFile.empty() ? &meter.keys : !bus.keyFile.empty() ? &bus.keys : nullptr;
    // Set for every reading, also with a null pointer, so that a meter without a key does not run
    // with the key of the one before. The pointer leads into `meter` or `bus`, which must stay in
    // place during the run.
    engine.setDecryption(keys, &platformCipher());
    {
        // The steady clock keeps a change of the system time out of the duration; `reading.time`
        // was taken earlier and marks the start.
        const auto started = std::chrono::steady_clock::now();
        engine.run(command);
        reading.durationMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();

        // The rows end at the first telegram number 0 or at the end of the table. rows[i] and
        // data[i] belong to the same record, so both are read with one index.
        const TelegramStore& store = command.store;
        // Each row carries the values of its record; nothing is decoded twice.
        for (int i = 0; i < telegramStoreRows && store.rows[i].telegramNo != 0; ++i) {
            const RecordRow& row = store.rows[i];
            PolledRecord record;
            record.telegram = row.telegramNo;
            record.record = row.recordNo;
            record.description = row.description;
            record.value = row.value;
            record.unit = row.unit;
            record.data = store.data[i];
            if (recordSelected(record, meter.records)) reading.records.push_back(std::move(record));
        }
    }
    // Runs after the selection, so only the kept records take part in the naming.
    assignRecordKeys(reading.records);

    const TelegramStore& store = command.store;
    reading.secondary = store.secondaryAddress;
    // An empty address text in the store is the sign that no telegram came through.
    const bool anyTelegram = store.secondaryAddress[0] != '\0';
    portLost = command.portLost;
    // The first cause that fits gives the error, so the order matters: a port lost before the
    // first telegram also leaves the address empty, and would be reported as "no valid data
    // telegram" if that test came first. The reading is complete only when none of the five tests
    // applies.
    if (command.portLost) {
        reading.error = "the connection to " + (bus.tcp.empty() ? bus.device : bus.tcp) + " was lost";
        if (command.portError != 0) reading.error += " (system error " + std::to_string(command.portError) + ")";
    } else if (!anyTelegram) {
        reading.error = "no valid data telegram";
    } else if (store.failedTelegram != 0) {
        reading.error = "data telegram " + std::to_string(store.failedTelegram) + " was invalid";
    } else if (store.undecryptedTelegram != 0) {
        reading.error = "data telegram " + std::to_string(store.undecryptedTelegram) +
                        (store.undecryptedHadKey ? ": decryption failed" : " is encrypted, no key");
    } else if (store.cut != ReadoutCut::None) {
        reading.error = "the reading was cut short (too many records or telegrams)";
    } else {
        reading.complete = true;
    }
    return reading;
}
