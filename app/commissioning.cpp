/*
 * Collects what a session did at the bus and turns it into a commissioning protocol that is saved
 * as text or printed. The note functions file readings, searches and line checks in one shared
 * Session, and sessionProtocol merges that record with the current device list. Both menu commands
 * first make sure of a site name, then take the time once and build the protocol with it. Nothing
 * locks the session, so all of this must stay on one thread.
 */
#include "app/commissioning.h"

#include <map>

#include "app/main_window.h"
#include "app/protocol_printing.h"
#include "app/save_file.h"
#include "app/device_list.h"
#include "app/service/gateway.h"
#include "converters/module_model.h"
#include "export/device_status_text.h"
#include "export/telegram_details.h"
#include "mbus/core/fixed_text.h"
#include "mbus/core/secondary_address.h"
#include "resources/document_ids.h"
#include "resources/resource.h"

namespace {

constexpr char messageTitle[] = "Quorvel Message";
constexpr int siteNameCapacity = 120;

// What the session did, for the protocol. User-interface thread.
struct Session {
    std::string site;
    bool searched = false;
    // The last reading of each device, by secondary address, and the order
    // in which devices were first read.
    std::map<std::string, ProtocolReading> readings;
    // Kept apart from the readings, so a later reading without an answer replaces the reading but
    // leaves the address known.
    std::map<std::string, std::string> primaryAddresses;  // as the readings' telegrams gave them
    std::vector<std::string> readOrder;
    bool lineChecked = false;
    ProtocolLineCheck lineCheck;
};

// The object is made at the first call and never freed, so references into it hold for the whole
// run. A reset assigns to it in place.
Session& session() {
    static Session* const state = new Session();
    return *state;
}

// Fixed width with leading zeros: 5 March 2024, 9:07:02 becomes "05.03.2024 09:07:02".
std::string dateTimeText(const SYSTEMTIME& at) {
    char text[32];
    formatText(text, "%02u.%02u.%04u %02u:%02u:%02u", at.wDay, at.wMonth, at.wYear, at.wHour, at.wMinute, at.wSecond);
    return text;
}

// The address's medium field as a German name; "" for a text that is no
// secondary address.
std::string mediumOf(const std::string& secondaryAddress) {
    SecondaryAddress address;
    if (!parseSecondaryAddress(secondaryAddress.c_str(), address)) return {};
    return mediumNameGerman(address.medium);
}

// Type and medium are derived from the address alone, so a device that was never read has them
// too. The session adds the last reading if there is one.
ProtocolDevice deviceOf(const std::string& secondaryAddress, const std::string& primaryAddress) {
    ProtocolDevice device;
    device.secondaryAddress = secondaryAddress;
    device.primaryAddress = primaryAddress;
    device.type = moduleTypeText(classifyModule(secondaryAddress.c_str()));
    device.medium = mediumOf(secondaryAddress);
    const auto reading = session().readings.find(secondaryAddress);
    if (reading != session().readings.end()) {
        // Set for a reading that got no answer as well; the reading's own answered flag tells the
        // two apart.
        device.read = true;
        device.reading = reading->second;
    }
    return device;
}

// ---- Site name dialog ----

INT_PTR CALLBACK siteNameProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            SetWindowTextA(dialog, "Inbetriebnahmeprotokoll");
            SetDlgItemTextA(dialog, IDC_SITE_NAME_LABEL, "Name der Anlage (Kunde, Ort, Gebäude):");
            SetDlgItemTextA(dialog, IDCANCEL, "Abbrechen");
            SendDlgItemMessageA(dialog, IDC_SITE_NAME_EDIT, EM_LIMITTEXT, siteNameCapacity, 0);
            SetDlgItemTextA(dialog, IDC_SITE_NAME_EDIT, session().site.c_str());
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK: {
                    // One byte more than the edit limit, because the size given to GetDlgItemTextA
                    // includes the terminator.
                    char text[siteNameCapacity + 1] = {};
                    GetDlgItemTextA(dialog, IDC_SITE_NAME_EDIT, text, sizeof text);
                    // One line of text: control characters (a pasted tab) become blanks.
                    std::string site = text;
                    // The cast matters where char is signed: umlaut bytes would be negative there,
                    // count as below 0x20 and be blanked.
                    for (char& c : site)
                        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
                    const std::size_t first = site.find_first_not_of(' ');
                    const std::size_t last = site.find_last_not_of(' ');
                    // Trims both ends: "  Werk 1 " has first 2 and last 7, so six characters from
                    // index 2 give "Werk 1". A text of blanks only has no first character and
                    // becomes empty.
                    site = first == std::string::npos ? std::string() : site.substr(first, last - first + 1);
                    if (site.empty()) {
                        MessageBoxA(dialog, "Bitte den Namen der Anlage eingeben.", messageTitle, MB_OK | MB_ICONERROR);
                        SetFocus(GetDlgItem(dialog, IDC_SITE_NAME_EDIT));
                        // The dialog stays open, so IDOK is its result only once a name that is
                        // not empty has been stored.
                        return TRUE;
                    }
                    session().site = site;
                    EndDialog(dialog, IDOK);
                    return TRUE;
                }
                case IDCANCEL:
                    EndDialog(dialog, IDCANCEL);
                    return TRUE;
            }
            break;
    }
    return FALSE;
}

