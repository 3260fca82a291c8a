/*
 * Keeps the meter keys in one list, secondary and primary entries mixed and told apart by
 * bySecondary, plus one separate key for any device. Adding searches before it appends, so an
 * address has at most one entry and find can stop at the first match. Key copies made on the way
 * are cleared as soon as the list holds them.
 */
#include "mbus/core/meter_keys.h"

MeterKeys::~MeterKeys() { clearKeys(); }

void MeterKeys::clearKeys() {
    for (MeterKeyEntry& entry : entries_) clearKey(entry.key);
    clearKey(anyKey_);
}

MeterKeys& MeterKeys::operator=(const MeterKeys& other) {
    if (this == &other) return *this;
    // Cleared before the copy, because a shorter list may reuse the old block and leave former
    // keys in its unused places. The self-assignment test above keeps this from wiping the very
    // keys to be copied.
    clearKeys();
    entries_ = other.entries_;
    anyDevice_ = other.anyDevice_;
    anyKey_ = other.anyKey_;
    return *this;
}

void MeterKeys::addSecondary(const SecondaryAddress& address, const Aes128Key& key) {
    for (MeterKeyEntry& entry : entries_)
        if (entry.bySecondary && entry.secondary == address) {
            entry.key = key;
            return;
        }
    MeterKeyEntry entry;
    entry.bySecondary = true;
    entry.secondary = address;
    entry.key = key;
    entries_.push_back(entry);
    // push_back stored its own copy, so the local one is cleared before its stack space is reused.
    clearKey(entry.key);
}

void MeterKeys::addPrimary(int primary, const Aes128Key& key) {
    for (MeterKeyEntry& entry : entries_)
        if (!entry.bySecondary && entry.primary == primary) {
            entry.key = key;
            return;
        }
    MeterKeyEntry entry;
    entry.primary = primary;
    entry.key = key;
    entries_.push_back(entry);
    clearKey(entry.key);
}

void MeterKeys::setAnyDevice(const Aes128Key& key) {
    anyKey_ = key;
    anyDevice_ = true;
}

bool MeterKeys::removeSecondary(const SecondaryAddress& address) {
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].bySecondary && entries_[i].secondary == address) {
            // The later entries move up one by one; the last place, which
            // the list keeps as spare room, is cleared before it is let go.
            for (std::size_t j = i; j + 1 < entries_.size(); ++j) entries_[j] = entries_[j + 1];
            // With three entries and the first removed, the second and third move up, yet the last
            // place still holds the third key; pop_back alone would leave it there.
            clearKey(entries_.back().key);
            entries_.pop_back();
            return true;
        }
    return false;
}

// The result points into the table, so it holds only until the table is next changed or destroyed.
const Aes128Key* MeterKeys::find(const SecondaryAddress* secondary, int primary) const {
    if (secondary)
        for (const MeterKeyEntry& entry : entries_)
            if (entry.bySecondary && entry.secondary == *secondary) return &entry.key;
    if (primary >= 0)
        for (const MeterKeyEntry& entry : entries_)
            if (!entry.bySecondary && entry.primary == primary) return &entry.key;
    return anyDevice_ ? &anyKey_ : nullptr;
}

bool parseKeyHex(const char* text, int length, Aes128Key& key) {
    if (!text || length != 32) return false;
    Aes128Key parsed;
    auto nibble = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (int i = 0; i < 16; ++i) {
        const int high = nibble(text[2 * i]);
        const int low = nibble(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            clearKey(parsed);
            return false;
        }
        parsed.bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    // The caller's key is written only after all 32 digits have passed; a bad digit leaves it
    // untouched.
    key = parsed;
    clearKey(parsed);
    return true;
}
