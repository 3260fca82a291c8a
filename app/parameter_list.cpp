#include "app/parameter_list.h"

#include <string>
#include <vector>

#include "app/analysis_window.h"
#include "app/command_launch.h"
#include "app/device_status.h"
#include "app/list_drawing.h"
#include "app/reading_capture.h"
#include "app/main_window.h"
#include "app/parameter_values.h"
#include "mbus/core/debug_protocol.h"
#include "converters/module_model.h"
#include "app/panels/parameter_panels_win32.h"
#include "app/service/meter_key_store.h"
#include "export/customer_values.h"
#include "mbus/core/fixed_text.h"
#include "settings/port_settings.h"

namespace {

// Writes the values of a reading into the "Wert" column. The user-interface
// thread alone owns the port settings whose rate the "Baudrate" row shows.
void fillValues(const BusCommand& command) {
    MainWindow& ui = mainWindow();

    static ModuleModel model;
    fillParameterValues(model, command, portSettings().baudRate);
    std::vector<ShownParameter>& shown = shownParameters();
    for (int row = 0; row < model.rowCount; ++row) {
        if (row < static_cast<int>(shown.size())) shown[static_cast<std::size_t>(row)].value = model.rows[row].value;
        listSetCellText(ui.parameterList, row, 1, model.rows[row].value);
    }
}

// A device that is none of the maker's converters shows, after its two
// changeable rows, the records of its first telegram as a customer reads
// them (German name, scaled value and unit); every reading makes them anew,
// and a reading without an answer leaves none.
void showMeterValues(const BusCommand& command, bool answered) {
    MainWindow& ui = mainWindow();
    char secondaryAddress[sizeof command.secondaryAddress + 1];
    copyField(secondaryAddress, command.secondaryAddress);
    const ModuleType type = classifyModule(secondaryAddress);
    if (type != ModuleType::otherDevice) return;
    static ModuleModel model;
    setUpParameterRows(model, type);
    const int firstValueRow = model.rowCount;
    std::vector<ShownParameter>& shown = shownParameters();
    if (static_cast<int>(shown.size()) > firstValueRow) shown.resize(static_cast<std::size_t>(firstValueRow));
    while (SendMessageA(ui.parameterList, LVM_GETITEMCOUNT, 0, 0) > firstValueRow)
        SendMessageA(ui.parameterList, LVM_DELETEITEM, static_cast<WPARAM>(firstValueRow), 0);
    if (!answered) return;
    int row = firstValueRow;
    for (const CustomerValue& value : firstTelegramValues(command.store)) {
        shown.push_back({value.name, customerValueText(value)});
        listInsertRow(ui.parameterList, row);
        listSetCellText(ui.parameterList, row, 0, shown.back().label.c_str());
        listSetCellText(ui.parameterList, row, 1, shown.back().value.c_str());
        ++row;
    }
}

}  // namespace

void setUpParameterRows(ModuleType type) {
    MainWindow& ui = mainWindow();
    SendMessageA(ui.parameterList, LVM_DELETEALLITEMS, 0, 0);
    hideAllPanels();

    static ModuleModel model;
    setUpParameterRows(model, type);
    std::vector<ShownParameter>& shown = shownParameters();
    shown.clear();
    for (int row = 0; row < model.rowCount; ++row) {
        shown.push_back({model.rows[row].label, ""});
        listInsertRow(ui.parameterList, row);
        listSetCellText(ui.parameterList, row, 0, model.rows[row].label);
    }
}

void clearParameterValues() {
    MainWindow& ui = mainWindow();
    for (ShownParameter& row : shownParameters()) row.value.clear();
    const int rows = static_cast<int>(SendMessageA(ui.parameterList, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row) listSetCellText(ui.parameterList, row, 1, "");
}

void clearParameterRows() {
    shownParameters().clear();
    SendMessageA(mainWindow().parameterList, LVM_DELETEALLITEMS, 0, 0);
}

void fillParameterValues(const BusCommand& command) {
    if (mainWindow().closing) return;
    // A reading without a valid telegram shows no values at all (the launch
    // blanked them): numbers made from an empty store would look real.
    const bool answered = command.store.primaryAddress != noPrimaryAddress;
    if (answered) fillValues(command);
    showMeterValues(command, answered);
    std::string status;
    // A lost port is told as such, not as a silent device nor with the
    // status of the telegrams read before it went.
    if (command.portLost)
        status = portLostText();
    else if (!answered)
        status = readingStatusText(noStatusByte);
    else if (readingStatus() != noStatusByte)
        status = readingStatusText(readingStatus());
    // An encrypted meter's reading says whether it was decrypted.
    if (answered && !command.portLost) status += decryptionStatusText(command.store);
    showDeviceStatusLine(status.c_str());
    finishReadingCapture(command, answered ? readingStatus() : noStatusByte);
    fillAnalysisList(command.store);
    showAnalysisStatus(status.c_str());
}

void onParameterListClick(const NMITEMACTIVATE& click) {
    // A click into the "Wert" column does not select the row by itself (the
    // list selects on the first column only): give the row the focus, which
    // opens its panel as a click on the name does.
    const MainWindow& ui = mainWindow();
    if (ui.commandRunning) return;
    LVHITTESTINFO hit{};
    hit.pt = click.ptAction;
    if (SendMessageA(ui.parameterList, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)) < 0) return;
    if (hit.iItem < 0 || hit.iSubItem == 0) return;
    const UINT state = LVIS_FOCUSED | LVIS_SELECTED;
    if ((SendMessageA(ui.parameterList, LVM_GETITEMSTATE, static_cast<WPARAM>(hit.iItem), state) & state) == state)
        return;
    LVITEMA item{};
    item.stateMask = state;
    item.state = state;
    SendMessageA(ui.parameterList, LVM_SETITEMSTATE, static_cast<WPARAM>(hit.iItem), reinterpret_cast<LPARAM>(&item));
}

void onParameterListItemChanged(const NMLISTVIEW& change) {
    MainWindow& ui = mainWindow();
    if (ui.commandRunning) return;
    if (!gainsFocus(change)) return;

    debugProtocol("%s\n", shownParameterLabel(change.iItem));
    openPanel(panelOfRow(classifyModule(ui.selectedSecondaryAddress), change.iItem), change.iItem);
}

LRESULT onParameterListCustomDraw(NMLVCUSTOMDRAW& draw) {
    bool fixedValueRow = false;
    if (draw.nmcd.dwDrawStage & CDDS_ITEM) {
        const ModuleType type = classifyModule(mainWindow().selectedSecondaryAddress);
        fixedValueRow = isFixedValueRow(type, static_cast<std::int32_t>(draw.nmcd.lItemlParam));
    }
    return applyListDrawAnswer(draw, listDrawAnswer(draw.nmcd.dwDrawStage, draw.iSubItem, fixedValueRow));
}
