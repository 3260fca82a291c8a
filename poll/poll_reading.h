#pragma once
// One reading of one meter as the poller hands it to its outputs, and its
// JSON form (a JSON Lines row and the MQTT state message are the same
// object). Texts from the decoder stay CP1252 here; the JSON is UTF-8.

#include <string>
#include <vector>

#include "poll/poll_config.h"
#include "mbus/decode/record_data.h"

struct PolledRecord {
    int telegram = 0;
    int record = 0;
    std::string description;  // CP1252, as the decoder names it
    std::string value;
    std::string unit;
    RecordData data{};
    // A name for the record that stays the same from reading to reading:
    // the description in lower case with '_' between words, then _s<storage>,
    // _t<tariff>, _u<subunit> where not 0 and _max, _min, _err for the
    // function; a second record with the same name gets _2, _3, ...
    std::string key;
};

struct PollReading {
    std::string time;                   // UTC, ISO 8601 to the millisecond: when the reading started
    long long durationMs = 0;           // how long the reading took on the bus
    std::string meter;                  // the meter's name
    std::string bus;                    // its bus
    std::string address;                // as configured: the secondary address, or the primary address in decimal
    std::string secondary;              // the secondary address from the device's header ("" when no telegram came)
    bool complete = false;              // every telegram read, checked and stored
    std::string error;                  // why not, when not complete (UTF-8)
    std::vector<PolledRecord> records;  // the selected records read (also those of a reading that broke off)
};

// Which records of a reading are published: those matching a selector, or
// every record with a number when the meter names none.
bool recordSelected(const PolledRecord& record, const std::vector<RecordSelector>& selectors);

// Fills the `key` of every record (see PolledRecord::key).
void assignRecordKeys(std::vector<PolledRecord>& records);

// One JSON object on one line (no line end):
// {"time", "durationMs", "meter", "bus", "address", "secondaryAddress", "complete",
//  ["error",] "records": [{"key", "telegram", "record", "description",
//  "value", "unit", machine fields}], ["values": {key: number, ...}]}.
// "values" only for a complete reading: nothing is given as read that was not.
std::string pollReadingJson(const PollReading& reading);

// The current time in UTC as "2026-12-21T04:05:00.123Z".
std::string utcNowText();
