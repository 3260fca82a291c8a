// Any text as a settings file. Setting a key and reading it back gives the
// value set, whatever the file held; reading a value never fails; and the
// write keeps the other keys that a reader found before.

#include <cstdint>
#include <string>
#include <string_view>

#include "settings/ini_text.h"

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    std::string value;
    const bool hadPort = findProfileValue(content, "COM", "port", value);
    if (hadPort) parseProfileValue(value, 1);
    std::string baudBefore;
    const bool hadBaud = findProfileValue(content, "COM", "baudrate", baudBefore);
    if (hadBaud) parseProfileValue(baudBefore, 9600);

    const std::string written = setProfileValue(content, "COM", "port", "17");
    std::string readBack;
    require(findProfileValue(written, "COM", "port", readBack));
    require(readBack == "17");
    require(parseProfileValue(readBack, 1) == 17);
    // The other key of the section keeps its value.
    std::string baudAfter;
    const bool hasBaud = findProfileValue(written, "COM", "baudrate", baudAfter);
    require(hasBaud == hadBaud);
    if (hadBaud) require(baudAfter == baudBefore);
    // Setting the same value again changes nothing.
    require(setProfileValue(written, "COM", "port", "17") == written);
    return 0;
}
