/*
 * Brings messages to the broker through memory_ while the link keeps up, and through the spool
 * when it does not or is down. enqueue takes messages in, pump publishes until window_ messages
 * are on their way, and acknowledged removes them; connected, linkLost and stop change the state
 * that decides the path. fromSpool_ mirrors the head of the spool entry for entry, and a spooled
 * message leaves the spool only after its acknowledgement, unless the spool drops it. The write,
 * note and spill helpers take no lock and rely on their caller holding mutex_.
 */
#include "poll/mqtt_delivery.h"

const char* deliveryStateName(DeliveryState state) {
    switch (state) {
        case DeliveryState::offline:
            return "offline";
        case DeliveryState::draining:
            return "draining";
        case DeliveryState::live:
            return "live";
        case DeliveryState::stopped:
            return "stopped";
    }
    return "?";
}

void MqttDelivery::write(const std::vector<SpoolMessage>& batch) {
    // An empty batch proves nothing about the spool, so it must not end a write outage.
    if (batch.empty()) return;
    const SpoolWrite result = spool_.append(batch);
    if (!result.written) {
        // Only the first failure of an outage makes news. Batches of 3 and 2 lost in a row give
        // one writeFailed, and the next success one writeRecovered with the count 5.
        if (!writeFailing_) news_.push_back({DeliveryNews::Kind::writeFailed, result.errorNumber, 0});
        writeFailing_ = true;
        lostInOutage_ += static_cast<std::int64_t>(batch.size());
        return;
    }
    if (writeFailing_) news_.push_back({DeliveryNews::Kind::writeRecovered, 0, lostInOutage_});
    writeFailing_ = false;
    lostInOutage_ = 0;
    if (result.dropped > 0) {
        // The spool dropped its oldest: those of them on their way are no
        // longer at its head, and their acknowledgement must not take newer ones off.
        for (std::int64_t i = 0; i < result.dropped && !fromSpool_.empty(); ++i) fromSpool_.pop_front();
        // Reported once; the drops add up until noteDrained finds the spool empty and reports
        // their sum.
        if (!full_) news_.push_back({DeliveryNews::Kind::full, 0, 0});
        full_ = true;
        droppedInOutage_ += result.dropped;
    }
}

void MqttDelivery::noteSkipped() {
    // The spool gives a running total, so only the growth is news: 5 now after 3 reported gives 2.
    const std::int64_t skipped = spool_.skipped();
    if (skipped > skippedReported_) news_.push_back({DeliveryNews::Kind::skipped, 0, skipped - skippedReported_});
    skippedReported_ = skipped;
}

void MqttDelivery::noteDrained() {
    // Does nothing until the last spooled message is acknowledged and taken off. Only then does
    // draining turn into live and a full spool count as over.
    if (!fromSpool_.empty() || spool_.size() > 0) return;
    if (state_ == DeliveryState::draining) state_ = DeliveryState::live;
    if (full_) news_.push_back({DeliveryNews::Kind::fullOver, 0, droppedInOutage_});
    full_ = false;
    droppedInOutage_ = 0;
}

// Memory messages not yet sent go to the spool (a broker that does not keep
// up); those on their way stay and are acknowledged from memory.
void MqttDelivery::spillUnsent() {
    std::vector<SpoolMessage> batch;
    // pump sends memory_ from front to back, so the unsent messages (mid below 0) stand at its
    // end. Taking them from the back and inserting each at the front keeps their order: with 1
    // sent and 2, 3 unsent, the batch is 2, 3.
    while (!memory_.empty() && memory_.back().mid < 0) {
        batch.insert(batch.begin(), std::move(memory_.back().message));
        memory_.pop_back();
    }
    write(batch);
    // Makes pump read from the spool again; in the live state it looks only at the queues.
    if (!batch.empty()) state_ = DeliveryState::draining;
}

void MqttDelivery::spillUnacknowledged() {
    std::vector<SpoolMessage> batch;
    // A message that was sent but not acknowledged is stored again and may reach the broker twice;
    // leaving it out could lose it.
    for (Outgoing& o : memory_)
        if (!o.acknowledged) batch.push_back(std::move(o.message));
    memory_.clear();
    fromSpool_.clear();  // they are still in the spool
    write(batch);
}

