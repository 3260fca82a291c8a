// Launchers, the interface lock and the one worker road to the bus.
//
// Threads: the launchers and setCommandControlsEnabled run on the
// user-interface thread. Every piece of bus work, a command of the catalogue
// or a service job, runs on a worker thread of its own through startWorker;
// everything the worker does to windows, its message boxes included, is one
// of the worker events (app/worker_events.h), sent or posted to the main
// window. The launcher prepares no window itself: it sends commandLaunching,
// whose case in the window procedure makes the windows ready.
//
// Closing while a command runs: the records, MainWindow and the settings are
// in static storage that is never destroyed, so a worker that outlives the
// window only finds sendWorkerEvent refusing (the window is gone) and ends.
// The entry ends the process without running destructors (see entry.cpp).
#include "app/command_launch.h"

#include <windows.h>
#include <commctrl.h>
#include <timeapi.h>

#include <atomic>
#include <memory>

#include "app/command_texts.h"
#include "app/main_window.h"
#include "app/service/gateway.h"
#include "app/window_line.h"
#include "app/worker_events.h"
#include "mbus/core/debug_protocol.h"
#include "mbus/core/fixed_text.h"
#include "mbus/link/command_catalogue.h"
#include "resources/resource.h"
#include "resources/service_ids.h"
#include "settings/port_settings.h"

