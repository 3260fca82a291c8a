#include "app/recent_devices_menu.h"

#include <commctrl.h>

#include <string>
#include <vector>

#include "app/command_launch.h"
#include "app/device_list.h"
#include "app/main_window.h"
#include "app/parameter_list.h"
#include "converters/module_model.h"
#include "mbus/core/fixed_text.h"
#include "mbus/core/secondary_address.h"
#include "resources/resource.h"
#include "settings/ini_file.h"
#include "settings/recent_devices.h"

namespace {

constexpr char submenuText[] = "&Zuletzt verwendet";
constexpr char emptyText[] = "(noch &kein Gerät ausgelesen)";

// The list and its submenu (user-interface thread).
RecentDevices recent;
HMENU submenu = nullptr;

// The entries as menu items, enabled while no command runs.
void fillSubmenu() {
    if (!submenu) return;
    while (GetMenuItemCount(submenu) > 0) DeleteMenu(submenu, 0, MF_BYPOSITION);
    if (recent.count == 0) {
        AppendMenuA(submenu, MF_STRING | MF_GRAYED, IDM_RECENT_FIRST, emptyText);
        return;
    }
    const UINT state = mainWindow().commandRunning ? MF_GRAYED : MF_ENABLED;
    for (int i = 0; i < recent.count; ++i)
        AppendMenuA(submenu, MF_STRING | state, IDM_RECENT_FIRST + i, recentDeviceMenuText(i).c_str());
}

// The device of an entry becomes the selected device, shown as a click in
// the search list shows it, and is read. No row of the search list keeps the
// focus, so a later click on any row selects that row's device as usual.
void readEntry(const RecentDevice& device) {
    MainWindow& ui = mainWindow();
    HWND list = ui.searchList;
    LVITEMA item{};
    item.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
    item.state = 0;
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));

    SetDlgItemTextA(ui.window, IDC_DEVICE_ADDRESS, device.secondaryAddress);
    copyText(ui.selectedSecondaryAddress, device.secondaryAddress);
    const ModuleType type = classifyModule(device.secondaryAddress);
    SetDlgItemTextA(ui.window, IDC_DEVICE_TYPE, moduleTypeText(type));
    // The primary address the search list shows for the device, if it is
    // there; else the one of its last reading.
    ui.selectedPrimaryAddress[0] = '\0';
    if (device.primaryAddress != recentNoPrimaryAddress)
        formatText(ui.selectedPrimaryAddress, "%d", static_cast<int>(device.primaryAddress));
    SecondaryAddress address;
    if (parseSecondaryAddress(device.secondaryAddress, address)) {
        const std::vector<int> rows = foundDevices().rowsOf(address);
        if (!rows.empty())
            copyText(ui.selectedPrimaryAddress, deviceRowTexts(*foundDevices().at(rows.front())).primary);
    }
    setUpParameterRows(type);
    requestParameters();
}

}  // namespace

std::string recentDeviceMenuText(int position) {
    if (position < 0 || position >= recent.count) return "";
    const RecentDevice& device = recent.entries[position];
    // "&1" to "&9", then "1&0": the keys 1 to 0 choose the entries.
    char mnemonic[8];
    if (position < 9)
        formatText(mnemonic, "&%d", position + 1);
    else
        formatText(mnemonic, "1&0");
    char text[160];
    formatText(text, "%s  %s  %s\t%02d.%02d.%04d %02d:%02d", mnemonic, device.secondaryAddress,
               moduleTypeText(classifyModule(device.secondaryAddress)), device.time.day, device.time.month,
               device.time.year, device.time.hour, device.time.minute);
    return text;
}

void installRecentDevicesMenu(HWND window) {
    char path[settingsPathCapacity];
    settingsFilePath(path);
    recent = loadRecentDevices(path);
    HMENU file = GetSubMenu(GetMenu(window), 0);
    if (!file) return;
    submenu = CreatePopupMenu();
    InsertMenuA(file, IDM_EXIT, MF_BYCOMMAND | MF_STRING | MF_POPUP, reinterpret_cast<UINT_PTR>(submenu), submenuText);
    InsertMenuA(file, IDM_EXIT, MF_BYCOMMAND | MF_SEPARATOR, 0, nullptr);
    fillSubmenu();
    DrawMenuBar(window);
}

void noteDeviceRead(const BusCommand& command) {
    const TelegramStore& store = command.store;
    // Only a device that answered: a valid telegram came, from the device
    // asked, on a port that stayed.
    if (store.primaryAddress == noPrimaryAddress || store.answeredBy[0] != '\0' || command.portLost) return;
    RecentDevice device;
    copyText(device.secondaryAddress, command.secondaryAddress);
    SYSTEMTIME now;
    GetLocalTime(&now);
    device.time = {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute};
    // The A field of the answer; 251..255 are no device's own address.
    if (store.primaryAddress >= 0 && store.primaryAddress <= maxPrimaryAddress)
        device.primaryAddress = store.primaryAddress;
    // The round trip through the file's form keeps out what the file could
    // not take back (a text that is no whole address).
    if (!parseRecentDevice(formatRecentDevice(device))) return;
    noteRecentDevice(recent, device);
    char path[settingsPathCapacity];
    settingsFilePath(path);
    storeRecentDevices(path, recent);
    fillSubmenu();
}

void prepareRecentDevicesMenu(HMENU popup) {
    if (popup && popup == submenu) fillSubmenu();
}

bool handleRecentDevicesCommand(int id) {
    if (id < IDM_RECENT_FIRST || id > IDM_RECENT_LAST) return false;
    const int position = id - IDM_RECENT_FIRST;
    if (position >= recent.count || mainWindow().commandRunning || mainWindow().closing) return true;
    // A copy: the reading's end changes the list.
    const RecentDevice device = recent.entries[position];
    readEntry(device);
    return true;
}
