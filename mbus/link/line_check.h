#pragma once
// The line check: what a line and its devices do, measured. It listens to
// the idle line, runs a secondary search, then reads every device found a
// number of times with the fast timing (the classic waits cannot time an
// answer) and judges the figures: echo, noise, a line that answers every
// selection, collisions that never resolved, late, weak and foreign-answering
// devices.

#include <cstdint>
#include <string>
#include <vector>

#include "mbus/link/bus_command.h"

class BusEngine;

struct DeviceCheck {
    std::string secondaryAddress;
    int requests = 0;           // data requests sent, repeats included
    int answered = 0;           // valid telegrams of this device
    int damaged = 0;            // answers that were not one valid telegram of this device
    int missed = 0;             // requests with no answer at all
    int repeats = 0;            // requests that were repeats of an unanswered or damaged one
    std::vector<int> answerMs;  // each valid answer's first byte, ms after the request's end
};

struct LineCheck {
    bool echo = false;                        // the line handed the master's bytes back
    int listenMs = 0;                         // how long the idle line was listened to
    int noiseBytes = 0;                       // bytes that came while no request was out
    int unresolvedCollisions = 0;             // addresses where several answers never came apart
    std::vector<std::string> foreignDevices;  // devices answering selections that do not match them
    int unreadableDevices = 0;                // devices acknowledging their selection with no valid telegram
    std::vector<std::string> silentDevices;   // ids of devices taking their selection, answering no data request
    bool lineFaultIsNoise = false;            // the search's line fault was garbled answers (noise)
    SearchOutcome searchOutcome = SearchOutcome::Running;
    bool portLost = false;
    int answerLimitMs = 0;  // 330 bit times + 50 ms at the line's rate
    // What the way to the devices (a USB adapter, a TCP gateway) adds to
    // every answer, where it shows: two devices or more answered and even
    // the quickest answer would count as late. It is then that answer less
    // the 11 bit times a slave takes at the soonest; else 0 (the devices'
    // own delays differ by more than a short way adds). With a way delay
    // the devices are judged by their quickest answers: the way's jitter
    // holds up one answer or another.
    int wayDelayMs = 0;
    std::vector<DeviceCheck> devices;
};

// Runs the check on the port and rate of `command` (its other fields are
// overwritten). rounds: readings per device, at least 1.
LineCheck runLineCheck(BusEngine& engine, BusCommand& command, int rounds);

// The smallest, the middle (the lower of the two middle ones) and the
// largest answer time; all -1 when there is none.
struct AnswerSpread {
    int min = -1;
    int median = -1;
    int max = -1;
};
AnswerSpread answerSpread(const DeviceCheck& device);

// What a check points to, in the order the verdict names them.
enum class LineProblem : std::int32_t {
    ShortedLine,          // the line answered every selection
    Echo,                 // an echoing converter
    IdleNoise,            // bytes on the idle line
    UnresolvedCollision,  // answers that never came apart
    ForeignAnswers,       // a device answering selections not its own
    LateDevice,           // a device answering close to or past the limit
    WeakDevice,           // a device missing or damaging requests
    NoDeviceAnswers,      // nothing acknowledged any selection
    DamagedAnswers,       // devices acknowledge their selection but never send a valid telegram
    SilentDevice,         // a device takes its selection but answers no data request
};

struct LineFinding {
    LineProblem problem;
    std::string device;  // the device it concerns; empty for the line
};

// The problems the figures show; empty when none.
std::vector<LineFinding> judgeLineCheck(const LineCheck& check);
