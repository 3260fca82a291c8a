/*
 * Turns the decoded records of one reading into published form: recordSelected() picks the
 * records, assignRecordKeys() names them and pollReadingJson() writes the whole reading as JSON.
 * The keys must be assigned before the JSON is written, because they become the member names of
 * "values". utcNowText() supplies a time stamp in the form that PollReading::time holds.
 */
#include "poll/poll_reading.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>

#include "export/json_writer.h"
#include "export/record_fields.h"
#include "export/utf8_text.h"
#include "mbus/core/decimal_digits.h"

namespace {

// Appends `value` in decimal by the one integer writer of the texts.
void appendDecimal(std::string& out, unsigned long long value) {
    char digits[decimalDigitsCapacity];
    out.append(digits, static_cast<std::size_t>(writeDecimalDigits(value, digits)));
}

// Letters and digits are kept in lower case, and a run of other bytes becomes one '_' between
// words, so " Flow (max) " gives "flow_max". Bytes above 127 count as separators too: a CP1252
// "Rücklauf" gives "r_cklauf". A text without a letter or digit gives "record", so a key is never
// empty.
std::string slug(const std::string& cp1252) {
    std::string out;
    bool gap = false;
    for (char c : cp1252) {
        const unsigned char u = static_cast<unsigned char>(c);
        const bool alnum = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
        if (!alnum) {
            // Only noted here and written before the next letter or digit, so no '_' leads or
            // trails.
            gap = !out.empty();
            continue;
        }
        if (gap) out += '_';
        gap = false;
        out += static_cast<char>(u >= 'A' && u <= 'Z' ? u - 'A' + 'a' : u);
    }
    return out.empty() ? "record" : out;
}

}  // namespace

bool recordSelected(const PolledRecord& record, const std::vector<RecordSelector>& selectors) {
    if (!record.data.isRecord) return false;
    // The number is required only without selectors: a selector can also pick a record without
    // one, which then appears in "records" but not in "values".
    if (selectors.empty()) return record.data.hasNumber;
    for (const RecordSelector& s : selectors) {
        // Fields set in one selector must all match, an unset field matches everything, and one
        // matching selector is enough. The description is converted first because the selector's
        // text is compared as UTF-8.
        if (s.description && cp1252ToUtf8(record.description) != *s.description) continue;
        if (s.storage && record.data.storage != *s.storage) continue;
        if (s.tariff && record.data.tariff != *s.tariff) continue;
        return true;
    }
    return false;
}

// Repeats are numbered in the order of the vector, so a key stays the same between readings only
// if records of the same name keep their order.
void assignRecordKeys(std::vector<PolledRecord>& records) {
    std::map<std::string, int> seen;
    for (PolledRecord& r : records) {
        std::string key = slug(r.description);
        // The numbers that are not 0 ("_s1_t2"), then the function ("_max").
        for (const RecordNumber& field : recordNumberFields(r.data.storage, r.data.tariff, r.data.subunit)) {
            if (field.value == 0) continue;
            key += '_';
            key += field.keyLetter;
            appendDecimal(key, field.value);
        }
        key += recordFunctionNames(r.data.function).keySuffix;
        // Counted under the name without its number: three records named "energy" become "energy",
        // "energy_2" and "energy_3".
        const int n = ++seen[key];
        if (n > 1) {
            key += '_';
            appendDecimal(key, static_cast<unsigned long long>(n));
        }
        r.key = key;
    }
}

std::string pollReadingJson(const PollReading& reading) {
    std::string out;
    {
        // The writer lives in this inner block, so it is destroyed before the text is returned.
        JsonWriter json(out);
        json.literal("{\"time\": ");
        json.utf8Text(reading.time);
        json.literal(", \"durationMs\": ");
        json.number(static_cast<long long>(reading.durationMs));
        json.literal(", \"meter\": ");
        json.utf8Text(reading.meter);
        json.literal(", \"bus\": ");
        json.utf8Text(reading.bus);
        json.literal(", \"address\": ");
        json.utf8Text(reading.address);
        json.literal(", \"secondaryAddress\": ");
        // Texts in CP1252 go through text(), those already in UTF-8 through utf8Text(); swapping
        // the two would garble characters beyond ASCII.
        json.text(reading.secondary);
        json.literal(", \"complete\": ");
        json.boolean(reading.complete);
        if (!reading.complete) {
            json.literal(", \"error\": ");
            json.utf8Text(reading.error);
        }
        json.literal(", \"records\": [");
        for (std::size_t i = 0; i < reading.records.size(); ++i) {
            const PolledRecord& r = reading.records[i];
            if (i) json.literal(", ");
            json.literal("{\"key\": ");
            json.utf8Text(r.key);
            json.literal(", \"telegram\": ");
            json.number(static_cast<long long>(r.telegram));
            json.literal(", \"record\": ");
            json.number(static_cast<long long>(r.record));
            json.literal(", \"description\": ");
            json.text(r.description);
            json.literal(", \"value\": ");
            json.text(r.value);
            json.literal(", \"unit\": ");
            json.text(r.unit);
            writeRecordJsonFields(json, r.data);
            json.character('}');
        }
        json.character(']');
        if (reading.complete) {
            // Only a complete reading gives values: nothing is given as read that was not.
            json.literal(", \"values\": {");
            bool first = true;
            for (const PolledRecord& r : reading.records) {
                if (!r.data.hasNumber) continue;
                if (!first) json.literal(", ");
                first = false;
                json.utf8Text(r.key);
                json.literal(": ");
                // The number is formatted straight into the writer's buffer: room for 200 bytes is
                // made first, the same limit goes to formatDecimal(), and advance() then takes in
                // the length actually written.
                json.room(200);
                json.advance(static_cast<std::size_t>(formatDecimal(r.data.number, json.position(), 200)));
            }
            json.character('}');
        }
        json.character('}');
    }
    return out;
}

std::string utcNowText() {
    const auto clock = std::chrono::system_clock::now();
    const std::time_t now = std::chrono::system_clock::to_time_t(clock);
    // Taken from the same clock value as the seconds, so both parts belong to one instant; 1234567
    // ms since the epoch leaves 567 and prints ".567Z".
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.time_since_epoch()).count() % 1000;
    std::tm tm{};
#ifdef _WIN32
    gmtime_s(&tm, &now);
#else
    gmtime_r(&now, &tm);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03lldZ", ms);
    return std::string(text) + fraction;
}
