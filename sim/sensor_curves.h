#pragma once
// Resistance-temperature curves of the sensors a T/M-Converter can be set to
// (its sensor-type codes 0..11), used by the simulated converter to turn the
// resistance at its input into the temperature it reports.

#include <cstdint>

struct SensorCurveRow {
    std::int32_t code;
    const char* name;       // for logs and the README, not shown by the tool
    int kind;               // which formula (see sensor_curves.cpp)
    double nominalOhm;      // R0 (platinum, nickel) or R25 (NTC, KTY)
    double minimumCelsius;  // measuring range of the converter for this sensor
    double maximumCelsius;
};

// The row of a sensor-type code, or nullptr for codes outside 0..11.
const SensorCurveRow* sensorCurve(std::int32_t code);

// Resistance of the sensor at a temperature.
double sensorResistance(const SensorCurveRow& row, double celsius);

// Temperature at which the sensor has the given resistance (the inverse of
// sensorResistance, searched over -100..500 °C). Code 0 (resistance only)
// has no curve and gives 0.
double sensorTemperature(const SensorCurveRow& row, double ohm);
