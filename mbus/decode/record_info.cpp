#include "mbus/decode/record_info.h"

#include "mbus/core/fixed_text.h"
#include "mbus/decode/record_bytes.h"
#include "mbus/decode/text_append.h"
#include "mbus/decode/vife_texts.h"

namespace {

constexpr int maxVifeSteps = 11;

void appendVifeText(char (&info)[255], int vife) {
    char text[255];
    describeVife(static_cast<std::uint8_t>(vife), text);
    appendText(info, " / ");
    appendText(info, text);
}

// Which VIFEs get a text depends on the VIF. A plain-text VIF 7C has no
// VIFEs and describes itself (an empty text); after FC only the VIFE that
// ends the chain following the text is described; otherwise every VIFE is,
// except that FB, FD, FF and 7F hide themselves and the byte after them.
void appendVifeTexts(const std::uint8_t* frame, int frameLength, const RecordSpan& span, char (&info)[255]) {
    int vif = vifPartByte(frame, frameLength, span, 0);
    if (vif < 0) return;
    if (vif == 0x7C) {
        appendVifeText(info, vif);
        return;
    }
    if (vif == 0xFC) {
        int length = frameByte(frame, frameLength, span.vifPos + 1);
        if (length < 0) return;
        int position = span.vifPos + 2 + length;
        for (int step = 0; step < maxVifeSteps; ++step) {
            int b = frameByte(frame, frameLength, position);
            if (b < 0 || !(b & 0x80)) break;
            ++position;
        }
        int last = frameByte(frame, frameLength, position);
        if (last >= 0) appendVifeText(info, last);
        return;
    }
    int i = 0;
    while (i < span.vifCount) {
        int b = vifPartByte(frame, frameLength, span, i);
        if (b < 0) break;
        if (b == 0xFB || b == 0xFD || b == 0xFF || b == 0x7F) {
            i += 2;
            continue;
        }
        if (i >= 1) appendVifeText(info, b);
        ++i;
    }
}

}  // namespace

void buildInfo(const std::uint8_t* frame, int frameLength, const RecordSpan& span, char (&info)[255]) {
    RecordNumbers numbers = recordNumbers(frame, frameLength, span);
    copyText(info, recordFunctionNames(static_cast<RecordFunction>(numbers.function)).infoText);
    TextCursor text(info);
    text.appendLiteral(" / device ");
    text.appendUnsigned(numbers.device);
    text.appendLiteral(" / tariff ");
    text.appendUnsigned(numbers.tariff);
    text.appendLiteral(" / storage ");
    text.appendUnsigned(numbers.storage);
    appendVifeTexts(frame, frameLength, span, info);
}
