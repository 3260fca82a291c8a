#include "poll/mqtt_output.h"

#include <mosquitto.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "poll/discovery.h"
#include "poll/secret_files.h"
#include "poll/schedule.h"

namespace {

constexpr int keepAliveSeconds = 30;
constexpr auto drainTime = std::chrono::seconds(5);

struct LibraryUse {
    LibraryUse() { mosquitto_lib_init(); }
    ~LibraryUse() { mosquitto_lib_cleanup(); }
};

void useLibrary() { static LibraryUse use; }

}  // namespace

// One connection attempt's client; the callbacks run inside mosquitto_loop
// on the output's thread.
struct MqttOutput::Connection {
    mosquitto* client = nullptr;
    bool connected = false;
    bool refused = false;
    int refusedCode = 0;
    int inFlight = -1;  // message id of the spool's front while it is on its way
    bool acknowledged = false;

    ~Connection() {
        if (client) mosquitto_destroy(client);
    }
};

MqttOutput::MqttOutput(const MqttSettings& settings, PollLog& log) : settings_(settings), log_(log) {}

MqttOutput::~MqttOutput() { stop(); }

bool MqttOutput::start(std::string& error) {
    useLibrary();
    if (!settings_.passwordFile.empty()) {
        password_ = readPasswordFile(settings_.passwordFile);
        if (password_.empty()) {
            error = "cannot read a password from the password file " + settings_.passwordFile;
            return false;
        }
    }
    if (!spool_.open(settings_.spoolPath, settings_.spoolLimit, error)) return false;
    if (spool_.size() > 0)
        log_.info("MQTT: " + std::to_string(spool_.size()) + " message(s) from the spool " + settings_.spoolPath +
                  " are sent first");
    thread_ = std::thread([this] { run(); });
    return true;
}

void MqttOutput::stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    thread_.join();
}

bool MqttOutput::reload(const PollConfig& next) {
    if (next.mqtt != settings_) return false;
    std::vector<std::string> meters;
    for (const PollMeter& meter : next.meters) meters.push_back(meter.name);
    reloaded(meters);
    return true;
}

void MqttOutput::reloaded(const std::vector<std::string>& meters) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [meter, keys] : announced_) {
        if (std::find(meters.begin(), meters.end(), meter) != meters.end()) continue;
        for (const std::string& key : keys) push({discoveryTopic(settings_, meter, key), "", true});
    }
    for (const auto& [meter, availability] : availability_) {
        if (std::find(meters.begin(), meters.end(), meter) != meters.end()) continue;
        push({stateTopic(settings_, meter), "", true});
        push({availabilityTopic(settings_, meter), "", true});
    }
    announced_.clear();
    availability_.clear();
}

void MqttOutput::push(const SpoolMessage& message) {
    const std::int64_t droppedBefore = spool_.dropped();
    if (!spool_.push(message)) {
        log_.error("MQTT: cannot write the spool " + settings_.spoolPath + "; a message to " + message.topic +
                   " is lost");
        return;
    }
    if (spool_.dropped() != droppedBefore)
        log_.warning("MQTT: the spool is full (" + std::to_string(settings_.spoolLimit) +
                     " messages); the oldest message was dropped");
}

void MqttOutput::publish(const PollReading& reading) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (settings_.discovery && reading.complete) {
        std::set<std::string> keys;
        for (const PolledRecord& r : reading.records)
            if (r.data.hasNumber) keys.insert(r.key);
        if (announced_[reading.meter] != keys) {
            for (const SpoolMessage& m : discoveryMessages(settings_, reading)) push(m);
            announced_[reading.meter] = keys;
        }
    }
    push({stateTopic(settings_, reading.meter), pollReadingJson(reading), true});
    const std::string availability = reading.complete ? "online" : "unavailable";
    std::string& last = availability_[reading.meter];
    if (last != availability) {
        push({availabilityTopic(settings_, reading.meter), availability, true});
        last = availability;
    }
}

OutputState MqttOutput::state() { return {true, linkUp_.load(), spool_.size()}; }

