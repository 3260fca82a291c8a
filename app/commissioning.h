#pragma once
// "Datei > Inbetriebnahmeprotokoll…" and "Datei > Drucken…": the
// commissioning protocol of the session, saved as a text file or printed.
// What the session did is noted here as it happens (the readings, the
// search, the line check); the site's name is asked once a session. The
// document itself is made in export/commissioning_protocol. User-interface
// thread only.

#include <windows.h>

#include <string>
#include <vector>

#include "export/commissioning_protocol.h"
#include "export/reading_document.h"

// Start-up: the two items in the menu "Datei", before "Kopieren".
void installCommissioningMenu(HWND mainWindow);

// The menu commands of this file; false for any other id.
bool handleCommissioningCommand(int id);

// A reading has finished (the device's address, whether it answered, its
// document and status byte, -1 when none was read).
void noteReadingForProtocol(const std::string& secondaryAddress, bool answered, const ReadingExport& reading,
                            int statusByte);

// A search has ended (its devices are in the search list).
void noteSearchForProtocol();

// A line check has ended: the German words for how it ended, its verdict
// lines, when and on which line it ran.
void noteLineCheckForProtocol(const char* endText, const std::vector<std::string>& verdicts,
                              const SYSTEMTIME& checkedAt, const std::string& line);

// The site's name as given this session; "" until it is asked.
const std::string& protocolSiteName();
// Sets it (tests; the dialog sets it too).
void setProtocolSiteName(const std::string& site);

// Asks the site's name unless it was given this session: false when the
// engineer cancels.
bool askSiteNameOnce(HWND owner);

// The protocol of the session as it stands, made at `now`.
CommissioningProtocol sessionProtocol(const SYSTEMTIME& now);

// Forgets what the session did (tests start anew).
void resetProtocolSession();
