// Bus description files: one device a line, telegram lines for meters with
// own records. The format is documented in sim/README.md.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "mbus/core/baud_rates.h"
#include "mbus/core/meter_keys.h"
#include "sim/simulated_bus.h"

namespace {

// A number in decimal ("010" is ten) or, after "0x", in hex; a minus sign
// in front for negative values. Nothing else: no '+', no blanks, no octal.
bool parseInteger(const std::string& text, long long low, long long high, long long& value) {
    // An empty text gives at = 0 and a lone "-" gives at = 1, so the length check after the prefix
    // refuses both.
    std::size_t at = text.size() > 0 && text[0] == '-' ? 1 : 0;
    int base = 10;
    // The prefix is looked for after the sign, so "-0x10" is read in base 16 from the digits "10"
    // and comes out as -16.
    if (text.compare(at, 2, "0x") == 0 || text.compare(at, 2, "0X") == 0) {
        base = 16;
        at += 2;
    }
    const char* digits = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
    // strtoll would skip blanks, accept a '+' and stop quietly at the first foreign character.
    // Demanding digits up to the end keeps such texts from reaching it.
    if (at >= text.size() || text.find_first_not_of(digits, at) != std::string::npos) return false;
    if (text.size() - at > 16) return false;  // far beyond every range below
    // strtoll reports an overflow through errno, which has to be cleared first. Sixteen decimal
    // digits fit in a long long, but sixteen hex digits such as "FFFFFFFFFFFFFFFF" do not and are
    // refused here.
    errno = 0;
    long long magnitude = std::strtoll(text.c_str() + at, nullptr, base);
    if (errno != 0) return false;
    value = text[0] == '-' ? -magnitude : magnitude;
    return value >= low && value <= high;
}

// The rates an M-Bus device talks at: the tool's baud-rate table.
bool isDeviceBaudRate(long long rate) {
    // The range is checked before the cast, so a large number cannot be cut down to a 32-bit one
    // that happens to be in the table.
    return rate >= 0 && rate <= highestBaudRate && baudRatePosition(static_cast<std::int32_t>(rate)) >= 0;
}

// A decimal fraction: digits with at most one point, a minus sign in front
// (no exponent, no hex, no "inf").
bool parseReal(const std::string& text, double& value) {
    std::size_t at = text.size() > 0 && text[0] == '-' ? 1 : 0;
    if (at >= text.size() || text.find_first_not_of("0123456789.", at) != std::string::npos) return false;
    // find and rfind agree when there is one point or none. Asking for a digit refuses "-." and
    // ".", while "5." and ".5" pass.
    if (text.find('.') != text.rfind('.') || text.find_first_of("0123456789") == std::string::npos) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end && *end == '\0';
}

// Two digits without a prefix: "68" gives 0x68 = 104. The length test refuses "8" and "068"; since
// "0x" is put in front, a sign or a second prefix fails the digit check in parseInteger. On
// failure value stays as it was.
bool parseHexByte(const std::string& text, std::uint8_t& value) {
    long long v = 0;
    if (text.size() != 2 || !parseInteger("0x" + text, 0, 255, v)) return false;
    value = static_cast<std::uint8_t>(v);
    return true;
}

// "00,FF,68" (a comma list of two-digit hex bytes).
bool parseByteList(const std::string& text, std::vector<std::uint8_t>& out) {
    out.clear();
    std::stringstream in(text);
    std::string item;
    // An empty text yields no item and ends as false; an empty item between two commas, as in
    // "00,,FF", fails in parseHexByte. On failure out keeps the bytes read so far, so it is usable
    // only after true.
    while (std::getline(in, item, ',')) {
        std::uint8_t b = 0;
        if (!parseHexByte(item, b)) return false;
        out.push_back(b);
    }
    return !out.empty();
}

// Identification number: exactly eight hexadecimal digits, so that a faulty
// id with a nibble above 9 can be written too.
bool parseId(const std::string& text, std::uint32_t& id) {
    if (text.size() != 8) return false;
    long long v = 0;
    // Eight hex digits are at most 0xFFFFFFFF, so the cast below loses nothing. "12345678" becomes
    // 0x12345678, the digits as written.
    if (!parseInteger("0x" + text, 0, 0xFFFFFFFFLL, v)) return false;
    id = static_cast<std::uint32_t>(v);
    return true;
}

// Gives d the starting values of its type. The keys of the line are applied on top, so this has to
// run before them. An unknown type leaves d untouched.
bool makeDevice(const std::string& type, SimDevice& d) {
    if (type == "temperature-converter")
        d = temperatureConverter(0, 0);
    else if (type == "pulse-converter")
        d = pulseConverter(0, 0);
    else if (type == "heat-meter")
        d = heatMeter(0, 0);
    else if (type == "water-meter")
        d = waterMeter(0, 0);
    else if (type == "meter") {
        d = SimDevice{};
        d.name = "meter";
        d.baudRate = 9600;
    } else
        return false;
    return true;
}

// The keys of a device line, as three tables: flags (no value), integers
// with their range, and keys whose value has a form of its own. Each row
// names the field it sets; applyKey looks the key up in them.
struct FlagKey {
    const char* key;
    // The lambdas in the tables capture nothing, so they convert to plain function pointers and
    // the tables can be constexpr.
    void (*set)(SimDevice&);
};

// These keys stand without "=". Each sets its field to true except no-mac, which clears one.
constexpr FlagKey deviceFlags[] = {
    {"bad-checksum", [](SimDevice& d) { d.faults.badChecksum = true; }},
    {"silent", [](SimDevice& d) { d.faults.silent = true; }},
    {"endless", [](SimDevice& d) { d.faults.endlessRecords = true; }},
    {"latest-answer", [](SimDevice& d) { d.answersAtLatest = true; }},
    {"answers-any-selection", [](SimDevice& d) { d.faults.answersAnySelection = true; }},
    {"answers-every-address", [](SimDevice& d) { d.faults.answersEveryAddress = true; }},
    {"no-data", [](SimDevice& d) { d.faults.noData = true; }},
    {"short-header", [](SimDevice& d) { d.encryption.shortHeader = true; }},
    {"no-mac", [](SimDevice& d) { d.encryption.mac = false; }},
};

struct IntegerKey {
    const char* key;
    long long low;
    long long high;
    void (*set)(SimDevice&, long long);
};

// Both ends of a range are allowed values. applyKey checks the range before it calls set, so the
// narrowing casts lose nothing as long as low and high fit the type that is cast to. Widen a range
// only together with that type.
constexpr IntegerKey deviceIntegers[] = {
    {"address", 0, 250, [](SimDevice& d, long long n) { d.primaryAddress = static_cast<std::uint8_t>(n); }},
    {"version", 0, 255, [](SimDevice& d, long long n) { d.version = static_cast<std::uint8_t>(n); }},
    {"medium", 0, 255, [](SimDevice& d, long long n) { d.medium = static_cast<std::uint8_t>(n); }},
    {"status", 0, 255, [](SimDevice& d, long long n) { d.status = static_cast<std::uint8_t>(n); }},
    {"delay", 1, 100000, [](SimDevice& d, long long n) { d.responseDelayBits = static_cast<std::int32_t>(n); }},
    {"delay-ms", 1, 10000, [](SimDevice& d, long long n) { d.responseDelayMs = static_cast<std::int32_t>(n); }},
    {"resistance-offset", -32768, 32767,
     [](SimDevice& d, long long n) { d.temperature.resistanceOffsetTenths = static_cast<std::int32_t>(n); }},
    {"sensor", 0, 11, [](SimDevice& d, long long n) { d.temperature.sensorType = static_cast<std::int32_t>(n); }},
    {"temperature-offset", -128, 127,
     [](SimDevice& d, long long n) { d.temperature.temperatureOffsetTenths = static_cast<std::int32_t>(n); }},
    {"count", 0, 0xFFFFFFFFLL, [](SimDevice& d, long long n) { d.pulse.countAtStart = static_cast<std::uint32_t>(n); }},
    {"pulses-per-hour", 0, 0xFFFFFFFFLL,
     [](SimDevice& d, long long n) { d.pulse.pulsesPerHour = static_cast<std::uint32_t>(n); }},
    {"frozen", 0, 0xFFFFFFFFLL, [](SimDevice& d, long long n) { d.pulse.frozenCount = static_cast<std::uint32_t>(n); }},
    {"chunk", 1, 1000, [](SimDevice& d, long long n) { d.faults.chunkSize = static_cast<int>(n); }},
    {"chunk-gap", 0, 60000, [](SimDevice& d, long long n) { d.faults.chunkGapMs = static_cast<int>(n); }},
    {"extra-delay", 0, 60000, [](SimDevice& d, long long n) { d.faults.extraDelayMs = static_cast<int>(n); }},
    {"miss-every", 1, 1000, [](SimDevice& d, long long n) { d.faults.missEvery = static_cast<int>(n); }},
    {"damage-every", 1, 1000, [](SimDevice& d, long long n) { d.faults.damageEvery = static_cast<int>(n); }},
    {"lost-byte", 0, 1000, [](SimDevice& d, long long n) { d.faults.lostByte = static_cast<int>(n); }},
    {"counter", 0, 0xFFFFFFFFLL,
     [](SimDevice& d, long long n) { d.encryption.counter = static_cast<std::uint32_t>(n); }},
    {"plain-tail", 0, 250, [](SimDevice& d, long long n) { d.encryption.plainTail = static_cast<int>(n); }},
};

// A key whose value is no plain integer: it parses the value itself and
// says what is wrong (empty: the key's default message).
struct FormKey {
    const char* key;
    // why comes in empty. A row that returns false without filling it gets "bad value for" and the
    // key from applyKey.
    bool (*apply)(SimDevice&, const std::string& value, std::string& why);
};

constexpr FormKey deviceForms[] = {
    {"id",
     [](SimDevice& d, const std::string& value, std::string& why) {
         if (parseId(value, d.id)) return true;
         why = "id needs 8 hex digits";
         return false;
     }},
    {"manufacturer",
     [](SimDevice& d, const std::string& value, std::string&) {
         // Three capitals are taken as letters, everything else as a number from 0 to 0xFFFF. The
         // two forms cannot collide, because letters count as digits only after "0x", and that
         // starts with a zero.
         if (value.size() == 3 && value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos) {
             d.manufacturer = manufacturerCodeOf(value.c_str());
             return true;
         }
         long long n = 0;
         if (!parseInteger(value, 0, 0xFFFF, n)) return false;
         d.manufacturer = static_cast<std::uint16_t>(n);
         return true;
     }},
    {"name",
     [](SimDevice& d, const std::string& value, std::string&) {
         // Taken as it stands. Items are split at blanks and the line is cut at "#", so a name can
         // hold neither; a further "=" is kept, and "name=" gives an empty name.
         d.name = value;
         return true;
     }},
    {"baud",
     [](SimDevice& d, const std::string& value, std::string& why) {
         long long n = 0;
         // Two checks give two messages: a value outside the lowest and highest rate gets the
         // default one, a value between them that is not in the table gets the list of rates.
         if (!parseInteger(value, lowestBaudRate, highestBaudRate, n)) return false;
         if (!isDeviceBaudRate(n)) {
             why = std::string("baud must be one of ") + baudRateListText().text;
             return false;
         }
         d.baudRate = static_cast<std::int32_t>(n);
         return true;
     }},
    {"resistance",
     [](SimDevice& d, const std::string& value, std::string&) {
         double x = 0;
         if (!parseReal(value, x) || x < 0) return false;
         d.temperature.resistanceOhm = x;
         return true;
     }},
    {"noise",
     [](SimDevice& d, const std::string& value, std::string& why) {
         if (parseByteList(value, d.faults.noise)) return true;
         why = "bad byte list for noise";
         return false;
     }},
    {"trailing",
     [](SimDevice& d, const std::string& value, std::string& why) {
         if (parseByteList(value, d.faults.trailing)) return true;
         why = "bad byte list for trailing";
         return false;
     }},
    {"encryption",
     [](SimDevice& d, const std::string& value, std::string& why) {
         // Compared as text, so "05" and "0x5" are refused although they are the same number.
         if (value != "5" && value != "7") {
             why = "encryption must be 5 or 7";
             return false;
         }
         d.encryption.mode = value[0] - '0';
         return true;
     }},
    {"key",
     [](SimDevice& d, const std::string& value, std::string& why) {
         if (parseKeyHex(value.data(), static_cast<int>(value.size()), d.encryption.key)) return true;
         why = "key needs 32 hex digits";
         return false;
     }},
    {"cfield",
     [](SimDevice& d, const std::string& value, std::string& why) {
         if (parseHexByte(value, d.faults.dataCField)) return true;
         why = "cfield needs two hex digits";
         return false;
     }},
};

// One key=value (or flag) of a device line; false with a message when wrong.
bool applyKey(SimDevice& d, const std::string& key, const std::string& value, bool hasValue, std::string& why) {
    // No value and an empty value are different cases: "silent" is looked up in the flags,
    // "silent=" in the keys with values. A known key in the wrong form therefore ends as unknown:
    // "address" gives "unknown flag address", "silent=1" gives "unknown key silent".
    if (!hasValue) {
        for (const FlagKey& row : deviceFlags) {
            if (key != row.key) continue;
            row.set(d);
            return true;
        }
        why = "unknown flag " + key;
        return false;
    }
    for (const IntegerKey& row : deviceIntegers) {
        if (key != row.key) continue;
        long long n = 0;
        if (!parseInteger(value, row.low, row.high, n)) {
            why = "bad value for " + key;
            return false;
        }
        row.set(d, n);
        return true;
    }
    for (const FormKey& row : deviceForms) {
        if (key != row.key) continue;
        if (row.apply(d, value, why)) return true;
        if (why.empty()) why = "bad value for " + key;
        return false;
    }
    why = "unknown key " + key;
    return false;
}

// The keys of a `line` line: whether each takes a value, and what it sets
// (each row parses its value and may say what is wrong).
enum class Takes : std::uint8_t { Flag, Value, Either };

struct LineKey {
    const char* key;
    Takes takes;
    bool (*apply)(SimLineFaults&, const std::string& value, bool hasValue, std::string& why);
};

// Items are applied in the order they are written, also across several `line` lines, so a later
// one overwrites an earlier one. "echo" and "echo-every" set the same field: "echo echo-every=5"
// leaves 5.
constexpr LineKey lineKeys[] = {
    {"echo", Takes::Flag,
     [](SimLineFaults& f, const std::string&, bool, std::string&) {
         f.echoEvery = 1;
         return true;
     }},
    {"echo-every", Takes::Value,
     [](SimLineFaults& f, const std::string& value, bool, std::string&) {
         long long n = 0;
         if (!parseInteger(value, 1, 1000000, n)) return false;
         f.echoEvery = static_cast<int>(n);
         return true;
     }},
    {"idle-noise", Takes::Value,
     [](SimLineFaults& f, const std::string& value, bool, std::string&) {
         double x = 0;
         if (!parseReal(value, x) || x < 0 || x > 1000) return false;
         f.idleNoisePerSecond = x;
         return true;
     }},
    {"noise-in-answers", Takes::Flag,
     [](SimLineFaults& f, const std::string&, bool, std::string&) {
         f.noiseInAnswers = true;
         return true;
     }},
    {"noise-between", Takes::Value,
     [](SimLineFaults& f, const std::string& value, bool, std::string& why) {
         // The length is checked after the parse, so a well-formed list of more than 64 bytes gets
         // the same message as a malformed one.
         if (parseByteList(value, f.noiseBetween) && f.noiseBetween.size() <= 64) return true;
         why = "bad byte list for noise-between";
         return false;
     }},
    {"stray-every", Takes::Value,
     [](SimLineFaults& f, const std::string& value, bool, std::string&) {
         long long n = 0;
         if (!parseInteger(value, 1, 1000000, n)) return false;
         f.strayEvery = static_cast<int>(n);
         return true;
     }},
    {"packets", Takes::Value,
     [](SimLineFaults& f, const std::string& value, bool, std::string&) {
         long long n = 0;
         if (!parseInteger(value, 1, 10000, n)) return false;
         f.packetMs = static_cast<int>(n);
         return true;
     }},
    {"stuck", Takes::Either,
     [](SimLineFaults& f, const std::string& value, bool hasValue, std::string& why) {
         // "stuck" alone picks Ack and "stuck=noise" picks Noise. "stuck=" has a value, the empty
         // one, and is refused like any other word.
         if (!hasValue) {
             f.stuck = SimStuckLine::Ack;
             return true;
         }
         if (value == "noise") {
             f.stuck = SimStuckLine::Noise;
             return true;
         }
         why = "stuck takes no value or noise";
         return false;
     }},
};

// One item of a `line` line; false with a message when wrong.
bool applyLineKey(SimLineFaults& f, const std::string& key, const std::string& value, bool hasValue, std::string& why) {
    for (const LineKey& row : lineKeys) {
        if (key != row.key) continue;
        // The break lands on the unknown-key message, so "echo=1" and a bare "packets" are
        // reported as unknown line keys.
        if ((row.takes == Takes::Flag && hasValue) || (row.takes == Takes::Value && !hasValue)) break;
        if (row.apply(f, value, hasValue, why)) return true;
        if (why.empty()) why = "bad value for " + key;
        return false;
    }
    why = "unknown line key " + key;
    return false;
}

// Reads the rest of a telegram line; the caller has already taken the keyword from words. Bytes go
// to records up to a "|" and to manufacturerData after it: "01 02 | 0F" gives two record bytes and
// one manufacturer byte. The "|" needs blanks around it, since the line is split into words.
bool parseTelegram(std::istringstream& words, SimTelegram& t, std::string& why) {
    std::string word;
    bool manufacturerPart = false;
    while (words >> word) {
        if (word == "|") {
            if (manufacturerPart) {
                why = "two | in one telegram";
                return false;
            }
            manufacturerPart = true;
            continue;
        }
        std::uint8_t b = 0;
        if (!parseHexByte(word, b)) {
            why = "bad byte " + word;
            return false;
        }
        (manufacturerPart ? t.manufacturerData : t.records).push_back(b);
    }
    if (manufacturerPart && t.manufacturerData.empty()) {
        why = "no manufacturer data after |";
        return false;
    }
    // L = C, A, CI, 12 header bytes, the records and the closing DIF with
    // the manufacturer data: at most 255.
    if (15 + t.records.size() + 1 + t.manufacturerData.size() > 255) {
        // Records and manufacturer data share 239 bytes: 15 + 239 + 1 = 255 passes, one byte more
        // gives 256. The DIF is counted even when there is no manufacturer data.
        why = "telegram too long";
        return false;
    }
    return true;
}

}  // namespace

