#pragma once
// The baud rates of the tool: one row per rate with everything that depends
// on it. A list position in every baud-rate list is the index into the table.
// Rates outside the table (a value typed into an INI file, a test's odd rate)
// take the slow timing and the 9600 switch CI.

#include <cstdint>

// How fast the answers come: picks the time-out formula and the settle delay.
enum class BaudTiming : std::int32_t {
    Slow,    // 300..1200 and every rate outside the table
    Medium,  // 2400 and 4800
    Fast,    // 9600 and above
};

struct BaudRateRow {
    std::int32_t rate;
    const char* text;       // as the baud-rate lists show it
    std::uint8_t switchCi;  // CI of the application layer's baud-rate switch
    BaudTiming timing;
    bool extended;  // shown only with "Erweiterte Baudraten"
};

inline constexpr BaudRateRow baudRateTable[] = {
    {300, "300", 0xB8, BaudTiming::Slow, false},     {600, "600", 0xB9, BaudTiming::Slow, false},
    {1200, "1200", 0xBA, BaudTiming::Slow, false},   {2400, "2400", 0xBB, BaudTiming::Medium, false},
    {4800, "4800", 0xBC, BaudTiming::Medium, false}, {9600, "9600", 0xBD, BaudTiming::Fast, false},
    {19200, "19200", 0xBE, BaudTiming::Fast, true},  {38400, "38400", 0xBF, BaudTiming::Fast, true},
};
inline constexpr int baudRateCount = 8;
inline constexpr int normalBaudRateCount = 6;
inline constexpr std::int32_t lowestBaudRate = baudRateTable[0].rate;
inline constexpr std::int32_t highestBaudRate = baudRateTable[baudRateCount - 1].rate;

// The rates of the table as help and error texts name them, in table order:
// "300, 600, ..., 19200, 38400", or with lastSeparator " or " before the last.
struct BaudRateListText {
    char text[96];
};
BaudRateListText baudRateListText(const char* lastSeparator = ", ");

inline constexpr std::uint8_t defaultSwitchCi = 0xBD;

// Position of rate in the table, or -1 when it is none of the eight.
constexpr int baudRatePosition(std::int32_t rate) {
    for (int position = 0; position < baudRateCount; ++position)
        if (baudRateTable[position].rate == rate) return position;
    return -1;
}

// The row of a rate, or null outside the table.
constexpr const BaudRateRow* findBaudRate(std::int32_t rate) {
    const int position = baudRatePosition(rate);
    return position < 0 ? nullptr : &baudRateTable[position];
}

constexpr BaudTiming baudTiming(std::int32_t rate) {
    const BaudRateRow* row = findBaudRate(rate);
    return row ? row->timing : BaudTiming::Slow;
}
