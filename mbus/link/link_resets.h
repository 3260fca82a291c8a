#pragma once
// What the engine knows of the frame-count bits (FCB) of the devices on its
// line, so a reading by secondary address can leave out the link reset to
// everyone (SND_NKE to 255) where nothing needs it.
//
// After that reset every device has its FCB cleared: its next data request
// (FCB set, FCV set) is taken as new and brings its first telegram. A device
// the engine has sent no data request since keeps that state; the selection
// of a reading deselects every other device, so for such a device the reset
// before its reading changes nothing. A device that has had data requests
// since holds the FCB of the last one and the telegram it sent last: its
// next reading needs the reset again (a request with an unchanged FCB would
// bring that telegram once more; a multi-telegram meter would not start at
// its first). Whatever the engine cannot follow (another command, a reading
// that went wrong, another line) forgets it all, and the next reading sends
// the reset.
//
// Owned by the engine's worker thread, like the other working records.

#include <cstdint>

#include "mbus/core/port_device.h"
#include "mbus/core/secondary_address.h"

struct LinkResets {
    static constexpr int capacity = 250;
    const PortDevice* device = nullptr;  // the line the reset went out on (compared only)
    std::int32_t baudRate = 0;
    bool allReset = false;  // a reset to everyone went out and the devices since are listed
    int readCount = 0;      // devices that had data requests since the reset
    SecondaryAddress read[capacity];
};

// The line a command runs on: a different one forgets what was known.
void followLine(LinkResets& resets, const PortDevice* device, std::int32_t baudRate);

// Nothing is known any more: the next reading resets the line.
void forgetLinkResets(LinkResets& resets);

// A reset to everyone went out: every device starts afresh.
void noteLinkReset(LinkResets& resets);

// The device had data requests since the reset (its FCB has moved on).
void noteDataRequests(LinkResets& resets, const SecondaryAddress& address);

// The device still has the FCB of the last reset to everyone: a reading
// needs no reset of its own.
bool stillReset(const LinkResets& resets, const SecondaryAddress& address);
