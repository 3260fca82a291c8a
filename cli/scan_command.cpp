#include "cli/scan_command.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/bus_session.h"
#include "cli/command_texts.h"
#include "cli/first_poll_config.h"
#include "export/utf8_text.h"
#include "mbus/link/command_catalogue.h"
#include "converters/module_model.h"

namespace {

constexpr CommandSyntax scanSyntax = {
    "scan",
    "",
    0,
    true,
    false,
    "Secondary-address search over the wildcard masks. Prints each device as it is found\n"
    "(secondary address, primary address, module type), the table at the end, and on a\n"
    "terminal a progress line on standard error. Ctrl+C stops the search after its current\n"
    "step; the devices found so far are printed. --json and --csv print only the document on\n"
    "standard output (the found lines then go to standard error). The list holds the first\n"
    "250 devices; more that answer are counted and named in a warning.\n"
    "--primary [FROM-TO] scans primary addresses instead (default 0-250): a link reset\n"
    "(SND_NKE) to each; one acknowledge is a device, whose secondary address comes from one\n"
    "data request (REQ_UD2) to it; a garbled answer is several devices sharing the address,\n"
    "reported on standard error (and in the JSON as sharedPrimaryAddresses).\n"
    "Exit code 0 when the search ran through and found devices; 1 when none answered, or when\n"
    "the search did not run through: stopped by Ctrl+C, the port lost, or a line that answers\n"
    "every selection (the devices found until then are printed, and the JSON says\n"
    "\"aborted\": true). A line that answers every selection is a stuck gateway or converter,\n"
    "a shorted line or noise: only devices that sent valid telegrams are printed.\n"
    "--poll-config FILE also writes a first configuration of quorvel-cli poll for the devices\n"
    "found to FILE (which must not exist yet): the line as a [[bus]], each device a [[meter]]\n"
    "named after its medium and id (heat-71543210), read every 15 minutes, JSON Lines on\n"
    "standard output. --poll-config - writes it to standard output (the table then goes to\n"
    "standard error).\n",
    PrimaryUse::Range,
    true};

// The window refreshes its list every 500 ms; the terminal's progress line
// is redrawn more often (found devices are printed at once).
constexpr auto refreshPeriod = std::chrono::milliseconds(100);

// Width of the progress line; it is overwritten in place with "\r".
constexpr std::size_t progressWidth = 78;

// Set by Ctrl+C during this search (lock-free, so a signal handler may set it).
std::atomic<bool> interrupted{false};
// The engine's abort flag, looked up before the handler is installed so the
// handler itself only stores to an atomic.
std::atomic<bool>* abortFlag = nullptr;

void requestSearchAbort(int) {
    interrupted.store(true);
    if (abortFlag) abortFlag->store(true);
    // A second Ctrl+C ends the program at once.
    std::signal(SIGINT, SIG_DFL);
}

struct Device {
    std::string secondaryAddress;  // CP1252, as the engine wrote them
    std::string primaryAddress;
    std::string type;
};

// What the engine's search-step sink hands from the worker to the thread
// that prints: the progress of the last step and the devices found since the
// printer last took them. Steps that come faster than the printer takes them
// are merged; no device is lost or handed over twice.
struct StepMailbox {
    std::mutex mutex;
    std::condition_variable changed;
    SearchProgress progress{};
    std::vector<SearchEntry> found;   // not yet taken by the printer
    std::vector<SearchEntry> handed;  // table entries put into `found` so far
    bool restarted = false;           // the search started over since the printer last took a step
    bool stepped = false;             // a step came since the printer last took one
    bool done = false;                // the command returned: no more steps

    // The sink (worker thread).
    void takeStep(const SearchProgress& step, const SearchResultTable& table) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            progress = step;
            // A search that starts over (answers came late) begins a new
            // table: the devices handed over before are no longer its list.
            for (std::size_t i = 0; i < handed.size(); ++i) {
                const SearchEntry& entry = table.entries[i];
                if (std::strcmp(entry.secondaryAddress, handed[i].secondaryAddress) == 0 &&
                    entry.primaryAddress == handed[i].primaryAddress)
                    continue;
                handed.clear();
                found.clear();
                restarted = true;
                break;
            }
            while (handed.size() < searchTableSize && table.entries[handed.size()].secondaryAddress[0] != '\0') {
                handed.push_back(table.entries[handed.size()]);
                found.push_back(handed.back());
            }
            stepped = true;
        }
        changed.notify_one();
    }

    void finish() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        changed.notify_one();
    }
};

