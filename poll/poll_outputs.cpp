#include "poll/poll_outputs.h"

#include <cerrno>
#include <cstring>

#ifdef QUORVEL_POLL_MQTT
#include "poll/mqtt_output.h"
#endif

JsonlOutput::~JsonlOutput() { stop(); }

bool JsonlOutput::start(std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (path_ == "-") {
        file_ = stdout;
        return true;
    }
    errno = 0;
    file_ = std::fopen(path_.c_str(), "ab");
    if (!file_) error = "cannot open " + path_ + " for writing: " + std::strerror(errno);
    return file_ != nullptr;
}

void JsonlOutput::publish(const PollReading& reading) {
    const std::string line = pollReadingJson(reading) + "\n";
    std::lock_guard<std::mutex> lock(mutex_);
    if (!file_) return;
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
}

void JsonlOutput::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_ && file_ != stdout) std::fclose(file_);
    file_ = nullptr;
}

bool PollOutputs::place(std::unique_ptr<ReadingOutput>& slot, std::unique_ptr<ReadingOutput> fresh,
                        const PollConfig& config, std::string& error) {
    if (slot && fresh && slot->reload(config)) return true;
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
