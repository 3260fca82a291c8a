/*
 * Answers HTTP requests with texts made from the ledger at the moment of the request. start binds
 * on the caller's thread, so a failure to bind can be returned, and then leaves the listening to
 * thread_. stop ends the listening, joins the thread and frees the server; the ledger is held by
 * reference and must outlive all of this.
 */
#include "poll/metrics_server.h"

#include <httplib.h>

#include <chrono>

#include "poll/metrics_text.h"

MetricsServer::MetricsServer(const ReadingLedger& ledger) : ledger_(ledger) {}

MetricsServer::~MetricsServer() { stop(); }

bool MetricsServer::start(const MetricsSettings& settings, std::string& error) {
    server_ = std::make_unique<httplib::Server>();
    httplib::Server& server = *server_;
    // A scraper every few seconds needs no pool of threads.
    server.new_task_queue = [] { return new httplib::ThreadPool(1); };
    // With one thread to answer, a stalled client holds up the others; these limits bound how
    // long.
    server.set_read_timeout(5, 0);
    server.set_write_timeout(5, 0);
    server.set_keep_alive_max_count(10);
    server.set_payload_max_length(4096);
    server.Get("/metrics", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content(metricsText(ledger_), "text/plain; version=0.0.4; charset=utf-8");
    });
    server.Get("/healthz", [this](const httplib::Request&, httplib::Response& response) {
        bool healthy = true;
        const std::string text = healthText(ledger_, healthy);
        // healthText has set `healthy` by now, so the status and the text come from the same look
        // at the ledger.
        response.status = healthy ? 200 : 503;
        response.set_content(text, "text/plain; charset=utf-8");
    });
    const std::string where = settings.host + ":" + std::to_string(settings.port);
    // Port 0 lets the system choose, and port_ then holds its choice.
    if (settings.port == 0) {
        port_ = server.bind_to_any_port(settings.host);
        if (port_ <= 0) {
            error = "metrics: cannot listen on " + settings.host + " (any port)";
            server_.reset();
            return false;
        }
    } else if (!server.bind_to_port(settings.host, settings.port)) {
        error = "metrics: cannot listen on " + where + " (in use, or no such address)";
        server_.reset();
        return false;
    } else {
        port_ = settings.port;
    }
    // The thread uses the server by reference, so server_ may be reset only after the join. The
    // wait below takes at most about a second, 500 steps of 2 ms.
    thread_ = std::thread([&server] { server.listen_after_bind(); });
    // stop() only ends a server that already runs: wait for it, so a stop
    // right after the start cannot leave the thread listening for good.
    for (int i = 0; i < 500 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
}

void MetricsServer::stop() {
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
}
