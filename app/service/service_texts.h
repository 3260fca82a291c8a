#pragma once
// The German texts of the service windows that name an outcome of the bus
// work, one table per result type.

#include "mbus/link/address_assignment.h"

// The result of setting one device's primary address ("gesetzt und geprüft", ...).
const char* assignOutcomeText(AssignOutcome outcome);
