#pragma once
// The program's line check for "Optionen > Leitungsprüfung…": the check of
// the line and its devices on the current port and rate, three readings per
// device, its German report and verdict lines. Worker thread (it is the
// window's LineCheckRunner).

#include "app/service/line_check_window.h"
#include "mbus/link/line_check.h"

inline constexpr int lineCheckRounds = 3;

LineCheckOutcome checkTheLine(BusEngine& engine, const BusLine& line);

// How a check ended: a lost port is never complete (failed when nothing was
// found before it went, aborted otherwise), nor a stopped search; a line
// where nothing answered at all is a failed check.
LineCheckEnd lineCheckEnd(const LineCheck& check);
