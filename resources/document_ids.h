#pragma once
// Ids of the help window (LIESMICH.txt), of the site-name dialog of the
// commissioning protocol and of their menu items. Plain #defines, read by
// windres and the C++ compiler alike.

// Menu "Datei".
#define IDM_COMMISSIONING_PROTOCOL 1700  // "Inbetriebnahmeprotokoll…"
#define IDM_PRINT_PROTOCOL 1701          // "Drucken…"

// The help window: LIESMICH.txt, read-only, resizable.
#define IDD_HELP 1710
#define IDC_HELP_TEXT 1711

// The site-name dialog ("Anlage").
#define IDD_SITE_NAME 1720
#define IDC_SITE_NAME_LABEL 1721  // static "Name der Anlage (Kunde, Ort, Gebäude):"
#define IDC_SITE_NAME_EDIT 1722   // edit, up to 120 characters
