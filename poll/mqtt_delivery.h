#pragma once
// The way of the poller's MQTT messages to the broker, as a state machine
// that needs no broker to be tested: it is told what the connection does
// (connected, acknowledged, lost) and hands messages to a link.
//
//   offline    no connection: every batch goes to the spool (fsync'd)
//   draining   connected, the spool's messages go first, new ones wait in memory
//   live       connected, messages go straight to the broker; several
//              (the window) may wait for their acknowledgement at once
//   stopped    nothing more is sent; what was not acknowledged is in the spool
//
// Messages leave the spool or memory only when the broker acknowledged them
// (QoS 1), and the broker gets them in the order of the readings. When the
// link drops, the messages in memory that were not acknowledged go to the
// spool, in order, before any newer one. Thread-safe: batches come from
// every bus worker, the link's events from the connection's thread.

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "poll/spool.h"

enum class DeliveryState { offline, draining, live, stopped };

const char* deliveryStateName(DeliveryState state);

// Where the delivery hands its messages: the session's publish. Returns the
// message id, or -1 when the link cannot take it (it is then treated as lost).
class DeliveryLink {
public:
    virtual ~DeliveryLink() = default;
    virtual int publish(const SpoolMessage& message) = 0;
};

// What went wrong with the spool, for the log: reported once per outage
// and once more when it is over.
struct DeliveryNews {
    enum class Kind { none, writeFailed, writeRecovered, full, fullOver, skipped };
    Kind kind = Kind::none;
    int errorNumber = 0;     // writeFailed: errno
    std::int64_t count = 0;  // messages lost (writeRecovered), dropped (fullOver), lines skipped (skipped)
};

class MqttDelivery {
public:
    static constexpr std::size_t defaultWindow = 32;
    // More messages than this in memory waiting for a slow broker go to the spool.
    static constexpr std::size_t memoryLimit = 2000;

    MqttDelivery(Spool& spool, std::size_t window = defaultWindow) : spool_(spool), window_(window) {}

    // A reading's messages, in order.
    void enqueue(const std::vector<SpoolMessage>& batch);

    // The connection's events (the connection's thread).
    void connected();
    void acknowledged(int mid);
    // Everything not acknowledged goes (back) to the spool; offline.
    void linkLost();
    // Sends what the window allows; false when the link refused a message
    // (the caller then treats the connection as lost).
    bool pump(DeliveryLink& link);
    // The poller stops: whatever is not acknowledged goes to the spool.
    void stop();

    // What happened to the spool since the last call, for the log.
    std::vector<DeliveryNews> takeNews();

    DeliveryState state();
    // Nothing is waiting: no message in memory, in flight or in the spool.
    bool idle();
    std::size_t inFlight();

private:
    struct Outgoing {
        SpoolMessage message;
        int mid = -1;  // -1: not sent yet
        bool acknowledged = false;
    };
    void spillUnsent();
    void spillUnacknowledged();
    void write(const std::vector<SpoolMessage>& batch);
    void noteSkipped();
    void noteDrained();

    std::mutex mutex_;
    Spool& spool_;
    const std::size_t window_;
    DeliveryState state_ = DeliveryState::offline;
    std::deque<Outgoing> fromSpool_;  // the spool's oldest messages, sent while draining
    std::deque<Outgoing> memory_;     // newer messages, not yet in the spool
    bool writeFailing_ = false;       // the spool cannot be written (one outage)
    std::int64_t lostInOutage_ = 0;
    bool full_ = false;  // the spool dropped old messages (one outage)
    std::int64_t droppedInOutage_ = 0;
    std::int64_t skippedReported_ = 0;
    std::vector<DeliveryNews> news_;
};