void MqttOutput::run() {
    const std::string status = statusTopic(settings_);
    const std::string target = settings_.host + ":" + std::to_string(settings_.port);
    ReconnectBackoff backoff;
    bool reportedAway = false;
    auto stopAt = std::chrono::steady_clock::time_point::max();
    while (true) {
        if (stopping_ && stopAt == std::chrono::steady_clock::time_point::max())
            stopAt = std::chrono::steady_clock::now() + drainTime;
        if (stopping_ && std::chrono::steady_clock::now() >= stopAt) break;

        Connection c;
        c.client = mosquitto_new(settings_.clientId.c_str(), true, &c);
        if (!c.client) {
            log_.error("MQTT: cannot create a client");
            return;
        }
        mosquitto_int_option(c.client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        if (!settings_.username.empty())
            mosquitto_username_pw_set(c.client, settings_.username.c_str(),
                                      settings_.passwordFile.empty() ? nullptr : password_.c_str());
        mosquitto_will_set(c.client, status.c_str(), 7, "offline", 1, true);
        if (settings_.tls) {
            // A TLS connection is never replaced by a plain one: when the
            // certificates cannot be set, no connection is made at all.
            const char* caFile = settings_.caFile.empty() ? nullptr : settings_.caFile.c_str();
            const int tls = mosquitto_tls_set(c.client, caFile, caFile ? nullptr : systemCertificateFolder, nullptr,
                                              nullptr, nullptr);
            if (tls != MOSQ_ERR_SUCCESS) {
                log_.error("MQTT: TLS cannot be set up: " + std::string(mosquitto_strerror(tls)) +
                           "; no connection is made");
                return;
            }
        }
        mosquitto_connect_callback_set(c.client, [](mosquitto*, void* data, int rc) {
            auto* conn = static_cast<Connection*>(data);
            conn->connected = rc == 0;
            conn->refused = rc != 0;
            conn->refusedCode = rc;
        });
        mosquitto_publish_callback_set(c.client, [](mosquitto*, void* data, int mid) {
            auto* conn = static_cast<Connection*>(data);
            if (mid == conn->inFlight) conn->acknowledged = true;
        });

        int rc = mosquitto_connect(c.client, settings_.host.c_str(), settings_.port, keepAliveSeconds);
        // Wait for the broker's CONNACK.
        const auto connectBy = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (rc == MOSQ_ERR_SUCCESS && !c.connected && !c.refused && std::chrono::steady_clock::now() < connectBy)
            rc = mosquitto_loop(c.client, 50, 1);
        if (!c.connected) {
            if (stopping_) break;
            std::string why = c.refused ? mosquitto_connack_string(c.refusedCode) : mosquitto_strerror(rc);
            if (!reportedAway)
                log_.error("MQTT: cannot connect to " + target + ": " + why + "; readings go to the spool");
            reportedAway = true;
            const auto wait = std::chrono::milliseconds(backoff.failed());
            const auto until = std::chrono::steady_clock::now() + wait;
            while (!stopping_ && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        backoff.succeeded();
        log_.info("MQTT: connected to " + target);
        linkUp_ = true;
        reportedAway = false;
        int statusMid = 0;
        mosquitto_publish(c.client, &statusMid, status.c_str(), 6, "online", 1, true);

        // Send the spool's messages one after another, each after the
        // acknowledgement of the one before.
        while (rc == MOSQ_ERR_SUCCESS) {
            if (c.acknowledged) {
                spool_.pop();
                c.inFlight = -1;
                c.acknowledged = false;
            }
            if (stopping_) {
                if (stopAt == std::chrono::steady_clock::time_point::max())
                    stopAt = std::chrono::steady_clock::now() + drainTime;
                if ((c.inFlight < 0 && spool_.size() == 0) || std::chrono::steady_clock::now() >= stopAt) break;
            }
            SpoolMessage message;
            if (c.inFlight < 0 && spool_.front(message)) {
                int mid = 0;
                rc = mosquitto_publish(c.client, &mid, message.topic.c_str(), static_cast<int>(message.payload.size()),
                                       message.payload.data(), 1, message.retain);
                if (rc != MOSQ_ERR_SUCCESS) break;
                c.inFlight = mid;
            }
            rc = mosquitto_loop(c.client, c.inFlight < 0 ? 50 : 10, 1);
        }
        linkUp_ = false;
        if (rc != MOSQ_ERR_SUCCESS) {
            log_.error("MQTT: the connection to " + target + " was lost: " + mosquitto_strerror(rc) +
                       "; readings go to the spool");
            reportedAway = true;
            continue;
        }
        // Stopping: the poller goes offline (retained), then disconnects.
        int mid = 0;
        mosquitto_publish(c.client, &mid, status.c_str(), 7, "offline", 1, true);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        int statusAck = mid;
        c.inFlight = statusAck;
        c.acknowledged = false;
        while (!c.acknowledged && std::chrono::steady_clock::now() < until &&
               mosquitto_loop(c.client, 50, 1) == MOSQ_ERR_SUCCESS) {}
        mosquitto_disconnect(c.client);
        mosquitto_loop(c.client, 50, 1);
        break;
    }
    if (spool_.size() > 0)
        log_.notice("MQTT: " + std::to_string(spool_.size()) + " message(s) stay in the spool " + settings_.spoolPath);
}
