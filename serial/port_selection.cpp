#include "serial/port_selection.h"

#include "mbus/core/debug_protocol.h"
#include "mbus/core/fixed_text.h"
#include "serial/ini_file.h"
#include "serial/port_settings.h"
#include "serial/serial_messages.h"

// The rules of the port selection window. The window itself is the app's;
// it reaches these rules through PortSelectionView and the two handlers.

void showPortSelection() {
    PortSelectionView* view = boundPortSettingsUi().portSelection;
    if (view == nullptr) return;

    int errorNumber = 0;
    if (!view->create(errorNumber)) {
        char text[64];
        formatText(text, "SelectPort Window: %d", errorNumber);
        showSerialMessage(text, portSelectionErrorTitle, BoxIcon::none);
        return;
    }

    PortDriver& driver = boundPortDriver();
    int current = portSettings().portNumber;
    view->setCaption(portSelectionCaption);
    // The box of the current port is checked even when it cannot be used.
    for (int n = 1; n <= portCount; ++n) {
        view->setBoxEnabled(n, driver.probe(n));
        view->setBoxChecked(n, n == current);
    }
    view->show();
}

void confirmPortSelection() {
    const PortSettingsUi& ui = boundPortSettingsUi();
    PortSelectionView* view = ui.portSelection;
    if (view == nullptr) return;
    // The window is modeless and not part of the command lock: confirming
    // would close the port under the running command, so it waits.
    if (ui.commandRunning && ui.commandRunning()) return;

    PortSettings& settings = portSettings();
    PortDriver& driver = boundPortDriver();
    int oldPort = settings.portNumber;
    for (int n = 1; n <= portCount; ++n) {
        if (driver.probe(n) && view->isBoxChecked(n)) {
            settings.portNumber = n;
            break;
        }
    }
    debugProtocol("port changed: old = %d, new = %d", oldPort, settings.portNumber);

    char path[settingsPathCapacity];
    settingsFilePath(path);
    writeProfileInt(path, "COM", "port", settings.portNumber);

    restartPort();
    view->hide();
}

void cancelPortSelection() {
    PortSelectionView* view = boundPortSettingsUi().portSelection;
    if (view) view->hide();
}
