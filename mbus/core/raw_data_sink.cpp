/*
 * Holds one replaceable callback and passes it each frame line, answering 0 without one.
 */
#include "mbus/core/raw_data_sink.h"

namespace {
RawDataSink installedSink;
}

void setRawDataSink(RawDataSink sink) { installedSink = std::move(sink); }

int emitRawDataLine(const char* prefix, const std::uint8_t* bytes, int count) {
    if (!installedSink) return 0;
    return installedSink(prefix, bytes, count);
}