std::string foundLine(const Device& d) {
    return "found " + terminalText(d.secondaryAddress) + "  primary " + terminalText(d.primaryAddress) + "  " +
           terminalText(d.type) + "\n";
}

std::string progressLine(const SearchProgress& progress, std::chrono::steady_clock::duration elapsed) {
    char text[160];
    const long seconds = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
    std::snprintf(text, sizeof text, "searching  mask %s  found %d  elapsed %ld:%02ld", progress.searchMask,
                  progress.slavesFound, seconds / 60, seconds % 60);
    std::string line = text;
    line.resize(progressWidth, ' ');
    return "\r" + line;
}

std::string primaryProgressLine(const SearchProgress& progress, std::chrono::steady_clock::duration elapsed) {
    char text[160];
    const long seconds = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
    std::snprintf(text, sizeof text, "scanning  primary address %d  found %d  elapsed %ld:%02ld",
                  static_cast<int>(progress.scannedAddress), static_cast<int>(progress.slavesFound), seconds / 60,
                  seconds % 60);
    std::string line = text;
    line.resize(progressWidth, ' ');
    return "\r" + line;
}

// The warnings of a primary scan: every address with several devices on it,
// every device that acknowledged but could not be read.
std::string primaryScanWarnings(const SearchProgress& progress) {
    std::string text;
    const int total = progress.sharedPrimaryAddresses + progress.unreadableDevices + progress.repeatedDevices;
    // A device met again at further addresses is named once, with the
    // number of those addresses (all of them when it is the only one).
    std::vector<std::string> repeated;
    for (int i = 0; i < total && i < searchAnomalyCapacity; ++i) {
        const SearchAnomaly& anomaly = progress.anomalies[i];
        if (anomaly.kind != SearchAnomalyKind::RepeatedDevice) continue;
        if (std::find(repeated.begin(), repeated.end(), anomaly.secondaryAddress) == repeated.end())
            repeated.push_back(anomaly.secondaryAddress);
    }
    for (const std::string& device : repeated) {
        int addresses = 0;
        for (int i = 0; i < total && i < searchAnomalyCapacity; ++i)
            addresses += progress.anomalies[i].kind == SearchAnomalyKind::RepeatedDevice &&
                         device == progress.anomalies[i].secondaryAddress;
        if (repeated.size() == 1) addresses = progress.repeatedDevices;
        text += "quorvel-cli scan: the device " + terminalText(device.c_str()) + " answered at " +
                std::to_string(addresses) + " further primary address(es) (a gateway answering every address?); " +
                "it is listed once\n";
    }
    int named = static_cast<int>(repeated.empty() ? 0 : progress.repeatedDevices);
    for (int i = 0; i < total && i < searchAnomalyCapacity; ++i) {
        const SearchAnomaly& anomaly = progress.anomalies[i];
        const std::string address = std::to_string(anomaly.primaryAddress);
        if (anomaly.kind == SearchAnomalyKind::RepeatedDevice) continue;
        ++named;
        if (anomaly.kind == SearchAnomalyKind::SharedPrimaryAddress)
            text += "quorvel-cli scan: several devices answer at primary address " + address +
                    " (a collision); none of them was read\n";
        else
            text += "quorvel-cli scan: the device at primary address " + address +
                    " acknowledged but sent no valid telegram (or several devices share the address)\n";
    }
    if (total > named && total > searchAnomalyCapacity)
        text += "quorvel-cli scan: " + std::to_string(total - std::max(named, searchAnomalyCapacity)) +
                " more such addresses\n";
    return text;
}

// A primary scan lists two devices with one secondary address at their own
// primary addresses; a reading by that secondary address would select both.
std::string sharedSecondaryWarnings(const std::vector<Device>& devices) {
    std::string text;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        bool seenBefore = false;
        for (std::size_t j = 0; j < i && !seenBefore; ++j)
            seenBefore = devices[j].secondaryAddress == devices[i].secondaryAddress;
        if (seenBefore) continue;
        std::string addresses = devices[i].primaryAddress;
        int sharing = 1;
        for (std::size_t j = i + 1; j < devices.size(); ++j) {
            if (devices[j].secondaryAddress != devices[i].secondaryAddress) continue;
            addresses += ", " + devices[j].primaryAddress;
            ++sharing;
        }
        if (sharing > 1)
            text += "quorvel-cli scan: the devices at primary addresses " + addresses +
                    " share the secondary address " + terminalText(devices[i].secondaryAddress) +
                    "; read them by primary address\n";
    }
    return text;
}

