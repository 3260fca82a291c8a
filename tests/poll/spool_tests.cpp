// The spool and the delivery state machine of the MQTT output, without a
// broker: what is kept, in which order, what survives a crash, a damaged
// file or a full disk, and what is said about it.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "poll/mqtt_delivery.h"
#include "poll/spool.h"

namespace {

// Each test process its own folder: other builds may run these tests at the same time.
std::string tempPath(const std::string& name) {
    const auto dir = std::filesystem::temp_directory_path() / ("quorvel-spool-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / name).string();
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".head");
    return path;
}

SpoolMessage state(int n) { return {"q/m/state", "{\"n\": " + std::to_string(n) + "}", true}; }

std::vector<std::string> payloads(const std::vector<SpoolMessage>& messages) {
    std::vector<std::string> out;
    for (const SpoolMessage& m : messages) out.push_back(m.payload);
    return out;
}

// A link that records what it was given and acknowledges on request.
class RecordingLink : public DeliveryLink {
public:
    int publish(const SpoolMessage& message) override {
        if (refuse) return -1;
        sent.push_back(message);
        return ++lastMid;
    }
    std::vector<SpoolMessage> sent;
    int lastMid = 0;
    bool refuse = false;
};

}  // namespace

TEST(PollSpool, KeepsOrderAcrossReopeningAndDropsTheOldestWhenFull) {
    const std::string path = tempPath("order.spool");
    std::string error;
    {
        Spool spool;
        ASSERT_TRUE(spool.open(path, 3, error)) << error;
        const SpoolWrite w = spool.append({state(1), state(2), state(3), state(4)});
        EXPECT_TRUE(w.written);
        EXPECT_EQ(w.dropped, 1);
        EXPECT_EQ(spool.size(), 3);
        EXPECT_EQ(payloads(spool.front(1)), std::vector<std::string>{"{\"n\": 2}"});
        spool.pop(1);
        ASSERT_TRUE(spool.append({{"q/m/availability", "online", false}}).written);
    }
    // A new process finds what was not sent, in order.
    Spool spool;
    ASSERT_TRUE(spool.open(path, 3, error)) << error;
    EXPECT_EQ(spool.size(), 3);
    const std::vector<SpoolMessage> all = spool.front(10);
    EXPECT_EQ(payloads(all), (std::vector<std::string>{"{\"n\": 3}", "{\"n\": 4}", "online"}));
    EXPECT_FALSE(all.back().retain);
    spool.pop(3);
    EXPECT_TRUE(spool.front(1).empty());
    EXPECT_EQ(spool.size(), 0);
    EXPECT_EQ(std::filesystem::file_size(path), 0u);  // all sent: nothing stays on the disk
}

TEST(PollSpool, LinesThatAreNoWholeMessageAreSkippedAndCounted) {
    const std::string path = tempPath("damaged.spool");
    const std::string good1 = spoolLine(state(1));
    const std::string good2 = spoolLine(state(2));
    std::string flipped = spoolLine(state(3));
    flipped[flipped.find('3')] = '4';  // a changed byte: the checksum no longer fits
    {
        std::ofstream(path, std::ios::binary) << "no tabs at all\n"  // the line that jammed MQTT
                                              << good1 << "R\tq/m/state\t{\"n\": 1\t0123\n"  // wrong checksum field
                                              << flipped << std::string(40, '\0') << "\n"    // zeros of a crash
                                              << "R\tq/m/state\t{\"old\": 1}\n"              // the earlier form
                                              << good2 << "R\tq/m/state\t{\"n\":";           // torn at the end
    }
    Spool spool;
    std::string error;
    ASSERT_TRUE(spool.open(path, 100, error)) << error;
    EXPECT_EQ(spool.size(), 3);
    EXPECT_EQ(payloads(spool.front(10)), (std::vector<std::string>{"{\"n\": 1}", "{\"old\": 1}", "{\"n\": 2}"}));
    EXPECT_GE(spool.skipped(), 5);
    // The next message starts on a line of its own.
    ASSERT_TRUE(spool.append({state(5)}).written);
    spool.pop(3);
    EXPECT_EQ(payloads(spool.front(10)), std::vector<std::string>{"{\"n\": 5}"});
}

