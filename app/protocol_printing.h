#pragma once
// Printing a text document through the Windows print dialog: the lines in a
// fixed-width font, wrapped to the page and cut into pages
// (export/printed_pages), a page line at the foot of each page.
// User-interface thread.

#include <windows.h>

#include <string>
#include <vector>

enum class PrintOutcome {
    Printed,    // every page went to the printer
    Cancelled,  // the engineer closed the print dialog
    NoPrinter,  // Windows has no printer set up
    Failed,     // the dialog or the printer reported an error (see `error`)
};

struct PrintResult {
    PrintOutcome outcome = PrintOutcome::Failed;
    unsigned long error = 0;  // CommDlgExtendedError or GetLastError of the step that failed
    int pages = 0;            // pages sent to the printer
};

// Shows the print dialog and prints the lines (CP1252) as the document
// `title` (the print queue's name and the page lines' title).
PrintResult printTextDocument(HWND owner, const char* title, const std::vector<std::string>& lines);

// True when Windows has a printer set up (local or connected).
bool anyPrinterSetUp();

// Prints the lines on a printer's device context that is already set up
// (the dialog's, or one a test made); ends the document in every case.
PrintResult printOnDevice(HDC printer, const char* title, const std::vector<std::string>& lines,
                          const char* outputFile = nullptr);