std::string sharedAddressesJson(const SearchProgress& progress) {
    std::string text = ", \"sharedPrimaryAddresses\": [";
    bool first = true;
    const int total = keptAnomalies(progress);
    for (int i = 0; i < total; ++i) {
        if (progress.anomalies[i].kind != SearchAnomalyKind::SharedPrimaryAddress) continue;
        text += (first ? "" : ", ") + std::to_string(progress.anomalies[i].primaryAddress);
        first = false;
    }
    return text + "]";
}

std::string clearedProgressLine() { return "\r" + std::string(progressWidth, ' ') + "\r"; }

// More devices answered than the search table holds.
bool listIsCut(const std::vector<Device>& devices, int slavesFound) {
    return slavesFound > static_cast<int>(devices.size()) && static_cast<int>(devices.size()) == searchTableSize;
}

std::string tableOutput(const std::vector<Device>& devices, int slavesFound) {
    std::vector<std::vector<std::string>> rows;
    for (const Device& d : devices)
        rows.push_back({terminalText(d.secondaryAddress), terminalText(d.primaryAddress), terminalText(d.type)});
    std::string text = formatTable({"secondary address", "primary", "type"}, rows);
    text += std::to_string(slavesFound) + (slavesFound == 1 ? " device found" : " devices found");
    if (listIsCut(devices, slavesFound)) text += "; the list holds the first " + std::to_string(devices.size());
    text += "\n";
    return text;
}

// `extra` goes after "aborted" (the primary scan's shared addresses);
// "listed" only when the list holds fewer devices than answered.
std::string jsonOutput(const std::vector<Device>& devices, int slavesFound, bool aborted, const std::string& extra) {
    std::string text = "{\"slavesFound\": " + std::to_string(slavesFound);
    text += ", \"aborted\": ";
    text += aborted ? "true" : "false";
    if (listIsCut(devices, slavesFound)) text += ", \"listed\": " + std::to_string(devices.size());
    text += extra;
    text += ",\n \"devices\": [";
    for (std::size_t i = 0; i < devices.size(); ++i) {
        text += i ? ",\n  " : "\n  ";
        text += "{\"secondaryAddress\": " + jsonString(devices[i].secondaryAddress);
        text += ", \"primaryAddress\": " + jsonString(devices[i].primaryAddress);
        text += ", \"type\": " + jsonString(devices[i].type) + "}";
    }
    text += devices.empty() ? "]}\n" : "\n ]}\n";
    return text;
}

std::string csvOutput(const std::vector<Device>& devices) {
    std::string text = csvLine({"secondary_address", "primary_address", "type"});
    for (const Device& d : devices) text += csvLine({d.secondaryAddress, d.primaryAddress, d.type});
    return text;
}

// The addresses the search skipped at full depth. Several devices at one
// address cannot be told apart; a device that takes its selection but never
// sends a valid telegram is named.
std::string anomalyLines(const SearchProgress& progress) {
    std::string text;
    if (progress.duplicateAddresses > 0)
        text += "quorvel-cli scan: two devices share one secondary address; the search stopped there\n";
    int named = 0;
    const int kept = keptAnomalies(progress);
    for (int i = 0; i < kept; ++i) {
        const SearchAnomaly& anomaly = progress.anomalies[i];
        if (anomaly.kind == SearchAnomalyKind::AnswersForeignSelections)
            text += "quorvel-cli scan: the device " + terminalText(anomaly.secondaryAddress) +
                    " answers selections that do not match its address; it is listed once\n";
        if (anomaly.kind == SearchAnomalyKind::HiddenDevices)
            text += "quorvel-cli scan: devices under the mask " + terminalText(anomaly.mask) + " are hidden by " +
                    terminalText(anomaly.secondaryAddress) + ", which answers every selection\n";
        if (anomaly.kind != SearchAnomalyKind::Unreadable) continue;
        text += "quorvel-cli scan: the device at " + terminalText(anomaly.secondaryAddress) +
                " takes its selection but sends no valid data telegram; it is not in the list\n";
        ++named;
    }
    if (progress.unreadableDevices > named)
        text += "quorvel-cli scan: " + std::to_string(progress.unreadableDevices - named) +
                " more such device(s) not named\n";
    const int silent = std::min<int>(progress.notAnsweringData, silentDeviceCapacity);
    for (int i = 0; i < silent; ++i)
        text += "quorvel-cli scan: the device with identification number " +
                terminalText(progress.silentDevices[i].identification) +
                " takes its selection but is not answering data requests (mask " +
                terminalText(progress.silentDevices[i].mask) + ")\n";
    if (progress.notAnsweringData > silent)
        text += "quorvel-cli scan: " + std::to_string(progress.notAnsweringData - silent) +
                " more device(s) not answering data requests\n";
    return text;
}

