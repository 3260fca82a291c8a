/*
 * Clamps a negative wait to zero, then hands it to the installed function or, without one, blocks
 * the calling thread.
 */
#include "mbus/core/engine_sleep.h"

#include <chrono>
#include <thread>

namespace {
EngineSleepFunction installedSleep;
}

void setEngineSleep(EngineSleepFunction sleep) { installedSleep = std::move(sleep); }

void engineSleep(int milliseconds) {
    if (milliseconds < 0) milliseconds = 0;
    if (installedSleep) {
        installedSleep(milliseconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