void saveProtocol() {
    HWND owner = mainWindow().window;
    if (!askSiteNameOnce(owner)) return;
    SYSTEMTIME now;
    // Taken once, before the save dialog: the proposed file name and the date inside the protocol
    // agree even if the dialog stays open past midnight.
    GetLocalTime(&now);
    char name[64];
    formatText(name, "Inbetriebnahmeprotokoll_%04u-%02u-%02u.txt", now.wYear, now.wMonth, now.wDay);
    std::string path = name;
    int filterIndex = 1;
    // The filter is a list of strings closed by an empty one; the literal's own terminator
    // supplies that second zero.
    if (!askForSavePath(owner, "Inbetriebnahmeprotokoll speichern", "Textdatei (*.txt)\0*.txt\0", "txt", path,
                        filterIndex))
        return;
    if (!writeWholeFile(path, commissioningProtocolFile(sessionProtocol(now)))) {
        char text[MAX_PATH + 64];
        formatText(text, "Die Datei %s konnte nicht geschrieben werden.", path.c_str());
        MessageBoxA(owner, text, messageTitle, MB_OK | MB_ICONERROR);
    }
}

void printProtocol() {
    HWND owner = mainWindow().window;
    if (!askSiteNameOnce(owner)) return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    // Each print builds the protocol anew, so it shows the session and the device list as they are
    // now.
    const PrintResult result =
        printTextDocument(owner, "Inbetriebnahmeprotokoll", commissioningProtocolLines(sessionProtocol(now)));
    switch (result.outcome) {
        case PrintOutcome::Printed:
        case PrintOutcome::Cancelled:
            return;
        case PrintOutcome::NoPrinter:
            MessageBoxA(owner,
                        "Es ist kein Drucker eingerichtet. Das Protokoll lässt sich mit \"Datei > "
                        "Inbetriebnahmeprotokoll…\" als Datei speichern.",
                        messageTitle, MB_OK | MB_ICONERROR);
            return;
        case PrintOutcome::Failed:
            break;
    }
    // A failed print leaves the switch and gets its error number shown; a cancelled one ends
    // without a box.
    char text[160];
    formatText(text, "Das Protokoll konnte nicht gedruckt werden (Fehler %lu).", result.error);
    MessageBoxA(owner, text, messageTitle, MB_OK | MB_ICONERROR);
}

}  // namespace

void installCommissioningMenu(HWND window) {
    HMENU file = GetSubMenu(GetMenu(window), 0);
    // Without a menu bar or a first submenu nothing is added.
    if (!file) return;
    // Before "Kopieren", in their own group.
    InsertMenuA(file, IDM_COPY, MF_BYCOMMAND | MF_STRING, IDM_COMMISSIONING_PROTOCOL, "&Inbetriebnahmeprotokoll…");
    // Each insertion lands directly before "Kopieren" and thus after the previous one. The order
    // of the calls is the order in the menu: protocol, print, separator.
    InsertMenuA(file, IDM_COPY, MF_BYCOMMAND | MF_STRING, IDM_PRINT_PROTOCOL, "&Drucken…");
    InsertMenuA(file, IDM_COPY, MF_BYCOMMAND | MF_SEPARATOR, 0, nullptr);
    DrawMenuBar(window);
}

