#include "app/parameter_list.h"

#include "app/analysis_window.h"
#include "app/list_drawing.h"
#include "app/main_window.h"
#include "mbus/core/debug_protocol.h"
#include "modules/module_model.h"
#include "app/panels/parameter_panels_win32.h"
#include "settings/port_settings.h"

namespace {

// Writes the values of a reading into the "Wert" column. The user-interface
// thread alone owns the port settings whose rate the "Baudrate" row shows.
void fillValues(const BusCommand& command) {
    MainWindow& ui = mainWindow();

    static ModuleModel model;
    fillParameterValues(model, command, portSettings().baudRate);
    for (int row = 0; row < model.rowCount; ++row) {
        listSetCellText(ui.parameterList, row, 1, model.rows[row].value);
    }
}

}  // namespace

void setUpParameterRows(ModuleType type) {
    MainWindow& ui = mainWindow();
    SendMessageA(ui.parameterList, LVM_DELETEALLITEMS, 0, 0);
    hideAllPanels();

    static ModuleModel model;
    setUpParameterRows(model, type);
    for (int row = 0; row < model.rowCount; ++row) {
        listInsertRow(ui.parameterList, row);
        listSetCellText(ui.parameterList, row, 0, model.rows[row].label);
    }
}

void fillParameterValues(const BusCommand& command) {
    if (mainWindow().closing) return;
    fillValues(command);
    fillAnalysisList(command.store);
}

void onParameterListItemChanged(const NMLISTVIEW& change) {
    MainWindow& ui = mainWindow();
    if (ui.commandRunning) return;
    if (!gainsFocus(change)) return;

    char label[256];
    listGetCellText(ui.parameterList, change.iItem, 0, label);
    debugProtocol("%s\n", label);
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
