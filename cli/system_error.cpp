/*
 * Gives the system's text for an errno value; 0 becomes "unknown error".
 */
#include "cli/system_error.h"

#include <cstring>

std::string errnoText(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }
