/*
 * Keeps one connection to the broker alive on a thread of its own while other threads hand
 * readings in. A reading becomes a batch of messages in the announcer, goes into the delivery and
 * wakes the current session, so that the thread's loop pumps it out. The thread connects, serves
 * until the link breaks or a stop is asked for, and waits between failed attempts. Session events
 * only set fields that the same thread reads after the network call. Where two locks are held
 * together, announceMutex_ is taken before sessionMutex_.
 */
#include "poll/mqtt_output.h"

#include <cstring>

#include "poll/discovery.h"
#include "poll/schedule.h"
#include "poll/secret_files.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Counted from the moment the socket is up: it limits the wait for the broker's answer, not the
// connect call before it.
constexpr auto connectTime = std::chrono::seconds(10);
// Counted from the first pass of serve() that sees the stop, not from the call of stop().
constexpr auto drainTime = std::chrono::seconds(5);
constexpr auto offlineTime = std::chrono::seconds(2);

}  // namespace

MqttOutput::MqttOutput(const PollConfig& config, PollLog& log)
    : settings_(config.mqtt), log_(log), target_(config.mqtt.host + ":" + std::to_string(config.mqtt.port)) {
    announcer_.setIntervals(config.meters);
}

// A std::thread that is destroyed while joinable ends the process, so the join in stop() must have
// happened first.
MqttOutput::~MqttOutput() { stop(); }

// The thread comes last because run() uses the password and the spool without a lock. When a step
// fails no thread exists, and a later stop() returns at once.
bool MqttOutput::start(std::string& error) {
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
    logNews();
    thread_ = std::thread([this] { run(); });
    return true;
}

// Does nothing when the thread never started or was joined before, so the destructor may call it
// again.
void MqttOutput::stop() {
    if (!thread_.joinable()) return;
    {
        // Set under the mutex of the wait in run(): otherwise the flag could change between that
        // wait's test and its sleep, and the notify would be missed.
        std::lock_guard<std::mutex> lock(stopMutex_);
        stopping_ = true;
    }
    stopWake_.notify_all();
    {
        // Ends a network wait that could last another second. run() clears session_ under this
        // mutex before the session is destroyed, so the pointer is valid here.
        std::lock_guard<std::mutex> lock(sessionMutex_);
        if (session_) session_->wake();
    }
    thread_.join();
}

// Changed MQTT settings are refused before anything is touched. Otherwise intervals and messages
// change under one lock, so no reading's batch gets in between them.
bool MqttOutput::reload(const PollConfig& next) {
    if (next.mqtt != settings_) return false;
    std::vector<std::string> meters;
    for (const PollMeter& meter : next.meters) meters.push_back(meter.name);
    std::lock_guard<std::mutex> lock(announceMutex_);
    announcer_.setIntervals(next.meters);
    deliver(announcer_.reloaded(meters));
    return true;
}

// The lock spans both making the messages and queueing them; released in between, two bus workers
// could queue their batches in the wrong order.
void MqttOutput::publish(const PollReading& reading) {
    std::lock_guard<std::mutex> lock(announceMutex_);
    deliver(announcer_.readingMessages(reading));
}

// Under announceMutex_, so batches reach the delivery in the order of the readings.
void MqttOutput::deliver(const std::vector<SpoolMessage>& batch) {
    // Queue first, wake second: woken earlier, the thread could pump an empty queue and go back to
    // its wait of up to 1000 ms.
    delivery_.enqueue(batch);
    logNews();
    std::lock_guard<std::mutex> lock(sessionMutex_);
    if (session_) session_->wake();
}

// Runs on the bus workers' threads as well as the output's; taking the news removes it, so each
// item is logged by one caller.
void MqttOutput::logNews() {
    const std::string& spool = settings_.spoolPath;
    for (const DeliveryNews& news : delivery_.takeNews()) {
        const std::string count = std::to_string(news.count);
        switch (news.kind) {
            case DeliveryNews::Kind::writeFailed:
                log_.error("MQTT: cannot write the spool " + spool + ": " + std::strerror(news.errorNumber) +
                           "; messages for the broker are lost until it can be written again");
                break;
            case DeliveryNews::Kind::writeRecovered:
                log_.notice("MQTT: the spool " + spool + " is written again; " + count +
                            " message(s) were lost while it could not be written");
                break;
            case DeliveryNews::Kind::full:
                log_.warning("MQTT: the spool " + spool + " is full (" + std::to_string(settings_.spoolLimit) +
                             " messages); the oldest messages are dropped");
                break;
            case DeliveryNews::Kind::fullOver:
                log_.notice("MQTT: " + count + " message(s) were dropped while the spool " + spool + " was full");
                break;
            case DeliveryNews::Kind::skipped:
                log_.warning("MQTT: " + count + " line(s) of the spool " + spool +
                             " held no whole message and were skipped");
                break;
            case DeliveryNews::Kind::none:
                break;
        }
    }
}

OutputState MqttOutput::state() { return {true, linkUp_.load(), spool_.size()}; }

void MqttOutput::connected() { connected_ = true; }
void MqttOutput::refused(const std::string& why) { refusedWhy_ = why; }
// The first reason of an attempt is kept, and connectOnce() clears it for the next one.
void MqttOutput::lost(const std::string& why) {
    if (lostWhy_.empty()) lostWhy_ = why;
}
// libmosquitto calls this holding its own locks: the acknowledgement is only
// noted here and handed to the delivery once the session's service has
// returned, so no lock of the delivery is ever taken inside the library.
void MqttOutput::acknowledged(int mid) {
    // The status message goes straight to the session, past the delivery, so its id must not be
    // handed on as one of the delivery's.
    if (mid == statusMid_) {
        statusAcknowledged_ = true;
        return;
    }
    acknowledgements_.push_back(mid);
}

