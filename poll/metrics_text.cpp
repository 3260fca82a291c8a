/*
 * Writes the ledger as Prometheus text and as the health answer. metricsText first takes its own
 * copies of the meters, buses and service state, then goes through them once per metric, because
 * the format wants all samples of a metric together under its HELP and TYPE lines. Names pass
 * through labelValue and times through secondsText on their way into the text.
 */
#include "poll/metrics_text.h"

#include <cstdio>

namespace {

// A label value: backslash, quote and line end escaped.
std::string labelValue(const std::string& utf8) {
    // A name such as a"b becomes a\"b. Other bytes pass unchanged, and bytes of a multi-byte UTF-8
    // character cannot be mistaken for the three escaped ones, since those are ASCII.
    std::string out;
    for (char c : utf8) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string secondsText(std::int64_t ms) {
    char text[40];
    // Whole-number arithmetic keeps the milliseconds exact: 61007 gives 61 and 7, padded to
    // "61.007". The value must not be negative, as the remainder would bring a minus sign of its
    // own.
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    return text;
}

void family(std::string& out, const char* name, const char* type, const char* help) {
    // The help text goes in unescaped, so it must hold no line end or backslash.
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

}  // namespace

std::string metricsText(const ReadingLedger& ledger) {
    const auto meters = ledger.meters();
    const auto buses = ledger.buses();
    const ServiceLedger service = ledger.service();
    std::string out;

    family(out, "quorvel_poll_readings_total", "counter",
           "Readings of a meter since the poller started, complete or failed.");
    // Both results are written even at 0, so the two series exist before the first failure or
    // success.
    for (const auto& [name, meter] : meters) {
        const std::string labels = "meter=\"" + labelValue(name) + "\",bus=\"" + labelValue(meter.bus) + "\"";
        out +=
            "quorvel_poll_readings_total{" + labels + ",result=\"complete\"} " + std::to_string(meter.complete) + "\n";
        out += "quorvel_poll_readings_total{" + labels + ",result=\"failed\"} " + std::to_string(meter.failed) + "\n";
    }
    family(out, "quorvel_poll_last_success_timestamp_seconds", "gauge",
           "When the meter's last complete reading ended, in seconds since 1970.");
    // A negative time means there was no complete reading yet. The meter then gets no sample, as 0
    // would read as a success in 1970.
    for (const auto& [name, meter] : meters)
        if (meter.lastSuccessMs >= 0)
            out += "quorvel_poll_last_success_timestamp_seconds{meter=\"" + labelValue(name) + "\",bus=\"" +
                   labelValue(meter.bus) + "\"} " + secondsText(meter.lastSuccessMs) + "\n";
    family(out, "quorvel_poll_reading_duration_seconds", "gauge", "How long the meter's last reading took on the bus.");
    for (const auto& [name, meter] : meters)
        out += "quorvel_poll_reading_duration_seconds{meter=\"" + labelValue(name) + "\",bus=\"" +
               labelValue(meter.bus) + "\"} " + secondsText(meter.lastDurationMs) + "\n";

    family(out, "quorvel_poll_round_duration_seconds", "gauge",
           "Bus time of one reading of every meter of the bus: the sum of their last reading times.");
    // A bus with a negative round time is left out in the same way, while its connection is still
    // reported below.
    for (const auto& [name, bus] : buses)
        if (bus.roundMs >= 0)
            out += "quorvel_poll_round_duration_seconds{bus=\"" + labelValue(name) + "\"} " + secondsText(bus.roundMs) +
                   "\n";
    family(out, "quorvel_poll_bus_connected", "gauge", "1 while the bus's serial port or gateway connection is open.");
    for (const auto& [name, bus] : buses)
        out += "quorvel_poll_bus_connected{bus=\"" + labelValue(name) + "\"} " + (bus.connected ? "1" : "0") + "\n";

    // Without MQTT both metrics are missing altogether, heads included, so a 0 for the connection
    // always means a configured broker that is not connected.
    if (service.mqtt) {
        family(out, "quorvel_poll_mqtt_connected", "gauge", "1 while the poller is connected to its MQTT broker.");
        out += std::string("quorvel_poll_mqtt_connected ") + (service.mqttConnected ? "1" : "0") + "\n";
        family(out, "quorvel_poll_spool_messages", "gauge", "MQTT messages in the spool, waiting for the broker.");
        out += "quorvel_poll_spool_messages " + std::to_string(service.spooled) + "\n";
    }
    return out;
}

std::string healthText(const ReadingLedger& ledger, bool& healthy) {
    const ServiceLedger service = ledger.service();
    // Set on every call, whatever the caller had in it.
    healthy = service.healthy;
    return healthy ? "ok\n" : "unhealthy: " + service.unhealthy + "\n";
}
