#include "mbus/link/address_assignment.h"

#include <cstring>
#include <memory>

#include "mbus/core/fixed_text.h"
#include "mbus/link/bus_engine.h"
#include "mbus/link/command_catalogue.h"
#include "mbus/link/frames.h"
#include "mbus/link/exchange.h"

namespace {

// A working record with the line's port, rate and timing; on the heap (the
// record holds a whole telegram store).
std::unique_ptr<BusCommand> commandOn(const BusLine& line, CommandKind kind, const char* secondaryAddress,
                                      std::int32_t parameter, std::int32_t primaryAddress) {
    auto command = std::make_unique<BusCommand>();
    resetBusCommand(*command);
    putOnLine(*command, line);
    copyText(command->secondaryAddress, secondaryAddress);
    command->kind = kind;
    command->parameter = parameter;
    command->primaryAddress = primaryAddress;
    return command;
}

// The telegram read into the store is a valid one of the device.
bool storeIsOf(const TelegramStore& store, const char* secondaryAddress) {
    return store.failedTelegram == 0 && store.secondaryAddress[0] != '\0' &&
           sameSecondaryAddress(store.secondaryAddress, secondaryAddress);
}

// SND_NKE to one address on the engine's transaction record: what answered.
AnswerClass probeAddress(BusEngine& engine, const BusLine& line, std::int32_t address) {
    LinkTransaction& t = engine.transaction();
    clearTransaction(t);
    putOnLine(t, line);
    buildSndNke(t, static_cast<std::uint8_t>(address));
    transact(engine, t);
    const AnswerClass answer = classifyAnswer(t);
    // The port copy goes with the exchange, as at the end of every command.
    const bool gone = portGone(t);
    t.port = PortHandle{};
    return gone ? AnswerClass::None : answer;
}

}  // namespace

bool primaryAddressAssignable(std::int32_t address) { return address >= 0 && address <= maxPrimaryAddress; }

AssignResult setAndVerifyPrimaryAddress(BusEngine& engine, const BusLine& line, const char* secondaryAddress,
                                        std::int32_t newAddress) {
    AssignResult result;
    // Anyone at the new address already, also a device the search did not list?
    switch (probeAddress(engine, line, newAddress)) {
        case AnswerClass::None:
            break;
        case AnswerClass::Ack:
        case AnswerClass::Garbled:
            engine.log("SET_PRIMARY_ADDRESS: primary address %d already answers, %s not set", newAddress,
                       secondaryAddress);
            result.outcome = AssignOutcome::AddressInUse;
            return result;
    }
    if (portGone(engine.transaction())) {
        result.outcome = AssignOutcome::PortLost;
        return result;
    }
    auto set = commandOn(line, CommandKind::SetPrimaryAddress, secondaryAddress, newAddress, bySecondaryAddress);
    engine.run(*set);
    if (set->portLost) {
        result.outcome = AssignOutcome::PortLost;
        return result;
    }
    if (set->response != CommandResponse::Ok) {
        result.outcome = AssignOutcome::NotAcknowledged;
        return result;
    }
    // One telegram at the new address (link reset of that address first).
    auto check = commandOn(line, CommandKind::GetData, "", 1, newAddress);
    engine.run(*check);
    const TelegramStore& store = check->store;
    if (check->portLost)
        result.outcome = AssignOutcome::PortLost;
    else if (storeIsOf(store, secondaryAddress))
        result.outcome = AssignOutcome::Verified;
    else if (store.failedTelegram == 0 && store.secondaryAddress[0] != '\0') {
        result.outcome = AssignOutcome::OtherDeviceAnswered;
        copyField(result.answeredBy, store.secondaryAddress);
    } else
        result.outcome = AssignOutcome::NoAnswerAtNewAddress;
    return result;
}

RateCheck checkDeviceAtRate(BusEngine& engine, const BusLine& line, const char* secondaryAddress,
                            std::int32_t baudRate) {
    auto read = commandOn(line, CommandKind::GetData, secondaryAddress, 1, bySecondaryAddress);
    read->baudRate = baudRate;
    engine.run(*read);
    if (read->portLost) return RateCheck::PortLost;
    return storeIsOf(read->store, secondaryAddress) ? RateCheck::Answers : RateCheck::NoAnswer;
}

std::int32_t finalAddress(const AssignmentRow& row) { return row.keep ? row.currentAddress : row.newAddress; }

void proposeAddresses(std::vector<AssignmentRow>& rows, std::int32_t from) {
    bool taken[maxPrimaryAddress + 1] = {};
    for (const AssignmentRow& row : rows)
        if (row.keep && primaryAddressAssignable(row.currentAddress)) taken[row.currentAddress] = true;
    std::int32_t next = from < 0 ? 0 : from;
    for (AssignmentRow& row : rows) {
        if (row.keep) continue;
        while (next <= maxPrimaryAddress && taken[next]) ++next;
        if (next > maxPrimaryAddress) {
            row.newAddress = unknownAddress;
            continue;
        }
        row.newAddress = next++;
    }
}

