#include "app/parameter_list.h"

#include "app/analysis_window.h"
#include "app/list_drawing.h"
#include "app/main_window.h"
#include "app/window_procedure.h"
#include "mbus/core/debug_protocol.h"
#include "modules/module_model.h"
#include "modules/parameter_panels_win32.h"
#include "serial/port_settings.h"

namespace {

// Writes the values of a reading into the "Wert" column. Runs on the
// user-interface thread, which alone owns the port settings whose rate the
// "Baudrate" row shows.
void fillOnUiThread(void* context) {
    const BusCommand& command = *static_cast<const BusCommand*>(context);
    MainWindow& ui = mainWindow();
    if (ui.closing) return;

    static ModuleModel model;
    fillParameterValues(model, command, portSettings().baudRate);
    for (int row = 0; row < model.rowCount; ++row) {
        listSetCellText(ui.parameterList, row, 1, model.rows[row].value);
    }
}

}  // namespace

void setUpParameterRows(const char* type) {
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
    void* context = const_cast<BusCommand*>(&command);
    runOnMainWindow(fillOnUiThread, context);
    if (mainWindow().closing) return;
    fillAnalysisList(command.store);
}

void onParameterListItemChanged(const NMLISTVIEW& change) {
    MainWindow& ui = mainWindow();
    if (ui.commandRunning) return;
    if (!gainsFocus(change)) return;

    char label[256];
    listGetCellText(ui.parameterList, change.iItem, 0, label);
    debugProtocol("%s\n", label);
    openPanelForRow(label);
}

LRESULT onParameterListCustomDraw(NMLVCUSTOMDRAW& draw) {
    bool fixedValueRow = false;
    if (draw.nmcd.dwDrawStage & CDDS_ITEM) {
        const char* type = classifyModule(mainWindow().selectedSecondaryAddress);
        fixedValueRow = isFixedValueRow(type, static_cast<std::int32_t>(draw.nmcd.lItemlParam));
    }
    return applyListDrawAnswer(draw, listDrawAnswer(draw.nmcd.dwDrawStage, draw.iSubItem, fixedValueRow));
}
