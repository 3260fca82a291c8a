#include "export/line_check_picture.h"

#include <algorithm>

namespace {

// Colours of the Okabe-Ito set, which stay apart for the common kinds of
// colour blindness; the word beside each says the verdict in any case.
constexpr VerdictLook looks[] = {
    {DeviceVerdict::Fine, "in Ordnung", 0x00, 0x9E, 0x73},     // bluish green
    {DeviceVerdict::Late, "spät", 0xE6, 0x9F, 0x00},           // orange
    {DeviceVerdict::Weak, "schwach", 0xCC, 0x79, 0xA7},        // reddish purple
    {DeviceVerdict::Damaged, "beschädigt", 0xD5, 0x5E, 0x00},  // vermillion
};

// A device's verdict: the worst of its findings, data lost first.
struct VerdictRank {
    DeviceVerdict verdict;
    int rank;
};
constexpr VerdictRank ranks[] = {
    {DeviceVerdict::Fine, 0},
    {DeviceVerdict::Late, 1},
    {DeviceVerdict::Weak, 2},
    {DeviceVerdict::Damaged, 3},
};

int rankOf(DeviceVerdict verdict) {
    for (const VerdictRank& r : ranks)
        if (r.verdict == verdict) return r.rank;
    return 0;
}

void raise(DeviceVerdict& verdict, DeviceVerdict to) {
    if (rankOf(to) > rankOf(verdict)) verdict = to;
}

// The time a bar cell's width stands for: half as much again as the limit,
// so the limit mark stands at two thirds; more where an answer came later,
// with room after it; in whole 10 ms.
int scaleFor(int limitMs, const std::vector<DevicePicture>& devices) {
    int slowest = 0;
    for (const DevicePicture& d : devices)
        for (int ms : d.answerMs) slowest = std::max(slowest, ms);
    const int wanted = std::max({limitMs + (limitMs + 1) / 2, slowest + (slowest + 9) / 10, 10});
    return (wanted + 9) / 10 * 10;
}

// Offset in a cell of `width` pixels for `ms` on a scale of `scaleMs`,
// kept inside the cell.
int offsetOf(int ms, int scaleMs, int width) {
    if (width <= 0 || scaleMs <= 0) return 0;
    const long long x = static_cast<long long>(std::clamp(ms, 0, scaleMs)) * width / scaleMs;
    return static_cast<int>(x);
}

}  // namespace

const VerdictLook& verdictLook(DeviceVerdict verdict) {
    for (const VerdictLook& look : looks)
        if (look.verdict == verdict) return look;
    return looks[0];
}

const VerdictLook* verdictLooks(int& count) {
    count = static_cast<int>(sizeof looks / sizeof looks[0]);
    return looks;
}

LinePicture linePicture(const LineCheck& check) {
    LinePicture picture;
    picture.answerLimitMs = check.answerLimitMs;
    for (const DeviceCheck& device : check.devices) {
        DevicePicture row;
        row.secondaryAddress = device.secondaryAddress;
        row.answerMs = device.answerMs;
        picture.devices.push_back(std::move(row));
    }
    for (const std::string& id : check.silentDevices) {
        DevicePicture row;
        row.secondaryAddress = id;
        row.verdict = DeviceVerdict::Weak;
        picture.devices.push_back(std::move(row));
    }
    // The verdicts the check itself finds; the figures of a weak device tell
    // whether it lost requests or damaged its answers.
    for (const LineFinding& finding : judgeLineCheck(check)) {
        for (std::size_t i = 0; i < check.devices.size(); ++i) {
            const DeviceCheck& device = check.devices[i];
            if (device.secondaryAddress != finding.device) continue;
            DeviceVerdict& verdict = picture.devices[i].verdict;
            if (finding.problem == LineProblem::LateDevice) raise(verdict, DeviceVerdict::Late);
            if (finding.problem == LineProblem::WeakDevice)
                raise(verdict, device.damaged > 0 ? DeviceVerdict::Damaged : DeviceVerdict::Weak);
        }
    }
    picture.scaleMs = scaleFor(check.answerLimitMs, picture.devices);
    return picture;
}

std::string answerTimesText(const DevicePicture& device) {
    if (device.answerMs.empty()) return "keine gültige Antwort";
    std::vector<int> sorted = device.answerMs;
    std::sort(sorted.begin(), sorted.end());
    // The middle as the report takes it: the lower of the two middle ones.
    return std::to_string(sorted.front()) + "/" + std::to_string(sorted[(sorted.size() - 1) / 2]) + "/" +
           std::to_string(sorted.back()) + " ms";
}

AnswerBars answerBars(const DevicePicture& device, int limitMs, int scaleMs, int width) {
    AnswerBars bars;
    if (width <= 0 || scaleMs <= 0) return bars;
    bars.limitX = offsetOf(limitMs, scaleMs, width);
    bars.any = !device.answerMs.empty();
    if (bars.any) {
        const auto [fastest, slowest] = std::minmax_element(device.answerMs.begin(), device.answerMs.end());
        bars.spanFromX = offsetOf(*fastest, scaleMs, width);
        bars.spanToX = offsetOf(*slowest, scaleMs, width);
        for (int ms : device.answerMs) bars.ticksX.push_back(offsetOf(ms, scaleMs, width));
    }
    return bars;
}
