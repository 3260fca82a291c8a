/*
 * Gives the devices on a bus new primary addresses and reports how each one fared. Options and the
 * plan file are read before the port is opened, so a mistake in them costs no bus traffic. A
 * search then yields one AssignmentRow per device, and either the plan or a run of consecutive
 * addresses fills in the new ones. The row list is the shared state: checkPlan judges it as a
 * whole, carryOutPlan works through it, and the output functions read the results back from it.
 * Rows marked keep stay in the list because their addresses are still occupied, but they are left
 * out of the JSON and CSV output.
 */
#include "cli/assign_command.h"

#include <cctype>
#include <memory>
#include <sstream>
#include <unordered_map>

#include "cli/bounded_file.h"
#include "cli/bus_session.h"
#include "cli/hex_input.h"
#include "export/utf8_text.h"
#include "mbus/core/fixed_text.h"
#include "mbus/core/secondary_address.h"
#include "mbus/link/address_assignment.h"
#include "mbus/link/command_catalogue.h"

namespace {

// The help text repeats the address range, the plan format and the exit codes that the functions
// below implement, so a change to either has to be made in both.
constexpr CommandSyntax assignSyntax = {
    "assign",
    "[--from N] [--plan FILE.csv]",
    0,
    true,
    false,
    "Gives every device of the bus a primary address of its own. The bus is searched by\n"
    "secondary address first. Without --plan the devices get N, N+1, ... in the order found\n"
    "(--from N, 0..250, default 1). --plan FILE.csv names the devices to change, one per line:\n"
    "secondary address; primary address (empty lines and lines starting with # are skipped);\n"
    "the other devices found keep their addresses. Conflicts (two devices on one address, an\n"
    "address outside 0..250) are named and nothing is sent. Each device is set by its secondary\n"
    "address (SND_UD, DIF 01 VIF 7A) and verified by a data request (REQ_UD2) at its new address;\n"
    "a device only moves to an address that no other device holds at that moment.\n"
    "Prints one line per device (--json: a document, --csv: a table). Exit code 0 when every\n"
    "device was verified, 1 when any failed or the search found none, 2 for a usage error or\n"
    "a plan with conflicts.\n",
    PrimaryUse::None,
    false,
    nullptr,
    {"--from", "--plan"}};

struct ResultName {
    AssignOutcome outcome;
    const char* key;   // JSON and CSV
    const char* text;  // the table
};

// Pending has to stay first, because resultName falls back to the first entry. The keys go into
// the JSON text without escaping, so they must not contain quotes or backslashes.
constexpr ResultName resultNames[] = {
    {AssignOutcome::Pending, "notTried", "not tried"},
    {AssignOutcome::Verified, "verified", "set and verified"},
    {AssignOutcome::Unchanged, "unchanged", "already at this address"},
    {AssignOutcome::AddressInUse, "addressInUse", "not sent: a device already answers at the new address"},
    {AssignOutcome::NotAcknowledged, "notAcknowledged", "no acknowledge to the selection or the new address"},
    {AssignOutcome::NoAnswerAtNewAddress, "noAnswerAtNewAddress",
     "acknowledged, but no valid answer at the new address"},
    {AssignOutcome::OtherDeviceAnswered, "otherDeviceAnswered", "another device answers at the new address"},
    {AssignOutcome::AddressBlocked, "addressBlocked", "not sent: a device that was not moved holds the address"},
    {AssignOutcome::PortLost, "portLost", "not done: the connection to the port was lost"},
};

const ResultName& resultName(AssignOutcome outcome) {
    for (const ResultName& name : resultNames)
        if (name.outcome == outcome) return name;
    // An outcome without an entry in the table is shown as "not tried" instead of failing.
    return resultNames[0];
}

// The command's own options, by their place in assignSyntax.ownOptions.
constexpr std::size_t fromOption = 0;
// Both constants index ownGiven and ownValues, so reordering the option names in assignSyntax
// without changing them would swap the two values.
constexpr std::size_t planOption = 1;

// The defaults stand for options that were not given: numbering starts at 1, and an empty planPath
// means that no plan file is read.
struct AssignOptions {
    std::int32_t from = 1;
    std::string planPath;
};

// --from is checked even when --plan is given too, although its value is used only without a plan.
// A bad number is therefore a usage error in both cases.
bool readOwnOptions(const ParsedCommandLine& parsed, AssignOptions& options, std::string& error) {
    if (parsed.ownGiven[planOption]) options.planPath = parsed.ownValues[planOption];
    if (!parsed.ownGiven[fromOption]) return true;
    const std::string& value = parsed.ownValues[fromOption];
    if (!readPrimaryAddressDigits(value, options.from)) {
        error = "--from '" + value + "' is no primary address 0..250";
        return false;
    }
    return true;
}

// Cuts white space at both ends. The casts are needed because isspace is undefined for negative
// values, which bytes above 127 would give where char is signed. For text of nothing but white
// space begin reaches end, the second loop does not run, and the result is empty.
std::string trimmed(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// One entry of the plan file, after both fields have passed their checks. The secondary address is
// still the file's UTF-8 text; applyPlan converts it when it makes a row of it.
struct PlanLine {
    std::string secondaryAddress;
    std::int32_t address;
};

// The plan file: "secondary address; primary address" per line, empty lines
// and lines starting with # skipped. Read whole, with the 1 MB bound of
// every input; false with the fault (naming its line).
bool readPlan(const std::string& path, std::vector<PlanLine>& plan, std::string& error) {
    const BoundedFile file = readBoundedFile(path, hexInputLimit);
    if (file.result != FileReadResult::Read) {
        error = boundedFileProblem(file, "the plan file " + quotedInput(path));
        return false;
    }
    std::istringstream lines(file.text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // A byte order mark would otherwise become part of the first secondary address, or hide a
        // # at the start of the line. It has to go before trimming, since it stands ahead of any
        // leading blanks.
        if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        // This also removes the carriage return that getline leaves at the end of a line with
        // Windows line ends.
        line = trimmed(line);
        if (line.empty() || line[0] == '#') continue;
        const std::string where = "plan line " + std::to_string(number) + ": ";
        // The first semicolon separates the fields. Any later one stays in the address text and is
        // judged there with the digits.
        const std::size_t separator = line.find(';');
        if (separator == std::string::npos) {
            error = where + "expected 'secondary address; primary address'";
            return false;
        }
        const std::string secondary = trimmed(line.substr(0, separator));
        const std::string addressText = trimmed(line.substr(separator + 1));
        std::string why;
        if (!checkSecondaryAddress(secondary, why)) {
            error = where + why;
            return false;
        }
        std::int32_t address = 0;
        if (!readPrimaryAddressDigits(addressText, address)) {
            error = where + quotedInput(addressText) + " is no primary address 0..250";
            return false;
        }
        // A device named twice is accepted here and both lines are kept. The duplicate shows up
        // only in the rows that applyPlan builds.
        plan.push_back({secondary, address});
    }
    // A file of only comments and empty lines has to be refused here. runAssignCommand takes an
    // empty plan to mean that no plan was given, and would go on to renumber every device found.
    if (plan.empty()) {
        error = "the plan file " + quotedInput(path) + " names no device; nothing was sent";
        return false;
    }
    return true;
}

// The search's devices as rows, each keeping its address unless the plan
// names it.
std::vector<AssignmentRow> searchRows(const BusCommand& search, bool keepByDefault) {
    std::vector<AssignmentRow> rows;
    for (const SearchEntry& entry : search.searchTable.entries) {
        // The table is filled from the front, and the first entry with an empty secondary address
        // ends the list.
        if (entry.secondaryAddress[0] == '\0') break;
        AssignmentRow row;
        copyField(row.secondaryAddress, entry.secondaryAddress);
        row.currentAddress = entry.primaryAddress == noPrimaryAddress ? unknownAddress : entry.primaryAddress;
        // With a plan, rows start as kept and applyPlan releases those it names. Without one, all
        // of them start released, ready for proposeAddresses.
        row.keep = keepByDefault;
        rows.push_back(row);
    }
    return rows;
}

// How many lines of one kind of message are written before the rest is
// counted.
constexpr int linesPerKind = 5;

// Gives each device the plan names its new address. A device the search
// did not find is tried all the same (a row of its own, its address
// unknown); a device named twice gets a second row, which the plan check
// names. The devices not found are listed on standard error, the first few
// by name.
void applyPlan(const std::vector<PlanLine>& plan, std::vector<AssignmentRow>& rows, CliOutput& output) {
    // Maps a device's key to its place in rows. Indexes are stored rather than pointers because
    // emplace_back below may move the rows in memory. If two rows share a key, emplace keeps the
    // first.
    std::unordered_map<std::string, std::size_t> rowOfDevice;
    for (std::size_t i = 0; i < rows.size(); ++i) rowOfDevice.emplace(secondaryAddressKey(rows[i].secondaryAddress), i);
    int notFound = 0;
    for (const PlanLine& line : plan) {
        const auto found = rowOfDevice.find(secondaryAddressKey(line.secondaryAddress.c_str()));
        std::size_t target = found == rowOfDevice.end() ? rows.size() : found->second;
        // A cleared keep marks a row that an earlier plan line has already claimed, which works
        // only because searchRows set keep on every row. Say a device in row 0 of 3 is named
        // twice: the first line takes row 0 and clears keep, the second gets target 3 and so a new
        // row. Overwriting row 0 instead would silently drop the first address and hide the
        // duplicate from checkPlan.
        if (found != rowOfDevice.end() && !rows[target].keep) target = rows.size();  // named before
        if (target == rows.size()) {
            rows.emplace_back();
            copyText(rows.back().secondaryAddress, utf8ToCp1252(line.secondaryAddress).c_str());
            // Only the first mention of an unknown device is entered in the map and counted. A
            // second mention finds that entry and just adds a row, so the device is not reported
            // as missing twice.
            if (found == rowOfDevice.end()) {
                rowOfDevice.emplace(secondaryAddressKey(line.secondaryAddress.c_str()), target);
                if (++notFound <= linesPerKind)
                    output.err("quorvel-cli assign: " + line.secondaryAddress +
                               " was not found by the search; it is tried all the same\n");
            }
        }
        rows[target].keep = false;
        rows[target].newAddress = line.address;
    }
    if (notFound > linesPerKind)
        output.err("quorvel-cli assign: " + std::to_string(notFound - linesPerKind) +
                   " more devices were not found by the search; they are tried all the same\n");
}

// For people only: an unknown address becomes a question mark here, while jsonOutput writes null
// and csvOutput an empty field.
std::string addressText(std::int32_t address) {
    return address == unknownAddress ? std::string("?") : std::to_string(address);
}

// problem.first and problem.second are indexes into rows, so rows must be the same list,
// unchanged, that checkPlan was given. second is read only for a shared address.
std::string problemText(const PlanProblem& problem, const std::vector<AssignmentRow>& rows) {
    const std::string first = terminalText(rows[static_cast<std::size_t>(problem.first)].secondaryAddress);
    switch (problem.kind) {
        case PlanProblemKind::SharedAddress:
            return first + " and " + terminalText(rows[static_cast<std::size_t>(problem.second)].secondaryAddress) +
                   " would both have primary address " + std::to_string(problem.address);
        case PlanProblemKind::OutOfRange:
            return first + ": no primary address 0..250 is left for it";
        case PlanProblemKind::SameDevice:
            return first + " is named twice";
    }
    return first;
}

// What the rest of one kind of problem is called in its count line.
struct ProblemCount {
    // The count is put directly in front of the text in more, which is why each text begins with a
    // space.
    PlanProblemKind kind;
    const char* more;  // "N more ..." after the first lines of the kind
};

// The order here is the order in which the kinds are printed. A kind without an entry would
// produce no line of its own, and the user would see only the closing message about conflicts.
constexpr ProblemCount problemCounts[] = {
    {PlanProblemKind::SharedAddress, " more devices would share a primary address with another"},
    {PlanProblemKind::OutOfRange, " more devices have no primary address 0..250 left"},
    {PlanProblemKind::SameDevice, " more devices are named twice"},
};

// Every conflict of the plan: the first few of each kind by name, the rest
// of the kind counted.
std::string problemsText(const std::vector<PlanProblem>& problems, const std::vector<AssignmentRow>& rows) {
    std::string text;
    for (const ProblemCount& kind : problemCounts) {
        int seen = 0;
        for (const PlanProblem& problem : problems) {
            if (problem.kind != kind.kind) continue;
            // With 8 problems of one kind, the first 5 are named and the line after the loop
            // reports 3 more.
            if (++seen <= linesPerKind) text += "quorvel-cli assign: " + problemText(problem, rows) + "\n";
        }
        if (seen > linesPerKind)
            text += "quorvel-cli assign: " + std::to_string(seen - linesPerKind) + kind.more + "\n";
    }
    return text;
}

// The address after the arrow comes from finalAddress, whereas the JSON and CSV output give
// newAddress, the one that was asked for.
std::string resultLine(const AssignmentRow& row) {
    std::string text = terminalText(row.secondaryAddress) + "  " + addressText(row.currentAddress) + " -> " +
                       addressText(finalAddress(row)) + "  " + resultName(row.result.outcome).text;
    if (row.result.outcome == AssignOutcome::OtherDeviceAnswered)
        text += " (" + terminalText(row.result.answeredBy) + ")";
    return text + "\n";
}

// Each device writes the separator in front of itself, so no comma follows the last one. If first
// is still set at the end, no row was written and the array closes as an empty pair of brackets.
std::string jsonOutput(const std::vector<AssignmentRow>& rows, int failed) {
    std::string text = "{\"failed\": " + std::to_string(failed) + ",\n \"devices\": [";
    bool first = true;
    for (const AssignmentRow& row : rows) {
        if (row.keep) continue;
        text += first ? "\n  " : ",\n  ";
        first = false;
        text += "{\"secondaryAddress\": " + jsonString(row.secondaryAddress);
        text += ", \"oldPrimaryAddress\": " +
                (row.currentAddress == unknownAddress ? std::string("null") : std::to_string(row.currentAddress));
        text += ", \"newPrimaryAddress\": " + std::to_string(row.newAddress);
        text += ", \"result\": \"" + std::string(resultName(row.result.outcome).key) + "\"";
        if (row.result.outcome == AssignOutcome::OtherDeviceAnswered)
            text += ", \"answeredBy\": " + jsonString(row.result.answeredBy);
        text += "}";
    }
    text += first ? "]}\n" : "\n ]}\n";
    return text;
}

std::string csvOutput(const std::vector<AssignmentRow>& rows) {
    std::string text = csvLine({"secondary_address", "old_primary_address", "new_primary_address", "result"});
    for (const AssignmentRow& row : rows)
        if (!row.keep)
            text += csvLine({row.secondaryAddress,
                             row.currentAddress == unknownAddress ? "" : std::to_string(row.currentAddress),
                             std::to_string(row.newAddress), resultName(row.result.outcome).key});
    return text;
}

}  // namespace

int runAssignCommand(const std::vector<std::string>& args, CommandIo& io) {
    ParsedCommandLine parsed;
    const int early = prepareCommand(args, assignSyntax, io, parsed);
    // A value of zero or more is a finished exit code; a negative one means that the command
    // should go on.
    if (early >= 0) return early;
    AssignOptions options;
    std::string error;
    if (!readOwnOptions(parsed, options, error)) return usageError(io, assignSyntax, error);
    std::vector<PlanLine> plan;
    if (!options.planPath.empty() && !readPlan(options.planPath, plan, error))
        return usageError(io, assignSyntax, error);

    CliOutput output(io);
    BusSession session(output, parsed.bus);
    int exitCode = exitSuccess;
    if (!session.openOrReport("assign", exitCode)) return exitCode;

    // The devices on the bus and the addresses they hold now.
    std::unique_ptr<BusCommand> search = newBusCommand();
    session.run(*search, CommandKind::SlaveSearch, "", 0);
    // This has to come before the rows are used: a search cut short does not show which addresses
    // are occupied, and assigning from it could put two devices on one address.
    if (session.reportLostConnection("assign", *search)) return exitNoAnswer;
    std::vector<AssignmentRow> rows = searchRows(*search, !plan.empty());
    if (plan.empty()) {
        if (rows.empty()) {
            output.err("quorvel-cli assign: the search found no device; nothing to assign\n");
            return exitNoAnswer;
        }
        proposeAddresses(rows, options.from);
    } else {
        // With a plan, an empty search does not end the command, since the devices named in the
        // plan are tried anyway.
        applyPlan(plan, rows, output);
    }

    // The check covers kept rows too, because a new address can clash with a device that is not
    // being changed. It has to pass before carryOutPlan, which sends the new addresses.
    const std::vector<PlanProblem> problems = checkPlan(rows);
    if (!problems.empty()) {
        output.err(problemsText(problems, rows));
        output.err("quorvel-cli assign: conflicts in the plan; nothing was sent\n");
        return exitUsage;
    }

    const bool table = parsed.form == OutputForm::table;
    // The callback receives the index of a row and prints its result at once, flushed so that
    // progress is visible during a long run. JSON and CSV wait until the end; the JSON text starts
    // with the number of failures, which is not known earlier.
    const bool ok = carryOutPlan(session.engine(), lineOf(*search), rows, [&](int i) {
        if (!table) return;
        output.out(resultLine(rows[static_cast<std::size_t>(i)]));
        output.flush();
    });
    // A row that was never tried counts as failed as well. The count feeds only the output; the
    // exit code follows what carryOutPlan returned.
    int failed = 0;
    for (const AssignmentRow& row : rows)
        if (!row.keep && row.result.outcome != AssignOutcome::Verified &&
            row.result.outcome != AssignOutcome::Unchanged)
            ++failed;
    if (parsed.form == OutputForm::json) output.out(jsonOutput(rows, failed));
    if (parsed.form == OutputForm::csv) output.out(csvOutput(rows));
    if (table)
        output.out(failed == 0 ? std::string("every device set and verified\n")
                               : std::to_string(failed) + (failed == 1 ? " device" : " devices") + " failed\n");
    return ok ? exitSuccess : exitNoAnswer;
}
