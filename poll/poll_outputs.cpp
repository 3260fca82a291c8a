/*
 * Builds a new output object for each kind the configuration asks for and lets place() decide
 * whether it replaces the running one. MQTT is settled before JSON Lines, and a failure there
 * leaves the JSON Lines output as it was. The pointers from list() may dangle after the next
 * configure() or stop(), so whoever publishes through them must have ended by then.
 */
#include "poll/poll_outputs.h"

#include "poll/jsonl_output.h"

#ifdef QUORVEL_POLL_MQTT
#include "poll/mqtt_output.h"
#endif

bool PollOutputs::place(std::unique_ptr<ReadingOutput>& slot, std::unique_ptr<ReadingOutput> fresh,
                        const PollConfig& config, std::string& error) {
    if (slot && fresh && slot->reload(config)) return true;
    // Stopped before the new one starts, so the two never run at once; if that start fails, the
    // slot stays empty.
    if (slot) slot->stop();
    slot.reset();
    if (!fresh) return true;
    if (!fresh->start(error)) {
        fresh->stop();
        return false;
    }
    slot = std::move(fresh);
    return true;
}

bool PollOutputs::configure(const PollConfig& config, std::string& error) {
    std::string jsonl = config.jsonl;
    std::unique_ptr<ReadingOutput> mqtt;
    if (config.mqtt.enabled) {
#ifdef QUORVEL_POLL_MQTT
        mqtt = std::make_unique<MqttOutput>(config, log_);
#else
        log_.warning("MQTT is not available in the Windows build; poll writes JSON Lines only");
        if (jsonl.empty()) jsonl = "-";
#endif
    }
    std::unique_ptr<ReadingOutput> file;
    if (!jsonl.empty()) file = std::make_unique<JsonlOutput>(jsonl);
    return place(mqtt_, std::move(mqtt), config, error) && place(jsonl_, std::move(file), config, error);
}

void PollOutputs::stop() {
    if (jsonl_) jsonl_->stop();
    if (mqtt_) mqtt_->stop();
    jsonl_.reset();
    mqtt_.reset();
}

std::vector<ReadingOutput*> PollOutputs::list() const {
    std::vector<ReadingOutput*> outputs;
    if (jsonl_) outputs.push_back(jsonl_.get());
    if (mqtt_) outputs.push_back(mqtt_.get());
    return outputs;
}

OutputState PollOutputs::mqttState() const { return mqtt_ ? mqtt_->state() : OutputState{}; }
