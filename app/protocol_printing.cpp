#include "app/protocol_printing.h"

#include <commdlg.h>

#include "export/printed_pages.h"

namespace {

// 2 cm margins: 2/2.54 of an inch, in the printer's pixels.
int marginPixels(int pixelsPerInch) { return pixelsPerInch * 200 / 254; }

}  // namespace

PrintResult printOnDevice(HDC printer, const char* title, const std::vector<std::string>& lines,
                          const char* outputFile) {
    PrintResult result;
    const int dpiX = GetDeviceCaps(printer, LOGPIXELSX) > 0 ? GetDeviceCaps(printer, LOGPIXELSX) : 300;
    const int dpiY = GetDeviceCaps(printer, LOGPIXELSY) > 0 ? GetDeviceCaps(printer, LOGPIXELSY) : 300;
    // The sheet in device pixels. A driver that knows no paper (a PostScript
    // printer without its description) reports none: then an A4 sheet.
    int sheetWidth = GetDeviceCaps(printer, PHYSICALWIDTH);
    int sheetHeight = GetDeviceCaps(printer, PHYSICALHEIGHT);
    int offsetX = GetDeviceCaps(printer, PHYSICALOFFSETX);
    int offsetY = GetDeviceCaps(printer, PHYSICALOFFSETY);
    if (sheetWidth <= 0 || sheetHeight <= 0) {
        sheetWidth = dpiX * 2100 / 254;   // 210 mm
        sheetHeight = dpiY * 2970 / 254;  // 297 mm
        offsetX = 0;
        offsetY = 0;
    }
    // The text area, measured from the printable area's corner.
    const int left = marginPixels(dpiX) - offsetX;
    const int top = marginPixels(dpiY) - offsetY;
    const int right = sheetWidth - marginPixels(dpiX) - offsetX;
    const int bottom = sheetHeight - marginPixels(dpiY) - offsetY;

    // A 10-point fixed-width font: the document lines up its columns.
    HFONT font = CreateFontA(-(10 * dpiY) / 72, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0,
                             FIXED_PITCH | FF_MODERN, "Courier New");
    HGDIOBJ previous = SelectObject(printer, font);
    TEXTMETRICA metrics{};
    GetTextMetricsA(printer, &metrics);
    const int lineHeight = metrics.tmHeight + metrics.tmExternalLeading;
    const int charWidth = metrics.tmAveCharWidth > 0 ? metrics.tmAveCharWidth : 1;
    const int width = (right - left) / charWidth;
    // Two lines of room above the page line at the foot.
    const int linesPerPage = lineHeight > 0 ? (bottom - top) / lineHeight - 2 : 1;
    const std::vector<PrintedPage> pages = printedPages(lines, width, linesPerPage, title);

    DOCINFOA document{};
    document.cbSize = sizeof document;
    document.lpszDocName = title;
    document.lpszOutput = outputFile;
    if (StartDocA(printer, &document) <= 0) {
        result.error = GetLastError();
        SelectObject(printer, previous);
        DeleteObject(font);
        return result;
    }
    bool failed = false;
    for (const PrintedPage& page : pages) {
        if (StartPage(printer) <= 0) {
            failed = true;
            break;
        }
        // Some printer drivers reset the context at every page.
        SelectObject(printer, font);
        SetBkMode(printer, TRANSPARENT);
        int y = top;
        for (const std::string& line : page.lines) {
            TextOutA(printer, left, y, line.c_str(), static_cast<int>(line.size()));
            y += lineHeight;
        }
        TextOutA(printer, left, bottom - lineHeight, page.pageLine.c_str(), static_cast<int>(page.pageLine.size()));
        if (EndPage(printer) <= 0) {
            failed = true;
            break;
        }
        ++result.pages;
    }
    if (failed) {
        result.error = GetLastError();
        AbortDoc(printer);
    } else if (EndDoc(printer) <= 0) {
        failed = true;
        result.error = GetLastError();
    }
    SelectObject(printer, previous);
    DeleteObject(font);
    result.outcome = failed ? PrintOutcome::Failed : PrintOutcome::Printed;
    return result;
}

bool anyPrinterSetUp() {
    DWORD needed = 0;
    DWORD count = 0;
    EnumPrintersA(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 4, nullptr, 0, &needed, &count);
    return needed > 0;
}

PrintResult printTextDocument(HWND owner, const char* title, const std::vector<std::string>& lines) {
    PrintResult result;
    // Without a printer the print dialog would only say so in its own words
    // (and not on every system); the caller says it in German, with the way
    // out.
    if (!anyPrinterSetUp()) {
        result.outcome = PrintOutcome::NoPrinter;
        return result;
    }
    PRINTDLGA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.Flags = PD_RETURNDC | PD_NOSELECTION | PD_NOPAGENUMS | PD_USEDEVMODECOPIESANDCOLLATE | PD_NOWARNING;
    dialog.nCopies = 1;
    if (!PrintDlgA(&dialog)) {
        const DWORD error = CommDlgExtendedError();
        result.error = error;
        result.outcome = error == 0                    ? PrintOutcome::Cancelled
                         : error == PDERR_NODEFAULTPRN ? PrintOutcome::NoPrinter
                         : error == PDERR_NODEVICES    ? PrintOutcome::NoPrinter
                                                       : PrintOutcome::Failed;
    } else {
        result = printOnDevice(dialog.hDC, title, lines);
        DeleteDC(dialog.hDC);
    }
    if (dialog.hDevMode) GlobalFree(dialog.hDevMode);
    if (dialog.hDevNames) GlobalFree(dialog.hDevNames);
    return result;
}