std::vector<PlanProblem> checkPlan(const std::vector<AssignmentRow>& rows) {
    std::vector<PlanProblem> problems;
    const int count = static_cast<int>(rows.size());
    for (int i = 0; i < count; ++i) {
        const std::int32_t address = finalAddress(rows[i]);
        if (!rows[i].keep && !primaryAddressAssignable(address))
            problems.push_back({PlanProblemKind::OutOfRange, i, -1, address});
        for (int j = i + 1; j < count; ++j) {
            if (sameSecondaryAddress(rows[i].secondaryAddress, rows[j].secondaryAddress)) {
                problems.push_back({PlanProblemKind::SameDevice, i, j, address});
                continue;
            }
            if (primaryAddressAssignable(address) && finalAddress(rows[j]) == address)
                problems.push_back({PlanProblemKind::SharedAddress, i, j, address});
        }
    }
    return problems;
}

bool carryOutPlan(BusEngine& engine, const BusLine& line, std::vector<AssignmentRow>& rows,
                  const std::function<void(int row)>& rowDone) {
    const int count = static_cast<int>(rows.size());
    // Devices at each address as far as known; a device whose setting failed
    // is taken to be where it was.
    int held[maxPrimaryAddress + 1] = {};
    bool targeted[maxPrimaryAddress + 1] = {};
    std::vector<int> location(rows.size());
    std::vector<bool> pending(rows.size(), false);
    std::vector<bool> movedAside(rows.size(), false);
    for (int i = 0; i < count; ++i) {
        AssignmentRow& row = rows[i];
        row.result = AssignResult{};
        location[i] = row.currentAddress;
        if (primaryAddressAssignable(row.currentAddress)) ++held[row.currentAddress];
        if (!row.keep && primaryAddressAssignable(row.newAddress)) targeted[row.newAddress] = true;
        if (row.keep) continue;
        if (row.newAddress == row.currentAddress) {
            row.result.outcome = AssignOutcome::Unchanged;
            if (rowDone) rowDone(i);
        } else {
            pending[i] = true;
        }
    }

    auto finish = [&](int i, AssignOutcome outcome) {
        rows[i].result.outcome = outcome;
        pending[i] = false;
        if (rowDone) rowDone(i);
    };
    // Others at the address than the row's own device.
    auto heldByOthers = [&](int i, std::int32_t address) {
        return held[address] - (location[i] == address ? 1 : 0) > 0;
    };
    // Moves device i to `address`; false when the port was lost.
    auto move = [&](int i, std::int32_t address, bool last) {
        AssignResult result = setAndVerifyPrimaryAddress(engine, line, rows[i].secondaryAddress, address);
        if (result.outcome == AssignOutcome::Verified) {
            if (primaryAddressAssignable(location[i])) --held[location[i]];
            ++held[address];
            location[i] = address;
            if (last) finish(i, AssignOutcome::Verified);
            return true;
        }
        rows[i].result = result;
        finish(i, result.outcome);
        return result.outcome != AssignOutcome::PortLost;
    };
    // A device the plan cannot move is not waited for.
    auto holderCanMove = [&](int i, std::int32_t address) {
        for (int j = 0; j < count; ++j)
            if (j != i && location[j] == address && !pending[j]) return false;
        return true;
    };

    bool portLost = false;
    for (;;) {
        int ready = -1;
        bool anyPending = false;
        for (int i = 0; i < count && ready < 0; ++i) {
            if (!pending[i]) continue;
            anyPending = true;
            if (!heldByOthers(i, rows[i].newAddress)) ready = i;
        }
        if (!anyPending) break;
        if (ready >= 0) {
            if (!move(ready, rows[ready].newAddress, true)) {
                portLost = true;
                break;
            }
            continue;
        }
        // Everyone waits: first give up on rows whose address a device holds
        // that will not move, then break a ring by moving one device aside.
        bool gaveUp = false;
        for (int i = 0; i < count; ++i) {
            if (pending[i] && !holderCanMove(i, rows[i].newAddress)) {
                finish(i, AssignOutcome::AddressBlocked);
                gaveUp = true;
            }
        }
        if (gaveUp) continue;
        int aside = -1;
        for (int i = 0; i < count && aside < 0; ++i)
            if (pending[i] && !movedAside[i]) aside = i;
        std::int32_t spare = -1;
        for (std::int32_t a = maxPrimaryAddress; a >= 0 && spare < 0; --a)
            if (held[a] == 0 && !targeted[a]) spare = a;
        if (aside < 0 || spare < 0) {
            for (int i = 0; i < count; ++i)
                if (pending[i]) finish(i, AssignOutcome::AddressBlocked);
            break;
        }
        movedAside[aside] = true;
        if (!move(aside, spare, false)) {
            portLost = true;
            break;
        }
    }
    if (portLost)
        for (int i = 0; i < count; ++i)
            if (pending[i]) finish(i, AssignOutcome::PortLost);
    return planSucceeded(rows);
}

bool planSucceeded(const std::vector<AssignmentRow>& rows) {
    for (const AssignmentRow& row : rows) {
        if (row.keep) continue;
        if (row.result.outcome != AssignOutcome::Verified && row.result.outcome != AssignOutcome::Unchanged)
            return false;
    }
    return true;
}