bool MqttOutput::service(MqttSession& session, std::chrono::milliseconds wait) {
    // Acknowledgements are handed on even when the connection broke in this call, so linkLost()
    // does not put messages back into the spool that the broker has confirmed.
    const bool open = session.service(wait);
    for (int mid : acknowledgements_) delivery_.acknowledged(mid);
    acknowledgements_.clear();
    return open;
}
void MqttOutput::message(const std::string& topic, const std::string& payload) {
    if (topic == announcer_.homeAssistantStatusTopic() && payload == "online") homeAssistantOnline_ = true;
}

// One attempt: opens the socket, then runs the network in steps of 100 ms until the broker
// accepts, refuses, drops the link, the time is up or a stop comes.
MqttOutput::Attempt MqttOutput::connectOnce(MqttSession& session, std::string& why) {
    connected_ = false;
    refusedWhy_.clear();
    lostWhy_.clear();
    if (!session.connect(statusTopic(settings_), why)) return Attempt::failed;
    const auto deadline = Clock::now() + connectTime;
    while (!connected_ && refusedWhy_.empty() && Clock::now() < deadline && !stopping_)
        if (!service(session, milliseconds(100))) break;
    // Tested before the stop, so a connection made just as the output stops still goes through
    // serve() and says "offline" properly.
    if (connected_) return Attempt::connected;
    if (stopping_) return Attempt::stopping;
    why = !refusedWhy_.empty() ? refusedWhy_ : !lostWhy_.empty() ? lostWhy_ : "no answer from the broker";
    return Attempt::failed;
}

bool MqttOutput::serve(MqttSession& session) {
    // Published before the delivery may send, so "online" goes out ahead of the readings. The id
    // is kept for acknowledged() to tell it apart.
    statusMid_ = session.publish({statusTopic(settings_), "online", true});
    if (settings_.discovery) session.subscribe(announcer_.homeAssistantStatusTopic());
    delivery_.connected();
    auto stopAt = Clock::time_point::max();
    while (true) {
        if (homeAssistantOnline_) {
            // Home Assistant (re)started: it forgot what it was told.
            homeAssistantOnline_ = false;
            std::lock_guard<std::mutex> lock(announceMutex_);
            deliver(announcer_.rediscovery());
        }
        // Pumping comes before the stop test, so messages queued just before the stop still get
        // their chance.
        if (!delivery_.pump(session)) return false;
        logNews();
        if (stopping_) {
            // The largest time point means that no stop was seen yet; the deadline is set once and
            // later passes leave it alone.
            if (stopAt == Clock::time_point::max()) stopAt = Clock::now() + drainTime;
            if (delivery_.inFlight() == 0 && delivery_.idle()) return true;
            // Time is up, yet this is an orderly end: what is left goes to the spool through
            // delivery_.stop() in run().
            if (Clock::now() >= stopAt) return true;
        }
        // wake() cuts the long wait short when a batch arrives; the short one keeps the drain
        // deadline checked about every 50 ms.
        if (!service(session, milliseconds(stopping_ ? 50 : 1000))) return false;
    }
}

// After a clean disconnect the broker does not send the last will, so "offline" has to be
// published here. The flag is reset first because the acknowledgement of "online" has usually set
// it.
void MqttOutput::sayOffline(MqttSession& session) {
    statusAcknowledged_ = false;
    statusMid_ = session.publish({statusTopic(settings_), "offline", true});
    const auto until = Clock::now() + offlineTime;
    while (statusMid_ >= 0 && !statusAcknowledged_ && Clock::now() < until && service(session, milliseconds(50))) {}
    session.disconnect();
}

void MqttOutput::run() {
    ReconnectBackoff backoff;
    // One error per outage: a lost link followed by five failed attempts logs one line, until a
    // connection succeeds.
    bool reportedAway = false;
    while (!stopping_) {
        MqttSession session(settings_, password_, *this);
        {
            std::lock_guard<std::mutex> lock(sessionMutex_);
            session_ = &session;
        }
        std::string why;
        const Attempt attempt = connectOnce(session, why);
        bool stopped = false;
        if (attempt == Attempt::connected) {
            backoff.succeeded();
            log_.info("MQTT: connected to " + target_);
            reportedAway = false;
            linkUp_ = true;
            stopped = serve(session);
            linkUp_ = false;
            if (stopped) {
                sayOffline(session);
            } else {
                delivery_.linkLost();
                log_.error("MQTT: the connection to " + target_ +
                           " was lost: " + (lostWhy_.empty() ? std::string("the broker refused a message") : lostWhy_) +
                           "; readings go to the spool");
                reportedAway = true;
            }
        } else if (attempt == Attempt::failed) {
            if (!reportedAway)
                log_.error("MQTT: cannot connect to " + target_ + ": " + why + "; readings go to the spool");
            reportedAway = true;
        }
        {
            // Must come before the end of the loop body, where the session is destroyed while
            // workers may still want to wake it.
            std::lock_guard<std::mutex> lock(sessionMutex_);
            session_ = nullptr;
        }
        logNews();
        // A link that had been up is tried again at once; only a failed attempt goes on to the
        // growing wait.
        if (stopped || stopping_ || attempt == Attempt::connected) continue;
        // The wait before the next attempt; a stop ends it.
        std::unique_lock<std::mutex> lock(stopMutex_);
        stopWake_.wait_for(lock, milliseconds(backoff.failed()), [this] { return stopping_.load(); });
    }
    // Runs after the last session is gone, so no acknowledgement can come any more and the rest
    // can be spooled.
    delivery_.stop();
    logNews();
    if (spool_.size() > 0)
        log_.notice("MQTT: " + std::to_string(spool_.size()) + " message(s) stay in the spool " + settings_.spoolPath);
}