TEST(PollSpool, ACutFileIsCountedAgainAndReportsNoMessageThatIsGone) {
    const std::string path = tempPath("cut.spool");
    Spool spool;
    std::string error;
    ASSERT_TRUE(spool.open(path, 100, error)) << error;
    ASSERT_TRUE(spool.append({state(1), state(2), state(3), state(4)}).written);
    // Someone cuts the file in the middle of the third message.
    const std::string line = spoolLine(state(1));
    std::filesystem::resize_file(path, line.size() * 2 + 5);
    EXPECT_EQ(spool.size(), 2);
    EXPECT_EQ(payloads(spool.front(10)), (std::vector<std::string>{"{\"n\": 1}", "{\"n\": 2}"}));
    ASSERT_TRUE(spool.append({state(5)}).written);
    EXPECT_EQ(payloads(spool.front(10)), (std::vector<std::string>{"{\"n\": 1}", "{\"n\": 2}", "{\"n\": 5}"}));
    // Cut below the head: nothing that was sent comes back, nothing gone is counted.
    spool.pop(2);
    std::filesystem::resize_file(path, 0);
    EXPECT_EQ(spool.size(), 0);
    EXPECT_TRUE(spool.front(10).empty());
}

TEST(PollSpool, AFileSizeLimitFailsTheWriteAndLeavesNoTornLine) {
    const std::string path = tempPath("limit.spool");
    Spool spool;
    std::string error;
    ASSERT_TRUE(spool.open(path, 100000, error)) << error;
    ASSERT_TRUE(spool.append({state(1)}).written);
    const auto size = std::filesystem::file_size(path);
    // RLIMIT_FSIZE as a full disk would: the write stops in the middle of a batch.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = size + 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const SpoolWrite failed = spool.append({state(2), state(3)});
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_FALSE(failed.written);
    EXPECT_EQ(failed.errorNumber, EFBIG);
    EXPECT_EQ(std::filesystem::file_size(path), size);
    EXPECT_EQ(spool.size(), 1);
    // Usable again afterwards.
    ASSERT_TRUE(spool.append({state(4)}).written);
    EXPECT_EQ(payloads(spool.front(10)), (std::vector<std::string>{"{\"n\": 1}", "{\"n\": 4}"}));
}

TEST(PollDelivery, StraightToTheBrokerWhileConnectedThroughTheSpoolWhileAway) {
    const std::string path = tempPath("delivery.spool");
    Spool spool;
    std::string error;
    ASSERT_TRUE(spool.open(path, 1000, error)) << error;
    MqttDelivery delivery(spool, 4);
    RecordingLink link;
    EXPECT_EQ(delivery.state(), DeliveryState::offline);

    delivery.enqueue({state(1), state(2)});  // before the first connection: into the spool
    EXPECT_EQ(spool.size(), 2);
    delivery.connected();
    EXPECT_EQ(delivery.state(), DeliveryState::draining);
    delivery.enqueue({state(3), state(4), state(5)});  // new ones wait in memory behind the spool
    EXPECT_EQ(spool.size(), 2);
    ASSERT_TRUE(delivery.pump(link));
    // The window: four on their way, the spool's first.
    EXPECT_EQ(payloads(link.sent), (std::vector<std::string>{"{\"n\": 1}", "{\"n\": 2}", "{\"n\": 3}", "{\"n\": 4}"}));
    EXPECT_EQ(delivery.inFlight(), 4u);
    delivery.acknowledged(2);  // out of order: nothing leaves the spool before 1
    EXPECT_EQ(spool.size(), 2);
    delivery.acknowledged(1);
    EXPECT_EQ(spool.size(), 0);
    EXPECT_EQ(delivery.state(), DeliveryState::live);
    ASSERT_TRUE(delivery.pump(link));
    EXPECT_EQ(link.sent.size(), 5u);

    // Live: nothing touches the disk.
    delivery.acknowledged(3);
    delivery.enqueue({state(6)});
    ASSERT_TRUE(delivery.pump(link));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);

    // The link drops with 4, 5 and 6 unacknowledged: they go to the spool in
    // order, then what comes while away.
    delivery.linkLost();
    EXPECT_EQ(delivery.state(), DeliveryState::offline);
    delivery.enqueue({state(7)});
    EXPECT_EQ(payloads(spool.front(10)),
              (std::vector<std::string>{"{\"n\": 4}", "{\"n\": 5}", "{\"n\": 6}", "{\"n\": 7}"}));

    // Back: sent again in order; a late acknowledgement of the old link changes nothing.
    RecordingLink second;
    second.lastMid = 100;
    delivery.acknowledged(4);
    EXPECT_EQ(spool.size(), 4);
    delivery.connected();
    ASSERT_TRUE(delivery.pump(second));
    EXPECT_EQ(payloads(second.sent),
              (std::vector<std::string>{"{\"n\": 4}", "{\"n\": 5}", "{\"n\": 6}", "{\"n\": 7}"}));
    for (int mid = 101; mid <= 104; ++mid) delivery.acknowledged(mid);
    EXPECT_TRUE(delivery.idle());
    EXPECT_TRUE(delivery.takeNews().empty());

    // A link that refuses a message is reported; the message stays for the next one.
    delivery.enqueue({state(8)});
    RecordingLink refusing;
    refusing.refuse = true;
    EXPECT_FALSE(delivery.pump(refusing));
    delivery.linkLost();
    EXPECT_EQ(payloads(spool.front(10)), std::vector<std::string>{"{\"n\": 8}"});
}

