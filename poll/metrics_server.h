#pragma once
// The HTTP endpoint of [metrics] (cpp-httplib; not in the Windows build):
// GET /metrics gives the Prometheus text, GET /healthz "ok" (200) or why
// not (503). One thread listens, one more answers; nothing but these two
// paths is served, and nothing is ever read from a request but its path.

#include <memory>
#include <string>
#include <thread>

#include "poll/poll_config.h"
#include "poll/reading_ledger.h"

namespace httplib {
class Server;
}

class MetricsServer {
public:
    explicit MetricsServer(const ReadingLedger& ledger);
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // Binds the address and starts serving; false and why when it cannot.
    bool start(const MetricsSettings& settings, std::string& error);
    // The port it listens on (the chosen one for port 0).
    int port() const { return port_; }
    void stop();

private:
    const ReadingLedger& ledger_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};
