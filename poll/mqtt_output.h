#pragma once
// The MQTT output (libmosquitto; not in the Windows build): the readings of
// every bus worker as Home Assistant's announcements (home_assistant.*),
// delivered with QoS 1 by the delivery state machine (mqtt_delivery.*)
// over one session (mqtt_session.*) run by the output's own thread. While
// the broker is connected and acknowledging, messages go straight to it,
// several at once; what it has not acknowledged when the link drops, and
// everything while it is away, waits in the on-disk spool and is sent
// first when it returns, in order. The thread reconnects with a growing
// wait and announces the poller on <prefix>/status ("online", last will
// "offline", both retained).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "poll/home_assistant.h"
#include "poll/mqtt_delivery.h"
#include "poll/mqtt_session.h"
#include "poll/poll_config.h"
#include "poll/poll_log.h"
#include "poll/reading_output.h"
#include "poll/spool.h"

class MqttOutput : public ReadingOutput, private MqttSessionEvents {
public:
    MqttOutput(const PollConfig& config, PollLog& log);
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
    enum class Attempt { connected, failed, stopping };

    void run();
    Attempt connectOnce(MqttSession& session, std::string& why);
    // Serves a connection until it is lost (false) or the output stops (true).
    bool serve(MqttSession& session);
    void sayOffline(MqttSession& session);
    // Runs the session's network, then hands the acknowledgements it brought to the delivery.
    bool service(MqttSession& session, std::chrono::milliseconds wait);
    void deliver(const std::vector<SpoolMessage>& batch);
    void logNews();

    // MqttSessionEvents, called inside MqttSession::service on the output's thread.
    void connected() override;
    void refused(const std::string& why) override;
    void lost(const std::string& why) override;
    void acknowledged(int mid) override;
    void message(const std::string& topic, const std::string& payload) override;

    const MqttSettings settings_;
    PollLog& log_;
    const std::string target_;  // "HOST:PORT" for the log
    std::string password_;
    Spool spool_;
    MqttDelivery delivery_{spool_};
    std::atomic<bool> stopping_{false};
    std::mutex stopMutex_;  // with stopWake_: the wait between connection attempts ends on a stop
    std::condition_variable stopWake_;
    std::atomic<bool> linkUp_{false};  // connected to the broker: set by the connection thread
    std::thread thread_;

    std::mutex announceMutex_;  // guards announcer_: every bus worker publishes
    HomeAssistantAnnouncer announcer_{settings_};

    std::mutex sessionMutex_;         // guards session_ for wake() from the bus workers
    MqttSession* session_ = nullptr;  // the output thread's current session

    // Owned by the output's thread (set by the session's events).
    bool connected_ = false;
    std::string refusedWhy_;
    std::string lostWhy_;
    int statusMid_ = -1;
    std::vector<int> acknowledgements_;  // message ids acknowledged inside the last service
    bool statusAcknowledged_ = false;
    bool homeAssistantOnline_ = false;
};
