/*
 * Passes what the commands emit to the installed sinks. Where a sink is empty, log falls back to
 * debugProtocol and sleep to a real wait, while the other calls do nothing.
 */
#include "mbus/link/command_context.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <thread>

CommandContext::CommandContext(EngineSinks sinks)
    : sinks_(std::move(sinks)),
      work_(std::make_unique<Work>()),
      store_(std::make_unique_for_overwrite<TelegramStore>()) {
    // The store was allocated uninitialised, so its header, results and first row are
    // indeterminate until this call.
    clearTelegramStore(*store_);
}

CommandContext::~CommandContext() = default;

void CommandContext::log(const char* format, ...) const {
    // As debugProtocol: the longest line is the hex dump of a full 512-byte
    // answer; anything longer is cut, never overrun.
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (sinks_.debug)
        sinks_.debug(text);
    else
        debugProtocol("%s", text);
}

void CommandContext::sleep(int milliseconds) const {
    // Clamped before the branch, so an installed sleep sink never receives a negative wait either.
    if (milliseconds < 0) milliseconds = 0;
    if (sinks_.sleep) {
        sinks_.sleep(milliseconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int CommandContext::rawData(const char* prefix, const std::uint8_t* bytes, int count) const {
    // 0 tells the caller that no line was added.
    if (!sinks_.rawData) return 0;
    return sinks_.rawData(prefix, bytes, count);
}

void CommandContext::telegram(int telegramNo, const std::uint8_t* frame, int length) const {
    if (sinks_.telegram) sinks_.telegram(telegramNo, frame, length);
}

void CommandContext::searchStep() const {
    if (sinks_.searchStep) sinks_.searchStep(status_.progress, work_->table);
}
