/*
 * Keeps the devices in one vector split by foundCount_: rows below it answer data requests, rows
 * from it on are silent. The two add functions fill one part each, and clear empties both. Readers
 * go by row number through the bounds check in at(), which answeringAt narrows to rows with data
 * and setPrimaryAddress relies on in turn. Pointers from at() point into the vector, so they hold
 * only until the next add or clear.
 */
#include "app/device_list.h"

#include <cstring>

#include "mbus/core/fixed_text.h"

DeviceRowTexts deviceRowTexts(const FoundDevice& device) {
    DeviceRowTexts texts{};
    if (!device.answersData) {
        formatText(texts.secondary, "%s (keine Daten)", device.addressText);
        return texts;
    }
    copyText(texts.secondary, device.addressText);
    if (device.primaryAddress != noListedPrimaryAddress) formatText(texts.primary, "%d", device.primaryAddress);
    return texts;
}

void DeviceList::clear() {
    devices_.clear();
    foundCount_ = 0;
}

void DeviceList::addFound(const SearchEntry& entry) {
    FoundDevice device;
    copyField(device.addressText, entry.secondaryAddress);
    parseSecondaryAddress(device.addressText, device.address);
    device.primaryAddress = static_cast<int>(entry.primaryAddress);
    // Inserted at the boundary, not at the end, so that found devices stay ahead of silent ones:
    // with two found and one silent, the new device becomes row 2 and the silent one moves to row
    // 3.
    devices_.insert(devices_.begin() + foundCount_, device);
    ++foundCount_;
}

bool DeviceList::foundAreFirstOf(const SearchResultTable& table) const {
    // A list longer than the table cannot be its beginning, and the loop must not index past the
    // table.
    if (foundCount_ > searchTableSize) return false;
    for (int row = 0; row < foundCount_; ++row) {
        const SearchEntry& entry = table.entries[row];
        const FoundDevice& device = devices_[static_cast<std::size_t>(row)];
        if (std::strncmp(entry.secondaryAddress, device.addressText, sizeof device.addressText) != 0 ||
            static_cast<int>(entry.primaryAddress) != device.primaryAddress)
            return false;
    }
    return true;
}

void DeviceList::addSilent(const SilentDevice& silent) {
    FoundDevice device;
    copyField(device.addressText, silent.identification);
    // Only the eight digits are known: the rest of the address reads as 0.
    parseSecondaryAddress(device.addressText, device.address);
    device.answersData = false;
    devices_.push_back(device);
}

const FoundDevice* DeviceList::at(int row) const {
    if (row < 0 || row >= size()) return nullptr;
    return &devices_[static_cast<std::size_t>(row)];
}

const FoundDevice* DeviceList::answeringAt(int row) const {
    const FoundDevice* device = at(row);
    return device && device->answersData ? device : nullptr;
}

std::vector<int> DeviceList::rowsOf(const SecondaryAddress& address) const {
    std::vector<int> rows;
    for (int row = 0; row < foundCount_; ++row)
        if (devices_[static_cast<std::size_t>(row)].address == address) rows.push_back(row);
    return rows;
}

void DeviceList::setPrimaryAddress(int row, int address) {
    // A silent row or one outside the list is left unchanged.
    if (answeringAt(row)) devices_[static_cast<std::size_t>(row)].primaryAddress = address;
}

std::vector<int> DeviceList::primaryAddresses(int except) const {
    std::vector<int> addresses;
    for (int row = 0; row < size(); ++row) {
        const int address = devices_[static_cast<std::size_t>(row)].primaryAddress;
        if (row != except && address != noListedPrimaryAddress) addresses.push_back(address);
    }
    return addresses;
}

DeviceList& foundDevices() {
    static DeviceList list;
    return list;
}
