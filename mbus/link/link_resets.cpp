/*
 * Keeps the list of devices read since the last reset to everyone; followLine has to come before
 * the other calls, since a changed port or rate drops that list.
 */
#include "mbus/link/link_resets.h"

void followLine(LinkResets& resets, const PortDevice* device, std::int32_t baudRate) {
    if (resets.device == device && resets.baudRate == baudRate) return;
    forgetLinkResets(resets);
    resets.device = device;
    resets.baudRate = baudRate;
}

void forgetLinkResets(LinkResets& resets) {
    // Device and rate stay, so followLine still recognises the same line; entries from readCount
    // on are stale and not looked at.
    resets.allReset = false;
    resets.readCount = 0;
}

void noteLinkReset(LinkResets& resets) {
    resets.allReset = true;
    resets.readCount = 0;
}

void noteDataRequests(LinkResets& resets, const SecondaryAddress& address) {
    if (!resets.allReset) return;
    // Listing a device once keeps repeated readings of it from using up the 250 places.
    for (int i = 0; i < resets.readCount; ++i)
        if (resets.read[i] == address) return;
    // A full list cannot name the next device: nothing is known then.
    if (resets.readCount == LinkResets::capacity) {
        forgetLinkResets(resets);
        return;
    }
    resets.read[resets.readCount++] = address;
}

bool stillReset(const LinkResets& resets, const SecondaryAddress& address) {
    if (!resets.allReset || resets.device == nullptr) return false;
    for (int i = 0; i < resets.readCount; ++i)
        if (resets.read[i] == address) return false;
    return true;
}