// Collects devices and line faults in local variables and changes the bus only after the last line
// was accepted. On false the bus is as it was and error names the line; on true the devices were
// handed to addDevice in the order of the text.
bool loadBusDescription(const std::string& text, SimulatedBus& bus, std::string& error) {
    std::vector<SimDevice> devices;
    // Starts from the faults the bus already has, so those that no `line` line mentions keep their
    // values when the copy is written back.
    SimLineFaults lineFaults = bus.lineFaults();
    bool lastTakesTelegrams = false;  // the last device is a "meter" with own telegrams
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        // Counted before blank and comment lines are skipped, so the number in a message matches
        // the one an editor shows.
        ++number;
        if (std::size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        // Splitting at white space also drops the carriage return of CRLF line ends, which
        // loadBusFile leaves in the text.
        std::istringstream words(line);
        std::string keyword;
        if (!(words >> keyword)) continue;
        if (keyword == "default") {
            for (SimDevice& d : defaultBusDevices()) devices.push_back(std::move(d));
            lastTakesTelegrams = false;
        } else if (keyword == "device") {
            std::string type;
            SimDevice d;
            if (!(words >> type) || !makeDevice(type, d)) return fail("unknown device type '" + type + "'");
            bool hasId = false;
            std::string item;
            while (words >> item) {
                std::size_t eq = item.find('=');
                // Without "=" eq is npos, and substr(0, npos) is the whole item. The first "="
                // splits, so "name=a=b" has the value "a=b".
                std::string key = item.substr(0, eq);
                std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
                // Fresh for each item, because applyKey puts in its default message only when why
                // is empty.
                std::string why;
                if (!applyKey(d, key, value, eq != std::string::npos, why)) return fail(why);
                hasId = hasId || key == "id";
            }
            // Every type needs an id. The check comes after the loop because the keys may stand in
            // any order.
            if (!hasId) return fail("device without id");
            devices.push_back(std::move(d));
            lastTakesTelegrams = type == "meter";
        } else if (keyword == "line") {
            std::string item;
            bool any = false;
            while (words >> item) {
                std::size_t eq = item.find('=');
                std::string why;
                if (!applyLineKey(lineFaults, item.substr(0, eq), eq == std::string::npos ? "" : item.substr(eq + 1),
                                  eq != std::string::npos, why))
                    return fail(why);
                any = true;
            }
            if (!any) return fail("line without a key");
        } else if (keyword == "telegram") {
            // Also guards devices.back() below: the flag is true only after a "meter" was pushed.
            // A `line` line leaves it alone, so one may stand between a meter and its telegrams.
            if (!lastTakesTelegrams) return fail("telegram lines belong to a 'meter' device");
            SimTelegram t;
            std::string why;
            if (!parseTelegram(words, t, why)) return fail(why);
            devices.back().telegrams.push_back(std::move(t));
        } else {
            return fail("unknown keyword '" + keyword + "'");
        }
    }
    for (SimDevice& d : devices) bus.addDevice(std::move(d));
    bus.setLineFaults(std::move(lineFaults));
    return true;
}

