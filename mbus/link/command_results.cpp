#include "mbus/link/command_results.h"

const char* responseText(CommandResponse response) {
    switch (response) {
        case CommandResponse::Ok:
            return "OK";
        case CommandResponse::NoAnswer:
            return "No Answer";
        case CommandResponse::Unknown:
            return "Unknown";
        case CommandResponse::None:
            break;
    }
    return "";
}

int keptAnomalies(const SearchProgress& progress) {
    const int noted = progress.duplicateAddresses + progress.unreadableDevices + progress.foreignAnswers +
                      progress.sharedPrimaryAddresses + progress.hiddenMasks + progress.repeatedDevices;
    return noted < searchAnomalyCapacity ? noted : searchAnomalyCapacity;
}
