#include "settings/window_memory.h"

#include <algorithm>

namespace {

// Screens are not this large; a number beyond is no value of ours.
constexpr int largestCoordinate = 999999;

// Height of the strip below the top edge that must lie on the area: the
// title bar the user takes the window by.
constexpr int captionRoom = 30;
// Width of the window that must lie across the area (all of a narrower one).
constexpr int grabWidth = 120;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// One whole number: an optional "-" and one to six digits, nothing else.
std::optional<int> parseNumber(std::string_view text) {
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 6) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > largestCoordinate) return std::nullopt;
    return negative ? -value : value;
}

// "a,b" into its two numbers.
bool parsePair(std::string_view text, int& first, int& second) {
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return false;
    const auto a = parseNumber(text.substr(0, comma));
    const auto b = parseNumber(text.substr(comma + 1));
    if (!a || !b) return false;
    first = *a;
    second = *b;
    return true;
}

std::string formatPair(int first, int second) { return std::to_string(first) + "," + std::to_string(second); }

}  // namespace

std::optional<ScreenPoint> parseWindowPosition(std::string_view text) {
    ScreenPoint position{};
    if (!parsePair(text, position.x, position.y)) return std::nullopt;
    return position;
}

std::string formatWindowPosition(ScreenPoint position) { return formatPair(position.x, position.y); }

std::optional<WindowSize> parseWindowSize(std::string_view text) {
    WindowSize size{};
    if (!parsePair(text, size.width, size.height) || size.width <= 0 || size.height <= 0) return std::nullopt;
    return size;
}

std::string formatWindowSize(WindowSize size) { return formatPair(size.width, size.height); }

bool positionIsReachable(ScreenPoint position, WindowSize size, const std::vector<ScreenArea>& areas) {
    if (size.width <= 0 || size.height <= 0) return false;
    const int needed = std::min(size.width, grabWidth);
    for (const ScreenArea& area : areas) {
        const bool topOnArea = position.y >= area.top && position.y + captionRoom <= area.bottom;
        const long long across =
            static_cast<long long>(std::min(position.x + size.width, area.right)) - std::max(position.x, area.left);
        if (topOnArea && across >= needed) return true;
    }
    return false;
}

std::optional<WindowSize> usableWindowSize(std::optional<WindowSize> stored, WindowSize smallest,
                                           const ScreenArea& area) {
    if (!stored) return std::nullopt;
    if (stored->width < smallest.width || stored->height < smallest.height) return std::nullopt;
    if (stored->width > area.right - area.left || stored->height > area.bottom - area.top) return std::nullopt;
    return stored;
}
