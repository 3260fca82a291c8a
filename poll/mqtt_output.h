#pragma once
// The MQTT output (libmosquitto; not in the Windows build). Every message
// goes through the on-disk spool and is taken off it only when the broker
// has acknowledged it (QoS 1), one at a time, so the broker sees the
// readings in order and a broker that is away loses none of them. The
// connection is the output's own thread's: it reconnects with a growing
// wait while the broker is away and announces the poller on
// <prefix>/status ("online", last will "offline", both retained).

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "poll/poll_config.h"
#include "poll/poll_outputs.h"
#include "poll/spool.h"

class MqttOutput : public ReadingOutput {
public:
    MqttOutput(const MqttSettings& settings, PollLog& log);
    ~MqttOutput() override;

    // Opens the spool and reads the password; starts the connection thread.
    bool start(std::string& error) override;
    // Sends what it can within a few seconds while connected, says
    // "offline" and disconnects; the rest stays in the spool.
    void stop() override;

    void publish(const PollReading& reading) override;

    // Goes on when the MQTT settings are unchanged: the meters that are gone
    // lose their retained state, availability and discovery configs (Home
    // Assistant then removes their entities); what the others announced is
    // sent again with their next reading.
    bool reload(const PollConfig& next) override;

    OutputState state() override;

private:
    void reloaded(const std::vector<std::string>& meters);
    struct Connection;
    void run();
    void push(const SpoolMessage& message);

    MqttSettings settings_;
    PollLog& log_;
    std::string password_;
    Spool spool_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> linkUp_{false};  // connected to the broker: set by the connection thread
    std::thread thread_;
    std::mutex mutex_;
    std::map<std::string, std::string> availability_;         // meter -> last availability sent
    std::map<std::string, std::set<std::string>> announced_;  // meter -> record keys with a config sent
};