void MqttDelivery::enqueue(const std::vector<SpoolMessage>& batch) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Without a link the messages go straight to the spool.
    if (state_ == DeliveryState::offline || state_ == DeliveryState::stopped) {
        write(batch);
        return;
    }
    // A mid of -1 marks a message as not yet sent.
    for (const SpoolMessage& m : batch) memory_.push_back({m, -1, false});
    // Above the limit all unsent messages move out, not just the excess. Those on their way stay,
    // so memory_ may still be longer than the limit.
    if (memory_.size() > memoryLimit) spillUnsent();
}

void MqttDelivery::connected() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ == DeliveryState::stopped) return;
    // Nothing sent over an earlier link counts as on its way; pump reads the spool again from its
    // head.
    fromSpool_.clear();
    state_ = spool_.size() > 0 ? DeliveryState::draining : DeliveryState::live;
}

void MqttDelivery::acknowledged(int mid) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto mark = [mid](std::deque<Outgoing>& queue) {
        for (Outgoing& o : queue)
            if (o.mid == mid && !o.acknowledged) {
                o.acknowledged = true;
                return true;
            }
        return false;
    };
    if (mark(fromSpool_)) {
        std::size_t done = 0;
        // Messages can be taken off the spool only at its head, so only an unbroken acknowledged
        // run goes. If 2 and 3 are acknowledged before 1, nothing is removed; the acknowledgement
        // of 1 then removes all three.
        while (!fromSpool_.empty() && fromSpool_.front().acknowledged) {
            fromSpool_.pop_front();
            ++done;
        }
        spool_.pop(done);
        noteSkipped();
        noteDrained();
    } else if (mark(memory_)) {
        while (!memory_.empty() && memory_.front().acknowledged) memory_.pop_front();
    }
}

// Returns false only when the link refuses a message. Its mid stays negative, so it still counts
// as unsent and is the first choice of the next call.
bool MqttDelivery::pump(DeliveryLink& link) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ == DeliveryState::offline || state_ == DeliveryState::stopped) return true;
    auto sending = [this] {
        std::size_t n = 0;
        for (const Outgoing& o : fromSpool_) n += o.mid >= 0 && !o.acknowledged;
        for (const Outgoing& o : memory_) n += o.mid >= 0 && !o.acknowledged;
        return n;
    };
    std::size_t flying = sending();
    auto send = [&](Outgoing& o) {
        o.mid = link.publish(o.message);
        ++flying;
        return o.mid >= 0;
    };
    while (flying < window_) {
        Outgoing* next = nullptr;
        // Spooled messages already loaded go first, then more from the spool, and memory_ last,
        // since it holds what came in after the spool was filled.
        for (Outgoing& o : fromSpool_)
            if (o.mid < 0) {
                next = &o;
                break;
            }
        if (!next && state_ == DeliveryState::draining) {
            // The spool's next messages after those already on their way.
            const std::vector<SpoolMessage> more = spool_.front(fromSpool_.size() + window_);
            noteSkipped();
            for (std::size_t i = fromSpool_.size(); i < more.size(); ++i) fromSpool_.push_back({more[i], -1, false});
            for (Outgoing& o : fromSpool_)
                if (o.mid < 0) {
                    next = &o;
                    break;
                }
            if (!next) noteDrained();
        }
        // Memory gets its turn as soon as the spool has nothing unsent, even while spooled
        // messages still await their acknowledgement.
        if (!next)
            for (Outgoing& o : memory_)
                if (o.mid < 0) {
                    next = &o;
                    break;
                }
        if (!next) return true;
        if (!send(*next)) return false;
    }
    return true;
}

void MqttDelivery::linkLost() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A link that ends after stop must not turn the state back to offline, from where connected
    // could start the delivery again.
    if (state_ == DeliveryState::stopped) return;
    state_ = DeliveryState::offline;
    spillUnacknowledged();
}

void MqttDelivery::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = DeliveryState::stopped;
    spillUnacknowledged();
}

std::vector<DeliveryNews> MqttDelivery::takeNews() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<DeliveryNews> news;
    // The swap empties news_, so each item is handed out once.
    news.swap(news_);
    return news;
}

DeliveryState MqttDelivery::state() {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

bool MqttDelivery::idle() {
    std::lock_guard<std::mutex> lock(mutex_);
    // True only when nothing waits in memory or in the spool, messages awaiting acknowledgement
    // included.
    return memory_.empty() && fromSpool_.empty() && spool_.size() == 0;
}

std::size_t MqttDelivery::inFlight() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t n = 0;
    for (const Outgoing& o : fromSpool_) n += o.mid >= 0 && !o.acknowledged;
    for (const Outgoing& o : memory_) n += o.mid >= 0 && !o.acknowledged;
    return n;
}
