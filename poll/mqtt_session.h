#pragma once
// A thin session over libmosquitto: one connection to the broker (TLS and
// login as configured), publishing with QoS 1, the broker's
// acknowledgements and the messages of a subscription, reported to an
// events object. The network is run by the owner's thread (service());
// wake() may be called from any thread to end a wait early.

#include <chrono>
#include <functional>
#include <string>

#include "poll/mqtt_delivery.h"
#include "poll/poll_config.h"
#include "poll/spool.h"

struct mosquitto;

class MqttSessionEvents {
public:
    virtual ~MqttSessionEvents() = default;
    virtual void connected() = 0;
    virtual void refused(const std::string& why) = 0;
    virtual void lost(const std::string& why) = 0;
    virtual void acknowledged(int mid) = 0;
    virtual void message(const std::string& topic, const std::string& payload) = 0;
};

class MqttSession : public DeliveryLink {
public:
    MqttSession(const MqttSettings& settings, const std::string& password, MqttSessionEvents& events);
    ~MqttSession() override;
    MqttSession(const MqttSession&) = delete;
    MqttSession& operator=(const MqttSession&) = delete;

    // Opens the connection (the broker's answer comes through the events);
    // false and why when it cannot even start. With TLS set and no way to
    // set it up no connection is made: never one in plain text instead.
    // The broker publishes `willTopic` "offline" (retained) when the
    // connection breaks without a clean end.
    bool connect(const std::string& willTopic, std::string& why);
    // The message id, or -1 when the connection cannot take it.
    int publish(const SpoolMessage& message) override;
    void subscribe(const std::string& topic);
    // Runs the network until something happened or the time passed;
    // false once the connection is gone.
    bool service(std::chrono::milliseconds wait);
    void wake();
    // A clean end: DISCONNECT, so the broker does not send the last will.
    void disconnect();

private:
    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);
    static void onMessage(mosquitto*, void* self, const struct mosquitto_message* message);

    const MqttSettings& settings_;
    const std::string& password_;
    MqttSessionEvents& events_;
    mosquitto* client_ = nullptr;
    int wakeRead_ = -1;  // a pipe: wake() writes a byte, service() wakes up
    int wakeWrite_ = -1;
    bool open_ = false;  // the socket is up (CONNACK may still be on its way)
};
