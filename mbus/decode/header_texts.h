#pragma once
// Texts of the fixed data header of an RSP_UD frame (CI 72): secondary
// address, primary address, access number and status.

#include <cstdint>

#include "mbus/core/manufacturer.h"

struct HeaderTexts {
    char secondaryAddress[32];  // "12345678-ABC-1-7"
    char primaryAddress[32];    // A field in decimal
    char accessNumber[32];      // access number in decimal
    char status[255];           // status words, each ending in two blanks; may be empty
};

// The A field of a frame (position 5): the device's primary address; 0 for a
// frame too short to hold it.
std::uint8_t headerPrimaryAddress(const std::uint8_t* frame, int frameLength);

// Secondary and primary address texts of a frame (positions 5, 7..14).
void formatSecondaryAddress(const std::uint8_t* frame, int frameLength, char (&secondaryAddress)[32],
                            char (&primaryAddress)[32]);

// The status words of a status byte, each ending in two blanks.
void formatStatusText(std::uint8_t status, char (&text)[255]);

// All four header texts of a frame. Header bytes beyond the frame length
// (a frame shorter than the 19 bytes of the header) read as 0.
void formatHeaderTexts(const std::uint8_t* frame, int frameLength, HeaderTexts& texts);
