#pragma once
// What the end-to-end driver expects Quorvel to show for a simulated bus:
// the devices a search must find, in the order it must find them, with the
// texts of the search list and the type of each device. Made from the same
// device records that mbus-sim serves, independently of Quorvel's own code.

#include <string>
#include <vector>

#include "sim/sim_device.h"

struct ExpectedDevice {
    std::string secondaryAddress;  // "%08x-LLL-version-medium"
    std::string primaryAddress;    // decimal
    std::string type;              // "T/M-Converter", "S0/M-Converter" or "Fremdgerät"
    SimDevice device;
};

// The three manufacturer letters of a 16-bit code.
std::string manufacturerText(unsigned code);

// The devices that answer at lineRate and can be told apart, in search
// order: the search fixes the identification number from its most
// significant digit (0 to 9), then manufacturer, version and medium, each
// from the lowest value up, so devices come in ascending order of those
// fields.
std::vector<ExpectedDevice> expectedSearchResult(const std::vector<SimDevice>& devices, int lineRate);

// The parameter row labels of a device type, in list order; another maker's
// meter ("Fremdgerät") shows the values of its first telegram after them.
std::vector<std::string> expectedParameterLabels(const std::string& type);

// The sensor-type labels of the T/M-Converter, index = code.
const std::vector<std::string>& sensorTypeLabels();