TEST(PollDelivery, AFullSpoolAndAFailingDiskAreReportedOncePerOutage) {
    const std::string path = tempPath("full.spool");
    Spool spool;
    std::string error;
    ASSERT_TRUE(spool.open(path, 3, error)) << error;
    MqttDelivery delivery(spool, 8);
    for (int i = 1; i <= 10; ++i) delivery.enqueue({state(i)});
    std::vector<DeliveryNews> news = delivery.takeNews();
    ASSERT_EQ(news.size(), 1u);
    EXPECT_EQ(news[0].kind, DeliveryNews::Kind::full);
    EXPECT_EQ(spool.size(), 3);
    // Drained: one line with the count.
    RecordingLink link;
    delivery.connected();
    ASSERT_TRUE(delivery.pump(link));
    EXPECT_EQ(payloads(link.sent), (std::vector<std::string>{"{\"n\": 8}", "{\"n\": 9}", "{\"n\": 10}"}));
    for (int mid = 1; mid <= 3; ++mid) delivery.acknowledged(mid);
    news = delivery.takeNews();
    ASSERT_EQ(news.size(), 1u);
    EXPECT_EQ(news[0].kind, DeliveryNews::Kind::fullOver);
    EXPECT_EQ(news[0].count, 7);

    // A disk that cannot be written: one line when it starts, one with the count when it is over.
    delivery.linkLost();
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit none = old;
    none.rlim_cur = 1;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
    for (int i = 11; i <= 15; ++i) delivery.enqueue({state(i)});
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &previous, nullptr);
    news = delivery.takeNews();
    ASSERT_EQ(news.size(), 1u);
    EXPECT_EQ(news[0].kind, DeliveryNews::Kind::writeFailed);
    EXPECT_EQ(news[0].errorNumber, EFBIG);
    delivery.enqueue({state(16)});
    news = delivery.takeNews();
    ASSERT_EQ(news.size(), 1u);
    EXPECT_EQ(news[0].kind, DeliveryNews::Kind::writeRecovered);
    EXPECT_EQ(news[0].count, 5);
    EXPECT_EQ(payloads(spool.front(10)), std::vector<std::string>{"{\"n\": 16}"});
}

TEST(PollDelivery, ABrokerThatDoesNotKeepUpMovesTheWaitingMessagesToTheSpool) {
    const std::string path = tempPath("slow.spool");
    Spool spool;
    std::string error;
    ASSERT_TRUE(spool.open(path, 100000, error)) << error;
    MqttDelivery delivery(spool, 2);
    RecordingLink link;
    delivery.connected();
    const int total = static_cast<int>(MqttDelivery::memoryLimit) + 10;
    for (int i = 1; i <= total; ++i) {
        delivery.enqueue({state(i)});
        if (i == 1) {
            ASSERT_TRUE(delivery.pump(link));
        }
    }
    EXPECT_GT(spool.size(), 0);
    EXPECT_EQ(delivery.state(), DeliveryState::draining);
    // Everything still arrives once and in order.
    int mid = 0;
    while (!delivery.idle()) {
        ASSERT_TRUE(delivery.pump(link));
        delivery.acknowledged(++mid);
        ASSERT_LE(mid, total);
    }
    ASSERT_EQ(link.sent.size(), static_cast<std::size_t>(total));
    for (int i = 0; i < total; ++i) EXPECT_EQ(link.sent[static_cast<std::size_t>(i)], state(i + 1));
}

TEST(PollDelivery, MessagesDroppedFromAFullSpoolWhileOnTheirWayTakeNothingNewerOff) {
    const std::string path = tempPath("dropped.spool");
    Spool spool;
    std::string error;
    ASSERT_TRUE(spool.open(path, 3, error)) << error;
    MqttDelivery delivery(spool, 2);
    delivery.enqueue({state(1), state(2), state(3)});
    delivery.connected();
    RecordingLink link;
    ASSERT_TRUE(delivery.pump(link));  // 1 and 2 on their way
    ASSERT_EQ(link.sent.size(), 2u);
    // A broker that does not keep up: memory overflows into the full spool,
    // which drops its oldest, 1 and 2 among them.
    const int total = static_cast<int>(MqttDelivery::memoryLimit) + 1;
    for (int i = 0; i < total; ++i) delivery.enqueue({state(100 + i)});
    delivery.acknowledged(1);
    delivery.acknowledged(2);
    EXPECT_EQ(spool.size(), 3);  // the acknowledgements took none of the newest off
    ASSERT_TRUE(delivery.pump(link));
    ASSERT_EQ(link.sent.size(), 4u);
    EXPECT_EQ(link.sent[2], state(100 + total - 3));
    EXPECT_EQ(link.sent[3], state(100 + total - 2));
}
