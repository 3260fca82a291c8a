#pragma once
// The poller's metrics in the Prometheus text format (version 0.0.4), made
// from the ledger: per meter its complete and failed readings, when its
// last complete reading ended and how long its last reading took; per bus
// whether its line is open and how long a round of its meters takes on the
// line; the MQTT connection and the spool's depth. And the answer of
// /healthz. Portable: the HTTP server around it is Linux only.

#include <string>

#include "poll/reading_ledger.h"

// The body of GET /metrics.
std::string metricsText(const ReadingLedger& ledger);

// The body of GET /healthz ("ok" or why not) and whether it is healthy (200, else 503).
std::string healthText(const ReadingLedger& ledger, bool& healthy);
