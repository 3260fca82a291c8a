#include "app/window_procedure.h"

#include <commctrl.h>

#include "app/analysis_window.h"
#include "app/command_launch.h"
#include "app/commissioning.h"
#include "app/device_status.h"
#include "app/file_menu.h"
#include "app/help_window.h"
#include "app/info_dialog.h"
#include "app/main_window.h"
#include "app/panels/parameter_panels_win32.h"
#include "app/parameter_list.h"
#include "app/raw_data_window.h"
#include "app/recent_devices_menu.h"
#include "app/search_list.h"
#include "app/service/analysis_details.h"
#include "app/service/gateway.h"
#include "app/service/service_controls.h"
#include "app/service/service_job.h"
#include "app/window_memory.h"
#include "app/worker_events.h"
#include "mbus/core/fixed_text.h"
#include "mbus/link/bus_command.h"
#include "mbus/link/command_catalogue.h"
#include "resources/resource.h"
#include "settings/port_settings.h"

namespace {

LRESULT handleCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    if (handleServiceCommand(id, code)) return 0;
    if (handleFileMenuCommand(id)) return 0;
    if (handleCommissioningCommand(id)) return 0;
    if (handleRecentDevicesCommand(id)) return 0;
    switch (id) {
        case IDM_RAW_DATA:
            openRawDataWindow();
            return 0;
        case IDOK:
            // The dialog manager's Enter: it belongs to the panel that has the
            // focus, never to the close command.
            sendFromFocusedPanel();
            return 0;
        case IDM_EXIT:
            SendMessageA(window, WM_CLOSE, 0, 0);
            break;  // then default processing
        case IDM_EXTENDED_BAUDRATES:
            toggleExtendedBaudRates();
            return 0;
        case IDM_FAST_TIMING:
            toggleFastTiming();
            return 0;
        case IDM_DATA_ANALYSIS:
            openAnalysisWindow();
            addAnalysisDetailColumns();
            return 0;
        case IDC_COM_PORTS: {
            // The selection window is modeless: the port is reopened with the
            // stored settings at once, and again when the user confirms. A
            // gateway that failed is not tried again while the engineer opens
            // the window to correct it: its box would only be in the way.
            const bool failedGateway = loadGatewaySetting().use && !portSettings().openPort.isOpen();
            SerialPort::close(portSettings().openPort);
            showPortSelection();
            addGatewayEntry();
            if (!failedGateway) restartPort();
            return 0;
        }
        case IDC_CONNECTION_TEST:
            startConnectionTest();
            return 0;
        case IDC_SEARCH_START:
            startSearch(primaryScanChosen() ? SearchKind::PrimaryScan : SearchKind::Secondary);
            return 0;
        case IDC_SEARCH_ABORT:
            appEngine().requestAbort();
            return 0;
        case IDC_GET_PARAMETERS:
            if (mainWindow().selectedSecondaryAddress[0] == '\0')
                showDeviceStatusLine("Kein Gerät ausgewählt: bitte zuerst ein Gerät in der Suchliste anklicken.");
            else
                requestParameters();
            return 0;
        case IDM_INFO:
            openInfoDialog();
            return 0;
        case IDM_HELP:
            openHelp(window);
            return 0;
        case IDC_BAUD_COMBO:
            // The rate is taken when the list closes, never while the user
            // scrolls through it.
            if (code == CBN_CLOSEUP) applyBaudRateChoice();
            break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT handleNotify(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
    if (handleServiceNotify(*header)) return 0;
    if (header->idFrom == IDC_SEARCH_LIST) {
        if (header->code == LVN_ITEMCHANGED) {
            onSearchListItemChanged(*reinterpret_cast<const NMLISTVIEW*>(lParam));
            return 0;
        }
        if (header->code == NM_CUSTOMDRAW) return onSearchListCustomDraw(*reinterpret_cast<NMLVCUSTOMDRAW*>(lParam));
        if (header->code == LVN_GETDISPINFOA) {
            onSearchListDisplayInfo(*reinterpret_cast<NMLVDISPINFOA*>(lParam));
            return 0;
        }
    } else if (header->idFrom == IDC_PARAMETER_LIST) {
        if (header->code == LVN_ITEMCHANGED) {
            onParameterListItemChanged(*reinterpret_cast<const NMLISTVIEW*>(lParam));
            return 0;
        }
        if (header->code == NM_CUSTOMDRAW) return onParameterListCustomDraw(*reinterpret_cast<NMLVCUSTOMDRAW*>(lParam));
        if (header->code == NM_CLICK) onParameterListClick(*reinterpret_cast<const NMITEMACTIVATE*>(lParam));
    }
    if (header->code == LVN_KEYDOWN) copyOnCtrlC(header->hwndFrom, *reinterpret_cast<const NMLVKEYDOWN*>(lParam));
    return DefWindowProcA(window, message, wParam, lParam);
}

void closeMainWindow(HWND window) {
    MainWindow& ui = mainWindow();
    ui.closing = true;
    if (ui.commandRunning) {
        // A worker is using the port: let go of our reference without
        // closing the device under it; the worker closes it when it ends (or
        // the process ends first). A running search is asked to stop.
        BusCommand* command = currentCommand();
        if (command && (command->kind == CommandKind::SlaveSearch || command->kind == CommandKind::PrimarySearch))
            appEngine().requestAbort();
        portSettings().openPort = SerialPort{};
    } else {
        SerialPort::close(portSettings().openPort);
    }
    storeMainWindowPosition(window);
    closeRawDataWindows();
    DeleteObject(ui.boldListFont);
    DeleteObject(ui.normalListFont);
    ui.boldListFont = nullptr;
    ui.normalListFont = nullptr;
    DestroyWindow(window);
}

// The windows before a command starts (event commandLaunching): the last
// results go, so none of them stands beside the new command's.
void makeReadyFor(CommandKind kind) {
    const MainWindow& ui = mainWindow();
    switch (kind) {
        case CommandKind::Hallo:
            SetDlgItemTextA(ui.window, IDC_CONNECTION_RESULT, "");
            break;
        case CommandKind::SlaveSearch:
            clearSearchList();
            clearParameterRows();
            hideAllPanels();
            // At once, not with the first refresh: the last search's end and
            // mask would stand until then.
            SetDlgItemTextA(ui.window, IDC_SEARCH_STATUS, "Suche läuft ... ");
            SetDlgItemTextA(ui.window, IDC_SEARCH_MASK, "");
            break;
        case CommandKind::GetData:
            clearParameterValues();
            clearAnalysisList();
            resetReadingStatus();
            showDeviceStatusLine("");
            break;
        default:
            break;
    }
}

// A successful "SET_PRIMARY_ADDRESS" (event primaryAddressSet): the selected
// device's primary address, its search list entry and a visible
// primary-address panel take the new address.
void takeNewPrimaryAddress(int address) {
    MainWindow& ui = mainWindow();
    updateSearchListAddress(ui.selectedSecondaryAddress, address);
    formatText(ui.selectedPrimaryAddress, "%d", address);
    presetPrimaryAddress(ui.selectedPrimaryAddress);
}

// The worker events (app/worker_events.h). A handled one answers 1. Once the
// window is closing none changes a window any more and each answers 0, except
// a service job's end, which always releases the lock (its `done` does not
// run then, its progress is dropped), and the search step mark, which
// changes no window.
LRESULT handleWorkerEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case searchStepped:
            takeSearchStepEvent();
            return 1;
        case serviceJobDone:
            finishServiceJob();
            return 1;
        case serviceJobProgress:
            reportServiceJobProgress(static_cast<int>(wParam));
            return 1;
    }
    if (mainWindow().closing) return 0;
    switch (message) {
        case commandStarted:
            ShowWindow(mainWindow().progressBar, SW_SHOW);
            return 1;
        case connectionTested:
            SetDlgItemTextA(window, IDC_CONNECTION_RESULT, wParam ? "OK" : "Keine Verbindung");
            return 1;
        case searchFinished:
            refreshSearchList();
            showSilentDevices();
            noteSearchForProtocol();
            KillTimer(window, IDT_SEARCH_REFRESH);
            return 1;
        case readingFinished:
            fillParameterValues(*reinterpret_cast<const BusCommand*>(lParam));
            fillAnalysisDetails(*reinterpret_cast<const BusCommand*>(lParam));
            noteDeviceRead(*reinterpret_cast<const BusCommand*>(lParam));
            return 1;
        case deviceBaudRateSet:
            applyDeviceBaudRate(static_cast<std::int32_t>(wParam));
            return 1;
        case commandFinished:
            endCommand();
            return 1;
        case readAgain:
            requestParameters();
            return 1;
        case portLost:
            showPortLost();
            return 1;
        case settingFailed:
        case commandFailed:
            showSettingFailure(reinterpret_cast<const char*>(lParam));
            return 1;
        case primaryAddressSet:
            takeNewPrimaryAddress(static_cast<int>(wParam));
            return 1;
        case commandLaunching:
            makeReadyFor(static_cast<CommandKind>(wParam));
            return 1;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

LRESULT CALLBACK mainWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (isWorkerEvent(message)) {
        // Raw-data lines queued before an event reach the window before it;
        // the frequent progress events leave them to the raw-data window's
        // own bounded rate.
        const bool progressEvent = message == searchStepped || message == serviceJobProgress;
        if (!progressEvent && !mainWindow().closing) flushRawDataLines();
        return handleWorkerEvent(window, message, wParam, lParam);
    }
    switch (message) {
        case WM_COMMAND:
            return handleCommand(window, message, wParam, lParam);
        case WM_TIMER:
            if (wParam == IDT_SEARCH_REFRESH) refreshSearchListIfStepped();
            return 0;
        case WM_NOTIFY:
            return handleNotify(window, message, wParam, lParam);
        case WM_INITMENUPOPUP:
            prepareRecentDevicesMenu(reinterpret_cast<HMENU>(wParam));
            break;
        case WM_CLOSE:
            closeMainWindow(window);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
