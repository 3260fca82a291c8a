/*
 * Sets every field of the reused record back to its declared default, so port, rate and timing
 * must be set again before the next exchange, as runLineCheck does.
 */
#include "mbus/link/link_transaction.h"

#include <cstring>

void clearTransaction(LinkTransaction& transaction) {
    transaction.port = PortHandle{};
    transaction.baudRate = 0;
    transaction.expect = AnswerKind::None;
    transaction.timing = TimingProfile::Classic;
    transaction.latencyMs = serialLatencyMs;
    std::memset(transaction.tx, 0, sizeof transaction.tx);
    transaction.txLength = 0;
    std::memset(transaction.rx, 0, sizeof transaction.rx);
    transaction.rxLength = 0;
    transaction.portLost = PortFailureInfo{};
    transaction.echoRemoved = false;
    transaction.echoNoted = false;
    // -1 means nothing was measured; a 0 here would pass checkDevice's test and be counted as an
    // answer time.
    transaction.answerDelayMs = -1;
    transaction.bytesHeard = 0;
    transaction.learned = LearnedAllowance{};
    transaction.lateAnswers = 0;
    transaction.singleDevice = false;
    transaction.watchesLateAnswers = false;
    transaction.lastShortAnswer = AnswerKind::None;
}
