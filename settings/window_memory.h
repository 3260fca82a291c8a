#pragma once
// Where the windows were and how big: the main window's position and the
// sizes of the raw-data and analysis windows, kept in "Quorvel.ini" (section
// "Window") from one run to the next. The values are screen pixels; the
// window reads and writes them, this file only turns them into text and back
// and decides whether a stored value can be used on today's screens. A value
// that is no such text, or one that no monitor can show, is not used: the
// window opens where and as large as it always did.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char windowSection[] = "Window";
inline constexpr char mainWindowKey[] = "main";          // "left,top"
inline constexpr char rawDataWindowKey[] = "rawdata";    // "width,height"
inline constexpr char analysisWindowKey[] = "analysis";  // "width,height"

struct ScreenPoint {
    int x;
    int y;
    bool operator==(const ScreenPoint&) const = default;
};

struct WindowSize {
    int width;
    int height;
    bool operator==(const WindowSize&) const = default;
};

// A monitor's work area (without the task bar), right and bottom exclusive.
struct ScreenArea {
    int left;
    int top;
    int right;
    int bottom;
};

// "120,80": two decimal whole numbers, each of at most six digits with an
// optional "-", separated by one ",", blanks around each allowed. Anything
// else (a missing number, a third one, letters, a number out of range) is
// no position.
std::optional<ScreenPoint> parseWindowPosition(std::string_view text);
std::string formatWindowPosition(ScreenPoint position);

// "640,300": as a position, both numbers above 0.
std::optional<WindowSize> parseWindowSize(std::string_view text);
std::string formatWindowSize(WindowSize size);

// True when a window of the size at the position can be taken by its title
// bar on one of the work areas: its top edge lies on the area with room
// below it for the caption, and enough of its width lies across the area to
// grab it (a position on a monitor that is no longer attached fails).
bool positionIsReachable(ScreenPoint position, WindowSize size, const std::vector<ScreenArea>& areas);

// The stored size of a secondary window if it can be used: at least the
// window's own template size (`smallest`, the window's controls need it) and
// no larger than the work area it opens on. Otherwise none: the window keeps
// its template size.
std::optional<WindowSize> usableWindowSize(std::optional<WindowSize> stored, WindowSize smallest,
                                           const ScreenArea& area);
