#include "mbus/link/address_assignment.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>

#include "mbus/core/fixed_text.h"
#include "mbus/core/secondary_address.h"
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
    // One pass: each row is checked against the first row of its device and
    // the first row that ends on its address, so a plan of any length is
    // checked in linear time and names each row's problem once.
    std::vector<PlanProblem> problems;
    std::unordered_map<std::string, int> firstRowOfDevice;
    int firstRowAt[maxPrimaryAddress + 1];
    std::fill(std::begin(firstRowAt), std::end(firstRowAt), -1);
    std::vector<int> deviceOf(rows.size());
    const int count = static_cast<int>(rows.size());
    for (int i = 0; i < count; ++i) {
        const AssignmentRow& row = rows[static_cast<std::size_t>(i)];
        const std::int32_t address = finalAddress(row);
        if (!row.keep && !primaryAddressAssignable(address))
            problems.push_back({PlanProblemKind::OutOfRange, i, -1, address});
        const auto [device, isNew] = firstRowOfDevice.try_emplace(secondaryAddressKey(row.secondaryAddress), i);
        deviceOf[static_cast<std::size_t>(i)] = device->second;
        if (!isNew) problems.push_back({PlanProblemKind::SameDevice, device->second, i, address});
        if (!primaryAddressAssignable(address)) continue;
        const int holder = firstRowAt[address];
        if (holder < 0)
            firstRowAt[address] = i;
        else if (deviceOf[static_cast<std::size_t>(holder)] != device->second)
            problems.push_back({PlanProblemKind::SharedAddress, holder, i, address});
    }
    // In row order of the first row, a row's own problem before its pairs.
    std::stable_sort(problems.begin(), problems.end(), [](const PlanProblem& a, const PlanProblem& b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    });
    return problems;
}

namespace {

// One run of a plan: where each device is as far as known, which rows still
// wait, and the moves that take them to their addresses. A device whose
// setting failed is taken to be where it was.
class PlanRun {
public:
    PlanRun(BusEngine& engine, const BusLine& line, std::vector<AssignmentRow>& rows,
            const std::function<void(int row)>& rowDone)
        : engine_(engine),
          line_(line),
          rows_(rows),
          rowDone_(rowDone),
          count_(static_cast<int>(rows.size())),
          location_(rows.size()),
          pending_(rows.size(), false),
          movedAside_(rows.size(), false) {}

    // Takes stock: each device at its current address; a row already at its
    // new address is done (Unchanged), every other row not kept waits.
    void start() {
        for (int i = 0; i < count_; ++i) {
            AssignmentRow& row = rows_[i];
            row.result = AssignResult{};
            location_[i] = row.currentAddress;
            if (primaryAddressAssignable(row.currentAddress)) ++held_[row.currentAddress];
            if (!row.keep && primaryAddressAssignable(row.newAddress)) targeted_[row.newAddress] = true;
            if (row.keep) continue;
            if (row.newAddress == row.currentAddress) {
                row.result.outcome = AssignOutcome::Unchanged;
                if (rowDone_) rowDone_(i);
            } else {
                pending_[i] = true;
            }
        }
    }

    // Moves the waiting devices until none waits: a device whose address is
    // free moves there; when every one waits on another, the blocked rows
    // are given up and a ring is broken by moving one device aside. A lost
    // port ends the run: the rows left get PortLost.
    void run() {
        for (;;) {
            if (!anyPending()) return;
            const int ready = readyRow();
            if (ready >= 0) {
                if (!move(ready, rows_[ready].newAddress, true)) return portLost();
                continue;
            }
            if (giveUpBlockedRows()) continue;
            const int aside = rowToMoveAside();
            const std::int32_t spare = spareAddress();
            if (aside < 0 || spare < 0) {
                for (int i = 0; i < count_; ++i)
                    if (pending_[i]) finish(i, AssignOutcome::AddressBlocked);
                return;
            }
            movedAside_[aside] = true;
            if (!move(aside, spare, false)) return portLost();
        }
    }

private:
    void finish(int i, AssignOutcome outcome) {
        rows_[i].result.outcome = outcome;
        pending_[i] = false;
        if (rowDone_) rowDone_(i);
    }

    bool anyPending() const {
        for (int i = 0; i < count_; ++i)
            if (pending_[i]) return true;
        return false;
    }

    // Others at the address than the row's own device.
    bool heldByOthers(int i, std::int32_t address) const {
        return held_[address] - (location_[i] == address ? 1 : 0) > 0;
    }

    // The first waiting row whose new address nobody else holds; -1 for none.
    int readyRow() const {
        for (int i = 0; i < count_; ++i)
            if (pending_[i] && !heldByOthers(i, rows_[i].newAddress)) return i;
        return -1;
    }

    // A device the plan cannot move is not waited for.
    bool holderCanMove(int i, std::int32_t address) const {
        for (int j = 0; j < count_; ++j)
            if (j != i && location_[j] == address && !pending_[j]) return false;
        return true;
    }

    // Gives up every waiting row whose address a device holds that will not
    // move; true when there was one.
    bool giveUpBlockedRows() {
        bool gaveUp = false;
        for (int i = 0; i < count_; ++i) {
            if (pending_[i] && !holderCanMove(i, rows_[i].newAddress)) {
                finish(i, AssignOutcome::AddressBlocked);
                gaveUp = true;
            }
        }
        return gaveUp;
    }

    // The first waiting row not yet moved aside; -1 for none.
    int rowToMoveAside() const {
        for (int i = 0; i < count_; ++i)
            if (pending_[i] && !movedAside_[i]) return i;
        return -1;
    }

    // The highest address nobody holds and no row is to get; -1 for none.
    std::int32_t spareAddress() const {
        for (std::int32_t a = maxPrimaryAddress; a >= 0; --a)
            if (held_[a] == 0 && !targeted_[a]) return a;
        return -1;
    }

    // Moves device i to `address` (its last move when `last`); false when
    // the port was lost.
    bool move(int i, std::int32_t address, bool last) {
        AssignResult result = setAndVerifyPrimaryAddress(engine_, line_, rows_[i].secondaryAddress, address);
        if (result.outcome == AssignOutcome::Verified) {
            if (primaryAddressAssignable(location_[i])) --held_[location_[i]];
            ++held_[address];
            location_[i] = address;
            if (last) finish(i, AssignOutcome::Verified);
            return true;
        }
        rows_[i].result = result;
        finish(i, result.outcome);
        return result.outcome != AssignOutcome::PortLost;
    }

    void portLost() {
        for (int i = 0; i < count_; ++i)
            if (pending_[i]) finish(i, AssignOutcome::PortLost);
    }

    BusEngine& engine_;
    const BusLine& line_;
    std::vector<AssignmentRow>& rows_;
    const std::function<void(int row)>& rowDone_;
    const int count_;
    int held_[maxPrimaryAddress + 1] = {};       // devices at each address
    bool targeted_[maxPrimaryAddress + 1] = {};  // an address some row is to get
    std::vector<int> location_;
    std::vector<bool> pending_;
    std::vector<bool> movedAside_;
};

}  // namespace

bool carryOutPlan(BusEngine& engine, const BusLine& line, std::vector<AssignmentRow>& rows,
                  const std::function<void(int row)>& rowDone) {
    PlanRun run(engine, line, rows, rowDone);
    run.start();
    run.run();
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
