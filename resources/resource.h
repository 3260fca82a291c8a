#pragma once
// Every id shared by the resource scripts and the code: dialog templates,
// controls, menu commands, icon and bitmap. Plain #defines so that windres
// and the C++ compiler read the same file.
//
// Several windows reuse a control id of the main window on purpose (the
// panels' entry fields 1017 and 1019, the analysis list 1023, the info
// dialog's version line 1042); each window has its own name for it below.

// ---- Main window: template and menu "TESTBOX", window class TESTBOX ----
#define IDC_COM_PORTS 1016            // push button "COM - Ports"
#define IDC_BAUD_COMBO 1017           // combo box with the baud rates
#define IDC_CONNECTION_TEST 1018      // push button "Verbindungstest"
#define IDC_CONNECTION_RESULT 1019    // read-only edit, "OK" / "Keine Verbindung"
#define IDC_SEARCH_START 1020         // push button "Suche starten"
#define IDC_SEARCH_MASK 1021          // read-only edit, mask being probed
#define IDC_SEARCH_ABORT 1022         // push button "Suche abbrechen"
#define IDC_SEARCH_LIST 1023          // report list of the devices found
#define IDC_GET_PARAMETERS 1024       // push button "Parameter abrufen"
#define IDC_PORT_STATUS 1025          // read-only edit, "COM %d: %d 8 EVEN 1"
#define IDC_SEARCH_STATUS 1026        // read-only edit, search state text
#define IDC_DEVICE_ADDRESS 1027       // read-only edit, selected secondary address
#define IDC_DEVICE_TYPE 1028          // read-only edit, type of the selected device
#define IDC_PARAMETER_LIST 1029       // report list of the device's parameters
#define IDC_PROGRESS 1030             // marquee progress bar, hidden when idle
#define IDC_BAUD_LABEL 1032           // static "Baudrate:"
#define IDC_GROUP_COMMUNICATION 1033  // group "Kommunikation M-Bus"
#define IDC_GROUP_SEARCH 1034         // group "Suche am M-Bus"
#define IDC_SEARCH_HINT 1035          // static "Automatische Ermittlung ..."
#define IDC_SELECT_HINT 1036          // static "Auswahl des Zählers ..."
#define IDC_STATUS_LABEL 1037         // static "Status"
#define IDC_SEARCH_MASK_LABEL 1038    // static "Suchmaske"
#define IDC_GROUP_MODULE 1039         // group "Modul - Parameter"
#define IDC_DEVICE_LABEL 1040         // static "M-Bus-Gerät:"
#define IDC_TYPE_LABEL 1041           // static "Typ:"
#define IDC_PARAMETER_HINT 1042       // static "Zu ändernden Parameter anklicken"

// Main window menu commands.
#define IDM_RAW_DATA 0  // "M-Bus Rohdaten" (the item carries id 0)
// Command 1 is the dialog manager's IDOK (Enter in a panel); it closes nothing.
#define IDM_EXTENDED_BAUDRATES 110  // "Erweiterte Baudraten" (check mark)
#define IDM_DATA_ANALYSIS 111       // "M-Bus Datenanalyse"
#define IDM_FAST_TIMING 113         // "Schnelle Buszeiten (EN 13757-2)" (check mark)
#define IDM_HELP 1500               // opens "Template_1.chm"
#define IDM_EXIT 1050               // "Beenden"
#define IDM_INFO 1510               // "&Info..."

// Timer of the main window that refreshes the search list while a search runs.
#define IDT_SEARCH_REFRESH 1

// ---- Parameter-change panels (children of the main window) ----
#define IDD_PANEL_BAUDRATE 104
#define IDD_PANEL_PRIMARY_ADDRESS 105
#define IDD_PANEL_TEMP_OFFSET 106
#define IDD_PANEL_SENSOR_TYPE 107

#define IDC_PANEL_COMBO 1017  // rate list (104) and sensor type list (107)
#define IDC_PANEL_EDIT 1019   // entry of 105 and 106
#define IDC_PANEL_BAUDRATE_LABEL 1043
#define IDC_PANEL_BAUDRATE_SEND 1044
#define IDC_PANEL_PRIMARY_LABEL 1045
#define IDC_PANEL_PRIMARY_SEND 1046
#define IDC_PANEL_TEMP_LABEL 1047
#define IDC_PANEL_TEMP_SEND 1048
#define IDC_PANEL_SENSOR_LABEL 1049
#define IDC_PANEL_SENSOR_SEND 103

// ---- Raw data window ----
#define IDD_RAW_DATA 109
#define IDC_RAW_DATA_EDIT 1135
#define IDC_RAW_DATA_CLEAR 1136

// ---- Port selection dialog ----
#define IDD_PORT_SELECTION 112
#define IDC_PORT_CHECK_FIRST 1100  // "COM 1"; port n has id 1099 + n
#define IDC_PORT_CHECK_LAST 1131   // "COM 32"

// ---- Info dialog ----
#define IDD_INFO 600
#define IDB_INFO_PICTURE 601  // 221 x 93 pixels, 24 bits per pixel
#define IDC_INFO_PICTURE 1031
#define IDC_INFO_VERSION 1042  // "Software Version 1.0"
#define IDC_INFO_NOTICE 1600   // legal notice text

// ---- Data analysis window ----
#define IDD_ANALYSIS 1200
#define IDC_ANALYSIS_LIST 1023

// ---- Program icon ----
#define IDI_QUORVEL 10

// ---- Reading outcome, saving and copying ----
#define IDC_DEVICE_STATUS 1300    // main window: status line of the last reading
#define IDC_ANALYSIS_STATUS 1301  // analysis window: status line of the reading shown
#define IDM_SAVE_READING 1310     // "Auslesung speichern…"
#define IDM_SAVE_RAW_DATA 1311    // "Rohdaten speichern…"
#define IDM_COPY 1312             // "Kopieren" (the rows selected in the list with the focus)
#define IDM_PROTOCOL_FILE 1313    // "Protokoll in Datei" (check mark)

// ---- "Datei > Zuletzt verwendet": the last ten devices read, newest first ----
#define IDM_RECENT_FIRST 1760  // the newest entry; entry i is IDM_RECENT_FIRST + i
#define IDM_RECENT_LAST 1769

// ---- Window additions for the service engineer ----
#define IDC_PANEL_TEMP_PREVIEW 1400  // panel 106: the offset the entry sends ("= 0,2 °C")
