#pragma once
// Ids of the service windows: changing any device's primary address or baud
// rate, giving a whole bus its primary addresses, the search-kind choice and
// the gateway entry of the main window. Plain #defines, read by windres and
// the C++ compiler alike.

// ---- Dialog "Primäradresse ändern" ----
#define IDD_SERVICE_PRIMARY 1300
#define IDC_SERVICE_DEVICE 1301       // static: the device's secondary address
#define IDC_SERVICE_CURRENT 1302      // static: its current primary address
#define IDC_SERVICE_NEW_LABEL 1303    // static "Neue Primäradresse (0–250):"
#define IDC_SERVICE_NEW_ADDRESS 1304  // edit
#define IDC_SERVICE_MESSAGE 1305      // static: why an entry is refused

// ---- Dialog "Baudrate ändern" ----
#define IDD_SERVICE_BAUDRATE 1310
#define IDC_SERVICE_RATE_LABEL 1311  // static "Neue Baudrate:"
#define IDC_SERVICE_RATE_COMBO 1312  // drop-down list of the rates

// ---- Dialog "Primäradressen vergeben" ----
#define IDD_SERVICE_ASSIGN 1320
#define IDC_ASSIGN_LIST 1321        // report list: device, current, new, result
#define IDC_ASSIGN_FROM_LABEL 1322  // static "Ab Adresse:"
#define IDC_ASSIGN_FROM 1323        // edit
#define IDC_ASSIGN_PROPOSE 1324     // push button "Vorschlagen"
#define IDC_ASSIGN_NEW_LABEL 1325   // static "Neue Adresse des gewählten Geräts:"
#define IDC_ASSIGN_NEW 1326         // edit; empty: the device keeps its address
#define IDC_ASSIGN_TAKE 1327        // push button "Übernehmen"
#define IDC_ASSIGN_MESSAGES 1328    // read-only multi-line edit: conflicts and the outcome
#define IDC_ASSIGN_RUN 1329         // push button "Vergeben"

// ---- Main window additions ----
#define IDC_SEARCH_KIND 1340        // drop-down list "Sekundär" / "Primär 0–250"
#define IDC_SEARCH_KIND_LABEL 1341  // static "Suchart"
#define IDM_ASSIGN_ADDRESSES 1342   // menu "Optionen > Primäradressen vergeben…"

// Items of the search list's context menu.
#define IDM_DEVICE_READ 1350      // "Auslesen"
#define IDM_DEVICE_PRIMARY 1351   // "Primäradresse ändern…"
#define IDM_DEVICE_BAUDRATE 1352  // "Baudrate ändern…"
#define IDM_DEVICE_COPY 1353      // "Sekundäradresse kopieren"

// ---- Dialog "M-Bus/Ethernet-Gateway" (from the port selection) ----
#define IDD_SERVICE_GATEWAY 1360
#define IDC_GATEWAY_USE 1361         // check box "Gateway statt COM-Port verwenden"
#define IDC_GATEWAY_HOST_LABEL 1362  // static "Host:"
#define IDC_GATEWAY_HOST 1363        // edit
#define IDC_GATEWAY_PORT_LABEL 1364  // static "Port:"
#define IDC_GATEWAY_PORT 1365        // edit
#define IDC_GATEWAY_MESSAGE 1366     // static: why an entry is refused
#define IDC_GATEWAY_OPEN 1367        // push button "M-Bus/Ethernet-Gateway…" in the port selection

// ---- Window "Leitungsprüfung" ----
#define IDD_SERVICE_LINE_CHECK 1370
#define IDC_LINE_CHECK_REPORT 1371   // read-only multi-line edit: report and verdicts
#define IDC_LINE_CHECK_STATE 1372    // static: complete, aborted, failed
#define IDC_LINE_CHECK_RUN 1373      // push button "Prüfung starten"
#define IDC_LINE_CHECK_SAVE 1374     // push button "Speichern…"
#define IDM_LINE_CHECK 1375          // menu "Optionen > Leitungsprüfung…"
#define IDC_LINE_CHECK_DEVICES 1376  // report list above the report: device, verdict, answer-time bar
