#include "mbus/decode/header_texts.h"

#include "mbus/core/fixed_text.h"
#include "mbus/core/secondary_address.h"
#include "mbus/decode/data_header.h"
#include "mbus/decode/text_append.h"

namespace {

// Positions of the fixed header in a long frame with CI 72.
constexpr int addressFieldPos = 5;
constexpr int identificationPos = 7;  // 8 bytes of the secondary address: id, manufacturer, version, medium
constexpr int accessNumberPos = 15;
constexpr int statusPos = 16;

std::uint8_t headerByte(const std::uint8_t* frame, int frameLength, int position) {
    return position < frameLength ? frame[position] : 0;
}

// Status byte: bits 0-1 are the application state, bits 2-4 single flags;
// bits 5-7 are the manufacturer's and add no word.
struct StatusWord {
    std::uint8_t mask;
    std::uint8_t value;
    const char* text;
};

constexpr StatusWord statusWords[] = {
    {0x03, 0x00, "no error  "},  {0x03, 0x01, "application busy  "}, {0x03, 0x02, "any application error  "},
    {0x04, 0x04, "power low  "}, {0x08, 0x08, "permanent error  "},  {0x10, 0x10, "temporary error  "},
};

}  // namespace

std::uint8_t headerPrimaryAddress(const std::uint8_t* frame, int frameLength) {
    return headerByte(frame, frameLength, addressFieldPos);
}

void formatSecondaryAddress(const std::uint8_t* frame, int frameLength, char (&secondaryAddress)[32],
                            char (&primaryAddress)[32]) {
    std::uint8_t wire[8];
    for (int i = 0; i < 8; ++i) wire[i] = headerByte(frame, frameLength, identificationPos + i);
    copyText(secondaryAddress, secondaryAddressText(secondaryAddressFromWire(wire)).text);
    primaryAddress[0] = '\0';
    TextCursor(primaryAddress).appendUnsigned(headerPrimaryAddress(frame, frameLength));
}

void formatStatusText(std::uint8_t status, char (&text)[255]) {
    text[0] = '\0';
    for (const StatusWord& word : statusWords) {
        if ((status & word.mask) == word.value) appendText(text, word.text);
    }
}

void formatHeaderTexts(const std::uint8_t* frame, int frameLength, HeaderTexts& texts) {
    formatSecondaryAddress(frame, frameLength, texts.secondaryAddress, texts.primaryAddress);
    const DataHeader header = readDataHeader(frame, frameLength);
    if (header.kind != DataHeaderKind::Fixed) {
        // No identification in the frame; the short header has access
        // number and status, the other answers "-".
        copyText(texts.secondaryAddress, "-");
        if (header.kind == DataHeaderKind::FixedStructure) {
            // Status bits 0 and 1 say how the counters are coded; the flags
            // of bits 2 to 4 are those of every status byte.
            copyText(texts.accessNumber, "");
            TextCursor(texts.accessNumber).appendUnsigned(header.accessNumber);
            formatStatusText(static_cast<std::uint8_t>(header.status & 0xFC), texts.status);
            return;
        }
        const bool isShort = header.kind == DataHeaderKind::Short;
        copyText(texts.accessNumber, isShort ? "" : "-");
        if (isShort) TextCursor(texts.accessNumber).appendUnsigned(header.accessNumber);
        if (isShort)
            formatStatusText(header.status, texts.status);
        else
            copyText(texts.status, "-");
        return;
    }
    // Behind an authentication and fragmentation layer the long header
    // starts later by the AFL's length.
    const int shift = header.ciPos - (identificationPos - 1);
    if (shift != 0) {
        std::uint8_t wire[8];
        for (int i = 0; i < 8; ++i) wire[i] = headerByte(frame, frameLength, identificationPos + shift + i);
        copyText(texts.secondaryAddress, secondaryAddressText(secondaryAddressFromWire(wire)).text);
    }
    texts.accessNumber[0] = '\0';
    TextCursor(texts.accessNumber).appendUnsigned(headerByte(frame, frameLength, accessNumberPos + shift));
    formatStatusText(headerByte(frame, frameLength, statusPos + shift), texts.status);
}
