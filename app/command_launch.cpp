// Launchers, the interface lock and the worker thread of the bus commands.
//
// Threads: the launchers and setCommandControlsEnabled run on the
// user-interface thread. commandWorker runs on its own thread; everything it
// does to windows, its message boxes included, is one of the worker events
// (app/worker_events.h), sent or posted to the main window.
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
#include <cstring>

#include "app/analysis_window.h"
#include "app/device_status.h"
#include "app/main_window.h"
#include "app/reading_capture.h"
#include "app/settings_bindings.h"
#include "app/worker_events.h"
#include "mbus/core/debug_protocol.h"
#include "mbus/core/fixed_text.h"
#include "app/command_texts.h"
#include "mbus/core/secondary_address.h"
#include "mbus/link/command_catalogue.h"
#include "app/panels/parameter_panels_win32.h"
#include "app/parameter_list.h"
#include "app/search_list.h"
#include "app/service/gateway.h"
#include "app/service/service_controls.h"
#include "app/window_line.h"
#include "resources/resource.h"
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

// The handle of the running worker; stored before the worker is resumed and
// released by the worker itself at its clean-up.
HANDLE workerHandle = nullptr;

HWND mainControl(int id) { return GetDlgItem(mainWindow().window, id); }

DWORD WINAPI commandWorker(void* parameter);

// A launch: the record of the kind is refilled, the controls are locked and
// the worker starts. The caller has prepared the windows before.
void launch(CommandKind kind, std::int32_t parameter) {
    MainWindow& ui = mainWindow();
    const CommandRow& row = commandRow(kind);
    BusCommand& command = record(kind);
    resetBusCommand(command);
    putOnLine(command, windowLine());
    if (row.needsDevice) copyText(command.secondaryAddress, ui.selectedSecondaryAddress);
    command.kind = kind;
    command.parameter = parameter;

    current = &command;
    ui.commandRunning = true;
    setCommandControlsEnabled(false);
    if (kind == CommandKind::SlaveSearch) {
        EnableWindow(mainControl(IDC_SEARCH_ABORT), TRUE);
        SetTimer(ui.window, IDT_SEARCH_REFRESH, 500, nullptr);
    }

    ++activeWorkers;
    HANDLE thread = CreateThread(nullptr, 0, commandWorker, &command, CREATE_SUSPENDED, nullptr);
    if (!thread) {
        // No worker: undo the lock so the window stays usable.
        --activeWorkers;
        if (kind == CommandKind::SlaveSearch) KillTimer(ui.window, IDT_SEARCH_REFRESH);
        ui.commandRunning = false;
        setCommandControlsEnabled(true);
        return;
    }
    workerHandle = thread;
    ResumeThread(thread);
}

// A second command never starts while one runs: the lock disables every
// control that launches one, and this catches the rest.
bool mayLaunch() {
    const MainWindow& ui = mainWindow();
    return !ui.commandRunning && !ui.closing && ui.window != nullptr;
}

DWORD WINAPI commandWorker(void* parameter) {
    BusCommand& command = *static_cast<BusCommand*>(parameter);
    MainWindow& ui = mainWindow();

    sendWorkerEvent(commandStarted);
    const CommandKind kind = command.kind;
    const CommandRow& row = commandRow(kind);
    // The fast bus timing polls in steps of a few milliseconds; Windows'
    // timer ticks every 15.6 ms unless asked for 1 ms while it is needed.
    const bool fineTimer = command.timing == TimingProfile::Fast;
    if (fineTimer) timeBeginPeriod(1);
    if (kind == CommandKind::Hallo)
        appEngine().runConnectionTest(command);
    else if (kind == CommandKind::SlaveSearch && primaryScanChosen())
        appEngine().runPrimaryScan(command, PrimaryRange{});
    else
        appEngine().run(command);
    if (fineTimer) timeEndPeriod(1);

    bool settingSucceeded = false;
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
            settingSucceeded = true;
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
    const bool portLostMeanwhile = command.portLost;

    // Clean-up. Clearing the flag and unlocking happen in one event, so no
    // click can launch a command between them and have its controls
    // unlocked by us.
    CloseHandle(workerHandle);
    workerHandle = nullptr;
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
    --activeWorkers;
    return 0;
}

}  // namespace

void setCommandControlsEnabled(bool enabled) {
    const MainWindow& ui = mainWindow();
    const BOOL state = enabled ? TRUE : FALSE;
    for (int id :
         {IDC_COM_PORTS, IDC_BAUD_COMBO, IDC_CONNECTION_TEST, IDC_SEARCH_START, IDC_SEARCH_ABORT, IDC_GET_PARAMETERS})
        EnableWindow(mainControl(id), state);
    EnableWindow(GetDlgItem(ui.baudRatePanel, IDC_PANEL_BAUDRATE_SEND), state);
    EnableWindow(GetDlgItem(ui.primaryAddressPanel, IDC_PANEL_PRIMARY_SEND), state);
    EnableWindow(GetDlgItem(ui.temperatureOffsetPanel, IDC_PANEL_TEMP_SEND), state);
    EnableWindow(GetDlgItem(ui.sensorTypePanel, IDC_PANEL_SENSOR_SEND), state);
    setServiceControlsEnabled(enabled);
}

void startConnectionTest() {
    if (!mayLaunch()) return;
    SetDlgItemTextA(mainWindow().window, IDC_CONNECTION_RESULT, "");
    launch(CommandKind::Hallo, 0);
}

void startSearch() {
    if (!mayLaunch()) return;
    const MainWindow& ui = mainWindow();
    clearSearchList();
    clearParameterRows();
    hideAllPanels();
    // At once, not with the first refresh: the last search's end and mask
    // would stand until then.
    SetDlgItemTextA(ui.window, IDC_SEARCH_STATUS, "Suche läuft ... ");
    SetDlgItemTextA(ui.window, IDC_SEARCH_MASK, "");
    launch(CommandKind::SlaveSearch, 0);
}

void requestParameters() {
    const MainWindow& ui = mainWindow();
    if (ui.selectedSecondaryAddress[0] == '\0') return;
    if (!mayLaunch()) return;
    clearParameterValues();
    clearAnalysisList();
    resetReadingStatus();
    showDeviceStatusLine("");
    launch(CommandKind::GetData, 0);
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

void takeNewPrimaryAddress(std::int32_t address) {
    MainWindow& ui = mainWindow();
    // The entry of the device in the search list shows the new address.
    updateSearchListAddress(ui.selectedSecondaryAddress, static_cast<int>(address));
    formatText(ui.selectedPrimaryAddress, "%d", static_cast<int>(address));
    presetPrimaryAddress(ui.selectedPrimaryAddress);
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
