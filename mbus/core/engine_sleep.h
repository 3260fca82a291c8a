#pragma once
// The one wait of the bus logic: settle delays, read pauses and the search's
// 1 ms pause all go through engineSleep. By default it sleeps for real; the
// simulated bus installs its own so tests run in virtual time.

#include <functional>

using EngineSleepFunction = std::function<void(int milliseconds)>;

void engineSleep(int milliseconds);

// Installs a sleep (an empty function restores the real one). Set it while no
// command runs.
void setEngineSleep(EngineSleepFunction sleep);