namespace {

// One record per command kind for the whole run. On the heap and never
// freed: a worker still running at the end of the program must not meet a
// destroyed record.
BusCommand& record(CommandKind kind) {
    static BusCommand* const records = new BusCommand[commandKindCount];
    return records[static_cast<int>(kind)];
}

// Written by the launchers (user-interface thread, or inside a synchronous
// message from the worker), read by the lists' refresh on the same thread.
std::atomic<BusCommand*> current{nullptr};

// Launch to last statement of a worker; a follow-up reading counts before
// its predecessor ends.
std::atomic<int> activeWorkers{0};

HWND mainControl(int id) { return GetDlgItem(mainWindow().window, id); }

// One piece of work on the road: what the worker does, how it tells the
// window that it ended, and the line it runs on. Made by the launch, owned
// by its worker from then on.
struct WorkerRun {
    BusWork work;
    BusWorkEnd end;
    BusLine line;
};

DWORD WINAPI busWorker(void* parameter) {
    std::unique_ptr<WorkerRun> run(static_cast<WorkerRun*>(parameter));
    // The fast bus timing polls in steps of a few milliseconds; Windows'
    // timer ticks every 15.6 ms unless asked for 1 ms while it is needed.
    const bool fineTimer = run->line.timing == TimingProfile::Fast;
    if (fineTimer) timeBeginPeriod(1);
    run->work(appEngine(), run->line);
    if (fineTimer) timeEndPeriod(1);
    run->end(run->line);
    run.reset();
    --activeWorkers;
    return 0;
}

// A second piece of work never starts while one runs: the lock disables
// every control that launches one, and this catches the rest.
bool mayLaunch() {
    const MainWindow& ui = mainWindow();
    return !ui.commandRunning && !ui.closing && ui.window != nullptr;
}

// The road: the controls are locked and the worker starts on the line. False,
// with the lock undone so the window stays usable, when no thread could be
// started.
bool startWorker(const BusLine& line, BusWork work, BusWorkEnd end) {
    MainWindow& ui = mainWindow();
    auto run = std::make_unique<WorkerRun>(WorkerRun{std::move(work), std::move(end), line});
    ui.commandRunning = true;
    setCommandControlsEnabled(false);
    ++activeWorkers;
    HANDLE thread = CreateThread(nullptr, 0, busWorker, run.get(), 0, nullptr);
    if (!thread) {
        --activeWorkers;
        endCommand();
        return false;
    }
    run.release();  // the worker's now
    CloseHandle(thread);
    return true;
}

// A command's work: the engine runs it, the window hears its outcome.
void runCommand(BusCommand& command, BusEngine& engine, bool primaryScan) {
    sendWorkerEvent(commandStarted);
    const CommandKind kind = command.kind;
    const CommandRow& row = commandRow(kind);
    if (kind == CommandKind::Hallo)
        engine.runConnectionTest(command);
    else if (kind == CommandKind::SlaveSearch && primaryScan)
        engine.runPrimaryScan(command, PrimaryRange{});
    else
        engine.run(command);

    if (kind == CommandKind::Hallo) {
        debugProtocol("%s\n", responseText(command.response));
        sendWorkerEvent(connectionTested, command.response == CommandResponse::NoAnswer ? 0 : 1);
    } else if (kind == CommandKind::SlaveSearch) {
        sendWorkerEvent(searchFinished);
        SearchOutcome outcome;
        {
            std::lock_guard<std::mutex> lock(command.snapshotMutex);
            outcome = command.search.outcome;
        }
        if (outcome == SearchOutcome::LineFault)
            sendWorkerEvent(
                commandFailed, 0,
                reinterpret_cast<LPARAM>("Die Leitung beantwortet jede Auswahl: Pegelwandler und Verdrahtung prüfen."));
    } else if (kind == CommandKind::GetData) {
        sendWorkerEvent(readingFinished, 0, reinterpret_cast<LPARAM>(&command));
        if (command.store.answeredBy[0] != '\0' && !command.portLost) {
            char text[200];
            formatText(text, "Die Antwort kam von einem anderen Gerät (%s) als dem ausgewählten (%s).",
                       command.store.answeredBy, command.secondaryAddress);
            sendWorkerEvent(commandFailed, 0, reinterpret_cast<LPARAM>(text));
        }
    } else if (row.failsUnlessOk) {
        if (command.response == CommandResponse::Ok) {
            // The device talks at the new rate now: the settings take it and
            // restart the port while we wait.
            if (kind == CommandKind::SetBaudRate)
                sendWorkerEvent(deviceBaudRateSet, static_cast<WPARAM>(command.parameter));
            if (kind == CommandKind::SetPrimaryAddress)
                sendWorkerEvent(primaryAddressSet, static_cast<WPARAM>(command.parameter));
        } else if (!command.portLost) {
            // A lost port gets its own box below, and only that one. The
            // window shows the box; the worker waits with the controls still
            // locked until the user confirms.
            sendWorkerEvent(settingFailed, 0, reinterpret_cast<LPARAM>(windowFailureText(kind)));
        }
    }
}

// A command's end on its worker. Clearing the flag and unlocking happen in
// one event, so no click can launch a command between them and have its
// controls unlocked by us.
void endCommandWork(BusCommand& command) {
    MainWindow& ui = mainWindow();
    const CommandRow& row = commandRow(command.kind);
    const bool settingSucceeded = row.failsUnlessOk && command.response == CommandResponse::Ok;
    const bool portLostMeanwhile = command.portLost;
    if (!sendWorkerEvent(commandFinished)) ui.commandRunning = false;

    if (ui.closing) {
        // The window released its reference without closing the device
        // under us; the last user closes it.
        SerialPort::close(command.port);
    } else if (portLostMeanwhile) {
        postWorkerEvent(portLost);
    } else if (settingSucceeded && row.readsAfterSuccess) {
        // The follow-up reading is launched on the user-interface thread
        // like every other launch, after this worker gave everything up.
        sendWorkerEvent(readAgain);
    }
}

// A command's launch: the windows make ready for it, its record is refilled
// and its work goes on the road.
void launch(CommandKind kind, std::int32_t parameter, bool primaryScan = false) {
    MainWindow& ui = mainWindow();
    sendWorkerEvent(commandLaunching, static_cast<WPARAM>(kind));
    const CommandRow& row = commandRow(kind);
    BusCommand& command = record(kind);
    resetBusCommand(command);
    const BusLine line = windowLine();
    putOnLine(command, line);
    if (row.needsDevice) copyText(command.secondaryAddress, ui.selectedSecondaryAddress);
    command.kind = kind;
    command.parameter = parameter;

    current = &command;
    const bool search = kind == CommandKind::SlaveSearch;
    if (search) SetTimer(ui.window, IDT_SEARCH_REFRESH, 500, nullptr);
    const bool started = startWorker(
        line, [&command, primaryScan](BusEngine& engine, BusLine&) { runCommand(command, engine, primaryScan); },
        [&command](BusLine&) { endCommandWork(command); });
    if (!started && search) KillTimer(ui.window, IDT_SEARCH_REFRESH);
    // A running search can be stopped: its abort button stays usable.
    if (started && search) EnableWindow(mainControl(IDC_SEARCH_ABORT), TRUE);
}

}  // namespace