bool loadBusFile(const char* path, SimulatedBus& bus, std::string& error) {
    std::error_code failed;
    // On Linux fopen can open a folder for reading and only the read fails, so a folder is caught
    // here. The error_code overload does not throw; when the path cannot be looked up it returns
    // false, and fopen then supplies the reason.
    if (std::filesystem::is_directory(path, failed)) {
        error = std::string(path) + " is a folder, not a bus file";
        return false;
    }
    errno = 0;
    std::FILE* in = std::fopen(path, "rb");
    if (!in) {
        error = std::string("cannot read ") + path + ": " + std::strerror(errno);
        return false;
    }
    // One byte past the limit tells a file that is too large.
    std::string text(busFileLimit + 1, '\0');
    const std::size_t got = std::fread(text.data(), 1, text.size(), in);
    // A short count may simply be the end of the file; ferror tells a failed read from it.
    const bool readFailed = std::ferror(in) != 0;
    // Saved before fclose, which may change errno.
    const int readError = errno;
    std::fclose(in);
    if (readFailed) {
        error = std::string("cannot read ") + path + ": " + std::strerror(readError);
        return false;
    }
    // Cuts off the unused zero bytes, which would otherwise count as text. An empty file becomes
    // an empty text, which loads without an error and adds no device.
    text.resize(got);
    if (text.size() > busFileLimit) {
        error = "larger than 1 MB, not a bus file";
        return false;
    }
    return loadBusDescription(text, bus, error);
}
