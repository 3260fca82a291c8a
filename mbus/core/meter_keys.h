#pragma once
// The AES keys of encrypted meters, as the key file, the command line or the
// window's key store give them: one key per secondary address or per primary
// address, and at most one key for any device (quorvel-cli --key). The table
// clears its keys when it goes, and no copy of a key stays in freed memory:
// its list is wiped whenever a block of it goes back to the heap.

#include <cstdint>
#include <vector>

#include "mbus/core/aes_cipher.h"
#include "mbus/core/secondary_address.h"
#include "mbus/core/wiping_allocator.h"

struct MeterKeyEntry {
    bool bySecondary = false;
    SecondaryAddress secondary;  // when bySecondary
    int primary = -1;            // 0..250 when not bySecondary
    Aes128Key key;
};

using MeterKeyList = std::vector<MeterKeyEntry, WipingAllocator<MeterKeyEntry>>;

class MeterKeys {
public:
    MeterKeys() = default;
    MeterKeys(const MeterKeys&) = default;
    // The keys held before are cleared first.
    MeterKeys& operator=(const MeterKeys& other);
    ~MeterKeys();

    void addSecondary(const SecondaryAddress& address, const Aes128Key& key);
    void addPrimary(int primary, const Aes128Key& key);
    void setAnyDevice(const Aes128Key& key);
    // Removes the key of this secondary address; false when it had none.
    bool removeSecondary(const SecondaryAddress& address);

    // The key for a device: the one of its secondary address, else the one
    // of its primary address (primary < 0: not known), else the key for any
    // device; nullptr when there is none.
    const Aes128Key* find(const SecondaryAddress* secondary, int primary) const;

    bool empty() const { return entries_.empty() && !anyDevice_; }
    const MeterKeyList& entries() const { return entries_; }

private:
    void clearKeys();

    MeterKeyList entries_;
    bool anyDevice_ = false;
    Aes128Key anyKey_;
};

// Reads 32 hex digits (either case) into a key; false for any other text.
bool parseKeyHex(const char* text, int length, Aes128Key& key);