void setCommandControlsEnabled(bool enabled) {
    const MainWindow& ui = mainWindow();
    const BOOL state = enabled ? TRUE : FALSE;
    // The search-kind choice beside "Suche starten" too: the worker takes
    // the kind chosen at the launch.
    for (int id : {IDC_COM_PORTS, IDC_BAUD_COMBO, IDC_CONNECTION_TEST, IDC_SEARCH_START, IDC_SEARCH_ABORT,
                   IDC_GET_PARAMETERS, IDC_SEARCH_KIND})
        EnableWindow(mainControl(id), state);
    EnableWindow(GetDlgItem(ui.baudRatePanel, IDC_PANEL_BAUDRATE_SEND), state);
    EnableWindow(GetDlgItem(ui.primaryAddressPanel, IDC_PANEL_PRIMARY_SEND), state);
    EnableWindow(GetDlgItem(ui.temperatureOffsetPanel, IDC_PANEL_TEMP_SEND), state);
    EnableWindow(GetDlgItem(ui.sensorTypePanel, IDC_PANEL_SENSOR_SEND), state);
}

void startConnectionTest() {
    if (mayLaunch()) launch(CommandKind::Hallo, 0);
}

void startSearch(SearchKind kind) {
    if (mayLaunch()) launch(CommandKind::SlaveSearch, 0, kind == SearchKind::PrimaryScan);
}

void requestParameters() {
    if (mainWindow().selectedSecondaryAddress[0] == '\0') return;
    if (mayLaunch()) launch(CommandKind::GetData, 0);
}

void requestSetBaudRate(std::int32_t rate) {
    if (mayLaunch()) launch(CommandKind::SetBaudRate, rate);
}

void requestSetPrimaryAddress(std::int32_t address) {
    if (mayLaunch()) launch(CommandKind::SetPrimaryAddress, address);
}

void requestSetTemperatureOffset(std::int32_t tenths) {
    if (mayLaunch()) launch(CommandKind::SetTemperatureOffset, tenths);
}

void requestSetSensorType(std::int32_t index) {
    if (mayLaunch()) launch(CommandKind::SetSensorType, index);
}

bool launchBusWork(BusWork work, BusWorkEnd end) {
    if (!mayLaunch()) return false;
    return startWorker(windowLine(), std::move(work), std::move(end));
}

BusCommand* currentCommand() { return current; }

BusEngine& appEngine() {
    static BusEngine* const engine = new BusEngine();
    return *engine;
}

bool workerActive() { return activeWorkers > 0; }

void endCommand() {
    MainWindow& ui = mainWindow();
    ui.commandRunning = false;
    setCommandControlsEnabled(true);
    ShowWindow(ui.progressBar, SW_HIDE);
}

void showSettingFailure(const char* message) {
    MessageBoxA(mainWindow().window, message, "Quorvel Message", MB_OK | MB_ICONERROR);
}

std::string portLostText() {
    char text[400];
    const GatewaySetting gateway = loadGatewaySetting();
    if (gateway.use)
        formatText(text, "Die Verbindung zum M-Bus/Ethernet-Gateway %s:%d ist unterbrochen.", gateway.host.c_str(),
                   gateway.port);
    else
        formatText(text, "Die Verbindung zu COM%d ist unterbrochen.", static_cast<int>(portSettings().portNumber));
    return text;
}

void showPortLost() {
    const std::string text = portLostText() + " Bitte Schnittstelle prüfen und mit \"COM - Ports\" neu wählen.";
    MessageBoxA(mainWindow().window, text.c_str(), "Quorvel Message", MB_OK | MB_ICONERROR);
}
