#include "poll/poll_reading.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>

#include "export/record_fields.h"
#include "export/utf8_text.h"

namespace {

const char* functionSuffix(RecordFunction function) {
    switch (function) {
        case RecordFunction::Maximum:
            return "_max";
        case RecordFunction::Minimum:
            return "_min";
        case RecordFunction::Error:
            return "_err";
        case RecordFunction::Actual:
            break;
    }
    return "";
}

std::string slug(const std::string& cp1252) {
    std::string out;
    bool gap = false;
    for (char c : cp1252) {
        const unsigned char u = static_cast<unsigned char>(c);
        const bool alnum = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
        if (!alnum) {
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
    if (selectors.empty()) return record.data.hasNumber;
    for (const RecordSelector& s : selectors) {
        if (s.description && cp1252ToUtf8(record.description) != *s.description) continue;
        if (s.storage && record.data.storage != *s.storage) continue;
        if (s.tariff && record.data.tariff != *s.tariff) continue;
        return true;
    }
    return false;
}

void assignRecordKeys(std::vector<PolledRecord>& records) {
    std::map<std::string, int> seen;
    for (PolledRecord& r : records) {
        std::string key = slug(r.description);
        if (r.data.storage) key += "_s" + std::to_string(r.data.storage);
        if (r.data.tariff) key += "_t" + std::to_string(r.data.tariff);
        if (r.data.subunit) key += "_u" + std::to_string(r.data.subunit);
        key += functionSuffix(r.data.function);
        const int n = ++seen[key];
        if (n > 1) key += "_" + std::to_string(n);
        r.key = key;
    }
}

void appendJsonUtf8(std::string& out, const std::string& utf8) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (char c : utf8) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

std::string pollReadingJson(const PollReading& reading) {
    std::string out = "{\"time\": ";
    appendJsonUtf8(out, reading.time);
    out += ", \"durationMs\": " + std::to_string(reading.durationMs);
    out += ", \"meter\": ";
    appendJsonUtf8(out, reading.meter);
    out += ", \"bus\": ";
    appendJsonUtf8(out, reading.bus);
    out += ", \"address\": ";
    appendJsonUtf8(out, reading.address);
    out += ", \"secondaryAddress\": ";
    appendJsonString(out, reading.secondary);
    out += reading.complete ? ", \"complete\": true" : ", \"complete\": false";
    if (!reading.complete) {
        out += ", \"error\": ";
        appendJsonUtf8(out, reading.error);
    }
    out += ", \"records\": [";
    for (std::size_t i = 0; i < reading.records.size(); ++i) {
        const PolledRecord& r = reading.records[i];
        out += i ? ", {\"key\": " : "{\"key\": ";
        appendJsonUtf8(out, r.key);
        out += ", \"telegram\": " + std::to_string(r.telegram);
        out += ", \"record\": " + std::to_string(r.record);
        out += ", \"description\": ";
        appendJsonString(out, r.description);
        out += ", \"value\": ";
        appendJsonString(out, r.value);
        out += ", \"unit\": ";
        appendJsonString(out, r.unit);
        appendRecordJsonFields(out, r.data);
        out += '}';
    }
    out += ']';
    if (reading.complete) {
        out += ", \"values\": {";
        bool first = true;
        char text[256];
        for (const PolledRecord& r : reading.records) {
            if (!r.data.hasNumber) continue;
            out += first ? "" : ", ";
            first = false;
            appendJsonUtf8(out, r.key);
            out += ": ";
            out.append(text, static_cast<std::size_t>(formatDecimal(r.data.number, text, sizeof text)));
        }
        out += '}';
    }
    out += '}';
    return out;
}

std::string utcNowText() {
    const auto clock = std::chrono::system_clock::now();
    const std::time_t now = std::chrono::system_clock::to_time_t(clock);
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
