#pragma once
// The devices the last search found, as values: row i of the search list
// shows device i. The found devices come first, in the order the search met
// them; after them, at the search's end, the devices that take a selection
// but answer no data request ("12345678 (keine Daten)"). Every part of the
// window that needs a device of the list takes it from here; the list view
// only shows it.
//
// Owner: the user-interface thread (the search list appends the engine's
// published entries on it; the worker never touches the list).

#include <cstdint>
#include <vector>

#include "mbus/core/secondary_address.h"
#include "mbus/link/command_results.h"

// A row without a primary address (a device that answers no data request).
constexpr int noListedPrimaryAddress = -1;

struct FoundDevice {
    // The address as a value; for a device without data only its
    // identification number is known (the rest stays 0).
    SecondaryAddress address;
    // The secondary address as the search reported it, the row's first
    // column; the identification's eight digits for a device without data.
    char addressText[32] = {};
    // The A field of its answer, 0..255; noListedPrimaryAddress when none.
    int primaryAddress = noListedPrimaryAddress;
    // False for a device that takes its selection but answers no data
    // request: its row selects nothing and has no context menu.
    bool answersData = true;
};

// What a row shows: "Sekundär" and "Primär".
struct DeviceRowTexts {
    char secondary[48];
    char primary[16];
};
DeviceRowTexts deviceRowTexts(const FoundDevice& device);

class DeviceList {
public:
    // A new search: no devices.
    void clear();
    // A device the search found, appended after the found devices before it.
    void addFound(const SearchEntry& entry);
    // A device that answers no data request, appended at the end.
    void addSilent(const SilentDevice& device);

    // The found devices are the table's first entries, in its order (a
    // search that starts over after late answers begins its table again).
    bool foundAreFirstOf(const SearchResultTable& table) const;

    int size() const { return static_cast<int>(devices_.size()); }
    // The devices the search found (the rows before the silent ones).
    int foundCount() const { return foundCount_; }
    // The device of a row; null outside the list.
    const FoundDevice* at(int row) const;
    // The device of a row that answers data requests; null for a silent
    // device and outside the list.
    const FoundDevice* answeringAt(int row) const;
    // The rows of the answering devices with this secondary address.
    std::vector<int> rowsOf(const SecondaryAddress& address) const;
    // Gives the device of the row its new primary address.
    void setPrimaryAddress(int row, int address);
    // The primary addresses of the listed devices, except that of row
    // `except` (-1: all); rows without one are left out.
    std::vector<int> primaryAddresses(int except) const;

private:
    std::vector<FoundDevice> devices_;
    int foundCount_ = 0;
};

// The program's one list (user-interface thread only).
DeviceList& foundDevices();
