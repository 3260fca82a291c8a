#pragma once
// The device list above the line check's report: one row per device with its
// verdict (a colour swatch and the word) and its answer times as a bar
// against the EN 13757-2 limit. The layout comes from the portable
// line-check picture; this file only paints it. User-interface thread only.

#include <windows.h>
#include <commctrl.h>

#include "export/line_check_picture.h"

// Sets up the list's columns (widths in dialog units of `dialog`, so they
// grow with the system's DPI).
void setUpLineCheckPictureList(HWND dialog, HWND list);

// Shows a check's picture (replacing the one shown); an empty picture
// empties the list.
void showLineCheckPicture(HWND list, const LinePicture& picture);

// NM_CUSTOMDRAW of the list; the answer is the dialog's message result.
LRESULT onLineCheckPictureDraw(HWND list, NMLVCUSTOMDRAW& draw);
