#pragma once
// How the two report lists of the main window are drawn: the name column in
// the bold list font, the value column in the normal one, black on white;
// the fixed value rows 2 to 4 of the converters keep the list's own look.

#include <windows.h>
#include <commctrl.h>

enum class ListFont { Unchanged, Bold, Normal };

struct ListDrawAnswer {
    LRESULT result;     // CDRF_* answer to the notification
    ListFont font;      // font to select into the device context
    bool blackOnWhite;  // set text colour black and background white
};

// The answer to one custom-draw notification. fixedValueRow tells whether
// the item drawn is a fixed value row; it is only looked at for stages that
// concern an item.
ListDrawAnswer listDrawAnswer(DWORD drawStage, int subItem, bool fixedValueRow);

// Applies an answer to the notification (colours, font) and returns its result.
LRESULT applyListDrawAnswer(NMLVCUSTOMDRAW& draw, const ListDrawAnswer& answer);
