#pragma once
// A service job: bus work that is more than one command of the catalogue
// (set and verify an address, carry out a commissioning plan, check a device
// at another rate), run on the launcher's one worker road (launchBusWork)
// under the same lock as every bus command: commandRunning set, the command
// controls disabled, the progress bar shown. Its end is the worker event serviceJobDone, whose case in the
// main window procedure calls finishServiceJob on the user-interface thread:
// the lock is released, then the job's `done` runs there. Its progress is the
// worker event serviceJobProgress (reportServiceJobProgress).

#include <functional>

#include "mbus/link/bus_line.h"

class BusEngine;

// Runs on the worker with the program's engine and the window's line (the
// current port, rate and timing).
using ServiceWork = std::function<void(BusEngine& engine, const BusLine& line)>;

// Starts the job; false (and nothing happens) while a command runs, while
// the program closes, or when no thread could be started. `progress` runs on
// the user-interface thread for every serviceJobProgress the work posts.
bool startServiceJob(ServiceWork work, std::function<void()> done, std::function<void(int)> progress = {});

// From the work (worker thread): posts serviceJobProgress with the number.
void postServiceJobProgress(int number);

// The main window's handlers of the two worker events.
void finishServiceJob();
void reportServiceJobProgress(int number);

// True from the start of a job until finishServiceJob ran.
bool serviceJobRunning();
