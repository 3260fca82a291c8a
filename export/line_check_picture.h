#pragma once
// The line check as a picture: one row per device with a verdict (a colour
// and a word, so it reads without the colour too) and its answer times as
// bars against the EN 13757-2 answer limit. Only the layout is made here
// (which verdict, which colour and word, where a bar ends and the limit
// mark stands, in pixels of a cell); the window paints it. Texts are CP1252
// at run time, like every text of the program.

#include <cstdint>
#include <string>
#include <vector>

#include "mbus/link/line_check.h"

// A device's verdict, from the check's findings; a device with several
// findings shows the one that costs data first.
enum class DeviceVerdict : std::int32_t {
    Fine,     // every request answered with a valid telegram, in time
    Late,     // answers close to or past the limit
    Weak,     // misses requests (or, taking its selection, answers none)
    Damaged,  // sends answers that are not one valid telegram of it
};

struct VerdictLook {
    DeviceVerdict verdict;
    const char* word;  // shown beside the colour
    std::uint8_t red, green, blue;
};

// The look of a verdict (every verdict has one).
const VerdictLook& verdictLook(DeviceVerdict verdict);

// Every look, in the order of the verdicts (for tests of the table).
const VerdictLook* verdictLooks(int& count);

struct DevicePicture {
    std::string secondaryAddress;
    DeviceVerdict verdict = DeviceVerdict::Fine;
    std::vector<int> answerMs;  // each valid answer, ms after the request's end, as measured
};

struct LinePicture {
    int answerLimitMs = 0;  // 330 bit times + 50 ms at the check's rate
    int scaleMs = 0;        // the time the full width of a bar cell stands for
    std::vector<DevicePicture> devices;
};

// The picture of a check: the devices it read in their order, then the
// devices that took their selection but answered no data request.
LinePicture linePicture(const LineCheck& check);

// "12/14/80 ms" (min/Median/max) or "keine gültige Antwort".
std::string answerTimesText(const DevicePicture& device);

// Where the parts of a device's bar go inside a cell `width` pixels wide,
// as offsets from the cell's left edge (0..width).
struct AnswerBars {
    int limitX = 0;           // the limit mark
    int spanFromX = 0;        // the fastest answer
    int spanToX = 0;          // the slowest answer (the bar is filled up to it)
    std::vector<int> ticksX;  // each answer
    bool any = false;         // false: no valid answer, no bar
};
AnswerBars answerBars(const DevicePicture& device, int limitMs, int scaleMs, int width);