// True means the id was one of these two commands, even if the user cancelled or the output
// failed.
bool handleCommissioningCommand(int id) {
    switch (id) {
        case IDM_COMMISSIONING_PROTOCOL:
            saveProtocol();
            return true;
        case IDM_PRINT_PROTOCOL:
            printProtocol();
            return true;
    }
    return false;
}

void noteReadingForProtocol(const std::string& secondaryAddress, bool answered, const ReadingExport& reading,
                            int statusByte) {
    if (secondaryAddress.empty()) return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    ProtocolReading noted;
    noted.readAt = dateTimeText(now);
    noted.answered = answered;
    if (answered) {
        // A negative status byte means there is none to put into words, and the status text keeps
        // its default.
        if (statusByte >= 0) noted.status = deviceStatusWords(statusByte);
        noted.complete = reading.complete;
        noted.values = protocolValues(reading);
        if (reading.store && reading.store->primaryAddress != noPrimaryAddress)
            session().primaryAddresses[secondaryAddress] = std::to_string(reading.store->primaryAddress);
    }
    Session& state = session();
    // This test must come before the assignment below, which creates the entry. It keeps an
    // address that is read repeatedly in the order just once, at its first place.
    if (state.readings.find(secondaryAddress) == state.readings.end()) state.readOrder.push_back(secondaryAddress);
    // The newest reading replaces the older one, even when it got no answer.
    state.readings[secondaryAddress] = noted;
}

void noteSearchForProtocol() { session().searched = true; }

void noteLineCheckForProtocol(const char* endText, const std::vector<std::string>& verdicts,
                              const SYSTEMTIME& checkedAt, const std::string& line) {
    // Only the last check is kept. Its time comes from the caller and is not the time of this
    // call.
    Session& state = session();
    state.lineChecked = true;
    state.lineCheck.checkedAt = dateTimeText(checkedAt);
    state.lineCheck.line = line;
    state.lineCheck.end = endText;
    state.lineCheck.verdicts = verdicts;
}

const std::string& protocolSiteName() { return session().site; }

void setProtocolSiteName(const std::string& site) { session().site = site; }

bool askSiteNameOnce(HWND owner) {
    if (!session().site.empty()) return true;
    // DialogBoxParamA gives 0 or -1 when the dialog cannot be shown. Neither is IDOK, so that
    // counts like a cancel and the caller stops.
    return DialogBoxParamA(mainWindow().instance, MAKEINTRESOURCEA(IDD_SITE_NAME), owner, siteNameProcedure, 0) == IDOK;
}

CommissioningProtocol sessionProtocol(const SYSTEMTIME& now) {
    const Session& state = session();
    CommissioningProtocol protocol;
    protocol.site = state.site;
    protocol.dateTime = dateTimeText(now);
    protocol.version = QUORVEL_VERSION;
    // The line as it stands now; the line check below carries the one it was made on.
    protocol.line = lineDescription();
    protocol.searched = state.searched;

    // The search's devices: those found, then those that answer no data request.
    const DeviceList& list = foundDevices();
    std::vector<std::string> listed;
    for (int row = 0; row < list.size(); ++row) {
        const FoundDevice& found = *list.at(row);
        if (!found.answersData) {
            protocol.silentDevices.push_back(found.addressText);
            continue;
        }
        // The marker for an unlisted primary address becomes an empty text, so its number never
        // reaches the protocol.
        const std::string primary =
            found.primaryAddress == noListedPrimaryAddress ? std::string() : std::to_string(found.primaryAddress);
        protocol.devices.push_back(deviceOf(found.addressText, primary));
        listed.push_back(found.addressText);
    }
    // Devices read this session that the list does not hold (now).
    for (const std::string& address : state.readOrder) {
        bool inList = false;
        for (const std::string& shown : listed) inList = inList || shown == address;
        if (inList) continue;
        // The list has no entry to take a primary address from here, so the one remembered from
        // the device's telegrams is used, or an empty text.
        const auto primary = state.primaryAddresses.find(address);
        ProtocolDevice device = deviceOf(address, primary == state.primaryAddresses.end() ? "" : primary->second);
        device.inSearchList = false;
        protocol.devices.push_back(device);
    }

    protocol.lineChecked = state.lineChecked;
    protocol.lineCheck = state.lineCheck;
    return protocol;
}

// Forgets the site name too, so the next save or print asks for it again.
void resetProtocolSession() { session() = Session(); }