// The devices that take their selection but never answer a data request,
// for the JSON output (only when there are any).
std::string silentDevicesJson(const SearchProgress& progress) {
    if (progress.notAnsweringData == 0) return "";
    std::string text = ", \"notAnsweringData\": [";
    const int listed = std::min<int>(progress.notAnsweringData, silentDeviceCapacity);
    for (int i = 0; i < listed; ++i) {
        text += i ? ", " : "";
        text += "{\"identification\": " + jsonString(progress.silentDevices[i].identification) +
                ", \"mask\": " + jsonString(progress.silentDevices[i].mask) + "}";
    }
    return text + "]";
}

// Why a search ended early, by its outcome.
struct SearchEndRow {
    SearchOutcome outcome;
    const char* text;
};
constexpr SearchEndRow searchEndRows[] = {
    {SearchOutcome::Aborted, "quorvel-cli scan: search aborted\n"},
    {SearchOutcome::LineFault,
     "quorvel-cli scan: the line answers every selection: check the converter and the wiring; "
     "only devices that sent valid telegrams are shown\n"},
    {SearchOutcome::Incomplete, "quorvel-cli scan: the list may be incomplete\n"},
};

// A path typed by the user (UTF-8) for a message: its control bytes as \xNN.
std::string shownPath(const std::string& utf8) {
    std::string out;
    for (char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

// Writes the first poller configuration for the devices found; false with
// the exit code when it could not be written.
bool writePollConfig(const ParsedCommandLine& parsed, const BusSession& session, const std::vector<Device>& devices,
                     bool complete, CliOutput& output, int& exitCode) {
    const std::string& path = parsed.pollConfigPath;
    if (devices.empty()) {
        output.err("quorvel-cli scan: no devices found; no poll configuration written\n");
        return true;
    }
    ScannedLine line;
    line.tcp = parsed.bus.tcpTarget;
    line.simulated = parsed.bus.simulated;
    line.busFile = parsed.bus.busFile;
    if (line.tcp.empty() && !line.simulated) line.device = session.portName();
    line.baud = session.baudRate();
    line.timing = parsed.bus.timing;
    line.latencyMs = parsed.bus.latencyMs;
    std::vector<ScannedDevice> scanned;
    for (const Device& d : devices) scanned.push_back({d.secondaryAddress, std::stoi(d.primaryAddress)});
    const std::string text = firstPollConfig(line, scanned, parsed.primaryGiven, complete);
    if (path == "-") {
        output.out(text);
        return true;
    }
    std::error_code ignored;
    bool written = !std::filesystem::exists(path, ignored);
    if (written) {
        std::ofstream file(path, std::ios::binary);
        file << text;
        file.close();
        written = static_cast<bool>(file);
    }
    if (!written) {
        output.err("quorvel-cli scan: cannot write the poll configuration " + shownPath(path) + "\n");
        exitCode = exitNoAnswer;
        return false;
    }
    output.err("quorvel-cli scan: poll configuration for " + std::to_string(devices.size()) +
               (devices.size() == 1 ? " meter" : " meters") + " written to " + shownPath(path) +
               "; check it with quorvel-cli poll " + shownPath(path) + " --check\n");
    return true;
}

}  // namespace

std::string searchEndText(SearchOutcome outcome) {
    for (const SearchEndRow& row : searchEndRows) {
        if (row.outcome == outcome) return row.text;
    }
    return "";
}

namespace {

// The printing side of a running search (the command's thread): the devices
// found so far, printed as they come, and the progress line on a terminal.
class ScanPrinter {
public:
    ScanPrinter(CliOutput& output, const ParsedCommandLine& parsed)
        : output_(output),
          parsed_(parsed),
          // With the poll configuration on standard output the rest goes to standard error.
          document_(parsed.form != OutputForm::table || parsed.pollConfigPath == "-"),
          // Protocol and raw lines would break the line that is rewritten in place.
          showProgress_(output.errIsTerminal() && !parsed.bus.protocol && !parsed.bus.raw),
          startTime_(std::chrono::steady_clock::now()) {}

    // Prints the devices found since the last call, then the progress line
    // when it is due (or was cleared for the found lines); `last` clears it.
    void show(const std::vector<SearchEntry>& found, const SearchProgress& progress, bool last, bool due) {
        std::string lines;
        for (const SearchEntry& entry : found) {
            devices_.push_back({entry.secondaryAddress, std::to_string(entry.primaryAddress),
                                cliModuleTypeText(classifyModule(entry.secondaryAddress))});
            lines += foundLine(devices_.back());
        }
        if (progressShown_ && (!lines.empty() || last)) {
            output_.err(clearedProgressLine());
            output_.flush();
            progressShown_ = false;
            shownProgress_.clear();
        }
        if (!lines.empty()) {
            if (document_)
                output_.err(lines);
            else
                output_.out(lines);
            output_.flush();
        }
        if (showProgress_ && !last && (due || !lines.empty()) && progress.searchState == SearchState::Searching)
            drawProgress(progress);
        output_.flush();
    }

    // The search started over: the devices printed so far are searched
    // again, and only those found from here on make the list.
    void startOver() {
        devices_.clear();
        if (progressShown_) {
            output_.err(clearedProgressLine());
            progressShown_ = false;
            shownProgress_.clear();
        }
        output_.err("quorvel-cli scan: answers came late; the search starts over with a longer wait\n");
        output_.flush();
    }

    const std::vector<Device>& devices() const { return devices_; }

private:
    void drawProgress(const SearchProgress& progress) {
        const auto elapsed = std::chrono::steady_clock::now() - startTime_;
        const std::string line =
            parsed_.primaryGiven ? primaryProgressLine(progress, elapsed) : progressLine(progress, elapsed);
        if (line != shownProgress_) output_.err(line);
        shownProgress_ = line;
        progressShown_ = true;
    }

    CliOutput& output_;
    const ParsedCommandLine& parsed_;
    const bool document_;
    const bool showProgress_;
    const std::chrono::steady_clock::time_point startTime_;
    std::vector<Device> devices_;
    bool progressShown_ = false;
    std::string shownProgress_;  // the progress line on the terminal, rewritten only when it changes
};

// Runs the search (or the primary scan) on a worker thread while this thread
// prints what each step found; Ctrl+C asks the engine to stop after its
// current step. Fills `progress` with the last step's.
void runSearchPrinting(BusSession& session, const ParsedCommandLine& parsed, BusCommand& command, ScanPrinter& printer,
                       SearchProgress& progress) {
    auto mailbox = std::make_unique<StepMailbox>();
    interrupted.store(false);
    abortFlag = &session.engine().status().abortRequested;
    const auto previousHandler = std::signal(SIGINT, requestSearchAbort);

    session.engine().setSearchStepSink(
        [&mailbox](const SearchProgress& step, const SearchResultTable& table) { mailbox->takeStep(step, table); });
    std::thread worker([&] {
        if (parsed.primaryGiven) {
            session.fill(command, CommandKind::PrimarySearch, "", 0);
            session.engine().runPrimaryScan(command, parsed.primaryRange);
        } else {
            session.run(command, CommandKind::SlaveSearch, "", 0);
        }
        mailbox->finish();
    });
    // Every step wakes the printer; without one the progress line (its
    // elapsed time) is redrawn every refreshPeriod.
    auto nextRedraw = std::chrono::steady_clock::now();
    for (bool finished = false; !finished;) {
        std::vector<SearchEntry> found;
        {
            std::unique_lock<std::mutex> lock(mailbox->mutex);
            mailbox->changed.wait_until(lock, nextRedraw, [&] { return mailbox->stepped || mailbox->done; });
            if (mailbox->stepped) {
                progress = mailbox->progress;
                found.swap(mailbox->found);
                if (mailbox->restarted) printer.startOver();
                mailbox->restarted = false;
                mailbox->stepped = false;
            }
            finished = mailbox->done;
        }
        const auto now = std::chrono::steady_clock::now();
        const bool due = now >= nextRedraw;
        if (due) nextRedraw = now + refreshPeriod;
        printer.show(found, progress, finished, due);
    }
    worker.join();
    session.engine().setSearchStepSink({});

    std::signal(SIGINT, previousHandler == SIG_ERR ? SIG_DFL : previousHandler);
    // A Ctrl+C that came after the last step is left to nobody: take it back.
    if (interrupted.load()) session.engine().status().abortRequested.store(false);
}

// The warnings on standard error: why the search ended early, the
// addresses it could not resolve, a list cut at its size, a lost port.
void reportSearchEnd(CliOutput& output, const BusSession& session, const ParsedCommandLine& parsed,
                     const BusCommand& command, const SearchProgress& progress, const std::vector<Device>& devices) {
    // A primary scan asks addresses, not selections.
    if (parsed.primaryGiven && progress.outcome == SearchOutcome::LineFault)
        output.err(
            "quorvel-cli scan: the line answers every address: check the converter and the wiring; only devices "
            "that sent valid telegrams are shown\n");
    else
        output.err(searchEndText(progress.outcome));
    output.err(parsed.primaryGiven ? primaryScanWarnings(progress) + sharedSecondaryWarnings(devices)
                                   : anomalyLines(progress));
    if (listIsCut(devices, progress.slavesFound))
        output.err("quorvel-cli scan: " + std::to_string(progress.slavesFound) +
                   " devices answered; the list holds the first " + std::to_string(devices.size()) + "\n");
    if (command.portLost)
        output.err("quorvel-cli scan: " + session.portLostText(command) +
                   "; the search ended there, the devices found until then are shown\n");
}

// The list in the form asked for (the table goes to standard error when the
// poll configuration takes standard output).
void printDeviceList(CliOutput& output, const ParsedCommandLine& parsed, const SearchProgress& progress,
                     const std::vector<Device>& devices, bool aborted) {
    const bool incomplete = progress.outcome == SearchOutcome::Incomplete;
    if (parsed.form == OutputForm::json)
        output.out(jsonOutput(devices, progress.slavesFound, aborted,
                              (incomplete ? std::string(", \"incomplete\": true") : std::string()) +
                                  (parsed.primaryGiven ? sharedAddressesJson(progress) : std::string()) +
                                  silentDevicesJson(progress)));
    else if (parsed.form == OutputForm::csv)
        output.out(csvOutput(devices));
    else if (parsed.pollConfigPath == "-")
        output.err(tableOutput(devices, progress.slavesFound));
    else
        output.out(tableOutput(devices, progress.slavesFound));
}

}  // namespace

int runScanCommand(const std::vector<std::string>& args, CommandIo& io) {
    ParsedCommandLine parsed;
    const int early = prepareCommand(args, scanSyntax, io, parsed);
    if (early >= 0) return early;
    // A configuration someone wrote is never overwritten; said before the scan, not after it.
    std::error_code ignored;
    if (!parsed.pollConfigPath.empty() && parsed.pollConfigPath != "-" &&
        std::filesystem::exists(parsed.pollConfigPath, ignored))
        return usageError(io, scanSyntax,
                          "--poll-config: " + shownPath(parsed.pollConfigPath) + " exists; it is not overwritten");

    CliOutput output(io);
    BusSession session(output, parsed.bus);
    int exitCode = exitSuccess;
    if (!session.openOrReport("scan", exitCode)) return exitCode;

    std::unique_ptr<BusCommand> command = newBusCommand();
    auto progress = std::make_unique<SearchProgress>();
    ScanPrinter printer(output, parsed);
    runSearchPrinting(session, parsed, *command, printer, *progress);
    const std::vector<Device>& devices = printer.devices();
    // Only a search that ran through is a complete list.
    const bool incomplete = progress->outcome == SearchOutcome::Incomplete;
    const bool aborted = progress->outcome != SearchOutcome::Complete && !incomplete;
    reportSearchEnd(output, session, parsed, *command, *progress, devices);
    printDeviceList(output, parsed, *progress, devices, aborted);

    int configExit = exitSuccess;
    if (!parsed.pollConfigPath.empty() &&
        !writePollConfig(parsed, session, devices, !aborted && !incomplete && !command->portLost, output, configExit))
        return configExit;
    if (aborted || incomplete || command->portLost) return exitNoAnswer;
    return devices.empty() && progress->slavesFound == 0 ? exitNoAnswer : exitSuccess;
}
