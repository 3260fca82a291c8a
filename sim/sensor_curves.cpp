/*
 * Turns a sensor-type code into a table row, and that row into resistance at a temperature or
 * temperature at a resistance. The inverse has no formulas of its own: it probes the forward
 * function by bisection, so a changed or added curve must stay monotonic from -100 to 500 °C. The
 * row's measuring limits are not applied here.
 */
#include "sim/sensor_curves.h"

#include <cmath>

namespace {

enum CurveKind { ResistanceOnly = 0, Platinum = 1, Nickel = 2, Ntc = 3, Silicon = 4 };

// Platinum: IEC 60751 (Callendar-Van Dusen). Nickel: DIN 43760. NTC: beta
// model around 25 °C. KTY10: the silicon sensor's quadratic around 25 °C.
constexpr SensorCurveRow sensorCurves[] = {
    {0, "resistance", ResistanceOnly, 0.0, 0.0, 0.0}, {1, "PT100", Platinum, 100.0, -30.0, 130.0},
    {2, "PT500", Platinum, 500.0, -30.0, 130.0},      {3, "PT1000", Platinum, 1000.0, -30.0, 130.0},
    {4, "NI100", Nickel, 100.0, -30.0, 130.0},        {5, "NI1000", Nickel, 1000.0, -30.0, 130.0},
    {6, "NTC1k8", Ntc, 1800.0, -30.0, 130.0},         {7, "NTC10k", Ntc, 10000.0, -30.0, 130.0},
    {8, "NTC20k", Ntc, 20000.0, -30.0, 130.0},        {9, "KTY10", Silicon, 2000.0, -30.0, 130.0},
    {10, "PT100", Platinum, 100.0, 0.0, 400.0},       {11, "PT1000", Platinum, 1000.0, 0.0, 400.0},
};

constexpr double ntcBeta = 3950.0;
constexpr double kelvinAt0 = 273.15;

}  // namespace

// Search by code, not name: PT100 and PT1000 each appear twice with different ranges. The pointer
// refers to the static table, so callers never free it.
const SensorCurveRow* sensorCurve(std::int32_t code) {
    for (const SensorCurveRow& row : sensorCurves) {
        if (row.code == code) return &row;
    }
    return nullptr;
}

double sensorResistance(const SensorCurveRow& row, double t) {
    switch (row.kind) {
        case Platinum: {
            constexpr double a = 3.9083e-3, b = -5.775e-7, c = -4.183e-12;
            double r = 1.0 + a * t + b * t * t;
            // The cubic term applies only below 0 °C. PT100 at -100 °C: 1 - 0.39083 - 0.005775 -
            // 0.000837 gives about 60.26 Ohm.
            if (t < 0) r += c * (t - 100.0) * t * t * t;
            return row.nominalOhm * r;
        }
        case Nickel: {
            constexpr double a = 5.485e-3, b = 6.65e-6, d = 2.805e-11, f = -2.0e-17;
            double t2 = t * t, t4 = t2 * t2;
            return row.nominalOhm * (1.0 + a * t + b * t2 + d * t4 + f * t4 * t2);
        }
        case Ntc:
            return row.nominalOhm * std::exp(ntcBeta * (1.0 / (t + kelvinAt0) - 1.0 / (25.0 + kelvinAt0)));
        case Silicon: {
            constexpr double alpha = 7.88e-3, beta = 1.937e-5;
            double d = t - 25.0;
            return row.nominalOhm * (1.0 + alpha * d + beta * d * d);
        }
        default:
            return 0.0;
    }
}

double sensorTemperature(const SensorCurveRow& row, double ohm) {
    if (row.kind == ResistanceOnly) return 0.0;
    // Every curve is monotonic over the search range: bisection.
    double low = -100.0, high = 500.0;
    bool rising = sensorResistance(row, high) > sensorResistance(row, low);
    for (int i = 0; i < 60; ++i) {
        double middle = (low + high) / 2.0;
        bool below = sensorResistance(row, middle) < ohm;
        // On a falling curve (NTC) a resistance below the target means too warm, so the test
        // flips. NTC10k, target 10000: 200 °C reads far lower, so high becomes 200.
        if (below == rising)
            low = middle;
        else
            high = middle;
    }
    // A resistance beyond the curve's ends raises no error; the result settles at about -100 or
    // 500.
    return (low + high) / 2.0;
}
