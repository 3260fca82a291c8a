#pragma once
// Service work on any device of the bus: a new primary address set by
// secondary selection and checked by a data request at the new address, a
// device looked for at another baud rate, and the commissioning of a whole
// bus: a plan of new primary addresses, its conflicts, and the plan carried
// out device by device in an order that never puts two devices on one
// address while it runs.
//
// Every function runs its bus commands on the caller's thread with the
// engine given, on the port, rate and timing of `line`.

#include <cstdint>
#include <functional>
#include <vector>

#include "mbus/link/bus_command.h"
#include "mbus/link/bus_line.h"

class BusEngine;

// What setting one device's primary address came to.
enum class AssignOutcome : std::int32_t {
    Pending = 0,           // not tried yet
    Verified,              // acknowledged, and the device answers at the new address
    Unchanged,             // the device already had the address; nothing was sent
    AddressInUse,          // not sent: a device already answers at the new address
    NotAcknowledged,       // the selection or the setting frame got no acknowledge
    NoAnswerAtNewAddress,  // acknowledged, but no valid telegram came from the new address
    OtherDeviceAnswered,   // a telegram came from the new address, of another device
    AddressBlocked,        // not sent: the new address is held by a device that could not be moved
    PortLost,              // the port is gone (this device and every one after it)
};

struct AssignResult {
    AssignOutcome outcome = AssignOutcome::Pending;
    char answeredBy[32] = {};  // OtherDeviceAnswered: the secondary address of the telegram
};

// True for 0..250, the primary addresses a device can be given.
bool primaryAddressAssignable(std::int32_t address);

// First makes sure no device answers at the new address (SND_NKE to it:
// an acknowledge, or a garbled answer of several, means taken, and nothing
// is sent). Then selects the device by its secondary address, sends it
// SND_UD with DIF 01 VIF 7A and the new address, reads one telegram at the
// new address and checks that it is the device's own.
AssignResult setAndVerifyPrimaryAddress(BusEngine& engine, const BusLine& line, const char* secondaryAddress,
                                        std::int32_t newAddress);

// What looking for a device at a rate gave.
enum class RateCheck : std::int32_t {
    Answers,   // a valid telegram of the device came back
    NoAnswer,  // none (or not a valid one, or of another device)
    PortLost,
};

// Reads one telegram of the device (selection by secondary address) with the
// line's port at `baudRate`: the port must already run at that rate.
RateCheck checkDeviceAtRate(BusEngine& engine, const BusLine& line, const char* secondaryAddress,
                            std::int32_t baudRate);

// One device of a commissioning plan.
inline constexpr std::int32_t unknownAddress = -1;

struct AssignmentRow {
    char secondaryAddress[32] = {};
    std::int32_t currentAddress = unknownAddress;  // as the search found it; unknownAddress when not known
    bool keep = false;                             // the device keeps its current address
    std::int32_t newAddress = unknownAddress;      // the address it is to get (not used when keep)
    AssignResult result;
};

// The address a row ends with: its current one when kept, else the new one.
std::int32_t finalAddress(const AssignmentRow& row);

// Proposes new addresses: every row that is not kept gets the next address
// from `from` on (in row order), skipping the addresses of kept rows; when
// the addresses run out above 250 the row's new address is unknownAddress.
void proposeAddresses(std::vector<AssignmentRow>& rows, std::int32_t from);

enum class PlanProblemKind : std::int32_t {
    SharedAddress,  // two devices would end on one address (rows first and second)
    OutOfRange,     // a new address outside 0..250, or none (row first)
    SameDevice,     // one secondary address in two rows (rows first and second)
};

struct PlanProblem {
    PlanProblemKind kind;
    int first;
    int second;  // -1 when the problem has one row
    std::int32_t address;
};

// Every conflict of the plan, in row order; empty when it can be carried out.
std::vector<PlanProblem> checkPlan(const std::vector<AssignmentRow>& rows);

// Carries out a plan without problems: each row that is not kept and whose
// new address differs from its current one is set and verified. A device
// only moves to an address no other device holds at that moment; where
// devices wait on each other in a ring, one of them first moves to a free
// address out of the way. `rowDone` is called with the row index whenever a
// row's result is final. A lost port ends the run; the remaining rows get
// PortLost. Returns false when any row did not end Verified or Unchanged.
bool carryOutPlan(BusEngine& engine, const BusLine& line, std::vector<AssignmentRow>& rows,
                  const std::function<void(int row)>& rowDone = {});

// True when every row ended Verified or Unchanged (or is kept).
bool planSucceeded(const std::vector<AssignmentRow>& rows);
