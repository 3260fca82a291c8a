/*
 * Picks one phrase by the header's kind and reads just the field belonging to that kind, so
 * errorCode and alarmStatus count only under their own kinds.
 */
#include "export/data_header_text.h"

std::string dataHeaderResult(const DataHeader& header) {
    switch (header.kind) {
        case DataHeaderKind::ApplicationError:
            return "application error " + std::to_string(header.errorCode) + ": " +
                   applicationErrorMeaning(header.errorCode);
        case DataHeaderKind::AlarmStatus:
            // A negative status marks a missing one; 0 is a real status and prints as "alarm
            // status 0".
            return header.alarmStatus < 0 ? "alarm status missing"
                                          : "alarm status " + std::to_string(header.alarmStatus);
        case DataHeaderKind::Short:
        case DataHeaderKind::Fixed:
            return header.encrypted ? "encrypted, no key" : "";
        case DataHeaderKind::None:
        case DataHeaderKind::FixedStructure:
            break;
    }
    return "";
}
