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
