// Writes a capture of RSP_UD telegrams as `quorvel-cli decode --file` reads
// it, one frame of hex per line: heat, water, gas and electricity meters,
// heat cost allocators, the maker's T/M-Converter, a pulse counter with
// manufacturer data, a cooling meter with per-hour and manufacturer VIFEs,
// and a meter behind a short header (CI 7A), of different makers in turn,
// about 12 records a frame, with values that change from frame to frame (a
// fixed pseudo-random sequence, so every run writes the same file).
//
//   capture_writer FRAMES PATH

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Random {
    std::uint32_t state = 12345;
    std::uint32_t next() {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    }
};

void put(Bytes& b, std::initializer_list<int> bytes) {
    for (int x : bytes) b.push_back(static_cast<std::uint8_t>(x));
}

void putLittle(Bytes& b, std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i) b.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void putBcd(Bytes& b, std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
        const int low = value % 10;
        value /= 10;
        const int high = value % 10;
        value /= 10;
        b.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
}

// Type F date and time of day `day` (1-28), month `month`, year 26.
void putDateTime(Bytes& b, int minute, int hour, int day, int month) {
    const int year = 26;
    put(b, {minute, hour, day | (year & 7) << 5, month | (year >> 3) << 4});
}

Bytes header(std::uint32_t id, int manufacturer, int version, int medium, int access, int address) {
    Bytes b;
    put(b, {0x08, address, 0x72});
    putBcd(b, id, 4);
    putLittle(b, static_cast<std::uint64_t>(manufacturer), 2);
    put(b, {version, medium, access, 0x00, 0x00, 0x00});
    return b;
}

Bytes heatMeter(Random& r, int access) {
    Bytes b = header(24681357, 0x4493, 0x14, 0x04, access, 3);
    put(b, {0x0C, 0x78});
    putBcd(b, 68241357, 4);  // fabrication number
    put(b, {0x04, 0x06});
    putLittle(b, 100000 + r.next() % 50000, 4);  // energy kWh
    put(b, {0x04, 0x13});
    putLittle(b, 228025 + r.next() % 10000, 4);  // volume l
    put(b, {0x02, 0x2B});
    putLittle(b, r.next() % 20000, 2);  // power W
    put(b, {0x02, 0x3B});
    putLittle(b, r.next() % 2000, 2);  // flow l/h
    put(b, {0x02, 0x5A});
    putLittle(b, 400 + r.next() % 400, 2);  // flow temperature 0.1 °C
    put(b, {0x02, 0x5E});
    putLittle(b, 200 + r.next() % 300, 2);  // return temperature
    put(b, {0x02, 0x62});
    putLittle(b, r.next() % 400, 2);  // temperature difference 0.1 K
    put(b, {0x04, 0x22});
    putLittle(b, 10000 + r.next() % 100, 4);  // on time h
    put(b, {0x04, 0x6D});
    putDateTime(b, static_cast<int>(r.next() % 60), static_cast<int>(r.next() % 24), 1 + r.next() % 28, 3);
    put(b, {0x44, 0x06});
    putLittle(b, 50000 + r.next() % 1000, 4);  // energy at the due day
    put(b, {0x42, 0x6C, 0x1F, 0x1C});          // due day
    return b;
}

Bytes waterMeter(Random& r, int access) {
    Bytes b = header(71543298, 0x5EED, 0x02, 0x07, access, 12);
    put(b, {0x0C, 0x13});
    putBcd(b, 12345 + r.next() % 100000, 4);  // volume l (BCD)
    put(b, {0x4C, 0x13});
    putBcd(b, 12000 + r.next() % 1000, 4);  // storage 1
    put(b, {0x8C, 0x01, 0x13});
    putBcd(b, 11000 + r.next() % 1000, 4);  // storage 2
    put(b, {0x42, 0x6C, 0x1F, 0x31});
    put(b, {0x0B, 0x3B});
    putBcd(b, r.next() % 3000, 3);  // flow l/h
    put(b, {0x02, 0xFD, 0x6D});
    putLittle(b, 1000 + r.next() % 100, 2);  // battery days
    put(b, {0x04, 0x6D});
    putDateTime(b, static_cast<int>(r.next() % 60), static_cast<int>(r.next() % 24), 1 + r.next() % 28, 5);
    put(b, {0x02, 0x65});
    putLittle(b, r.next() % 2500, 2);  // external temperature 0.01 °C
    put(b, {0x01, 0xFD, 0x17, 0x00});  // error flags
    put(b, {0x84, 0x10, 0x13});
    putLittle(b, r.next() % 5000, 4);  // tariff 1
    put(b, {0x84, 0x20, 0x13});
    putLittle(b, r.next() % 5000, 4);  // tariff 2
    put(b, {0x0C, 0x78});
    putBcd(b, 98325417, 4);  // fabrication number
    return b;
}

Bytes gasMeter(Random& r, int access) {
    Bytes b = header(421337, 0x1CED, 0x01, 0x03, access, 0);
    put(b, {0x0C, 0x14});
    putBcd(b, 1234567 + r.next() % 100000, 4);  // volume 0.01 m3
    put(b, {0x8C, 0x10, 0x14});
    putBcd(b, r.next() % 10000, 4);
    put(b, {0x8C, 0x20, 0x14});
    putBcd(b, r.next() % 10000, 4);
    put(b, {0x0C, 0x94, 0x3A});
    putBcd(b, 5000 + r.next() % 100, 4);  // uncorrected volume
    put(b, {0x02, 0x69});
    putLittle(b, 2000 + r.next() % 100, 2);  // pressure 0.01 bar
    put(b, {0x02, 0x65});
    putLittle(b, r.next() % 2000, 2);
    put(b, {0x04, 0xFB, 0x10});
    putLittle(b, 12 + r.next() % 3, 4);  // 100 m3
    put(b, {0x04, 0x6D});
    putDateTime(b, static_cast<int>(r.next() % 60), static_cast<int>(r.next() % 24), 1 + r.next() % 28, 7);
    put(b, {0x42, 0x6C, 0x1F, 0x3C});
    put(b, {0x4C, 0x14});
    putBcd(b, 1200000 + r.next() % 1000, 4);
    put(b, {0x02, 0xFD, 0x74});
    putLittle(b, r.next() % 100, 2);  // remaining battery (reserved FD code)
    put(b, {0x01, 0xFD, 0x17, 0x00});
    return b;
}

Bytes electricityMeter(Random& r, int access) {
    Bytes b = header(19283746, 0x14AD, 0x30, 0x02, access, 250);
    put(b, {0x04, 0x03});
    putLittle(b, 10000 + r.next() % 100000, 4);  // energy Wh
    put(b, {0x84, 0x10, 0x03});
    putLittle(b, r.next() % 100000, 4);
    put(b, {0x84, 0x20, 0x03});
    putLittle(b, r.next() % 100000, 4);
    put(b, {0x04, 0x2B});
    putLittle(b, r.next() % 10000, 4);  // power W
    for (int phase = 0; phase < 3; ++phase) {
        put(b, {0x82, 0x40 * (phase & 1), 0xFD, 0x48});  // voltage 0.1 V
        putLittle(b, 2300 + r.next() % 50, 2);
    }
    for (int phase = 0; phase < 3; ++phase) {
        put(b, {0x82, 0x40 * (phase & 1), 0xFD, 0x59});  // current mA
        putLittle(b, r.next() % 20000, 2);
    }
    put(b, {0x04, 0x6D});
    putDateTime(b, static_cast<int>(r.next() % 60), static_cast<int>(r.next() % 24), 1 + r.next() % 28, 9);
    put(b, {0x0C, 0x78});
    putBcd(b, 46372819, 4);
    return b;
}

Bytes heatCostAllocator(Random& r, int access) {
    Bytes b = header(55512345, 0x3265, 0x07, 0x08, access, 21);
    put(b, {0x0B, 0x6E});
    putBcd(b, r.next() % 5000, 3);  // units of the allocator
    put(b, {0x4B, 0x6E});
    putBcd(b, r.next() % 5000, 3);  // at the due day
    put(b, {0x42, 0x6C, 0x1F, 0x3C});
    put(b, {0x02, 0x5A});
    putLittle(b, 180 + r.next() % 100, 2);  // radiator 0.1 °C
    put(b, {0x02, 0x66});
    putLittle(b, 150 + r.next() % 100, 2);  // room 0.1 °C
    put(b, {0x04, 0x6D});
    putDateTime(b, static_cast<int>(r.next() % 60), static_cast<int>(r.next() % 24), 1 + r.next() % 28, 11);
    for (int month = 1; month <= 6; ++month) {
        put(b, {0x8B | (month & 1) << 6, month >> 1, 0x6E});
        putBcd(b, r.next() % 5000, 3);  // monthly values, storages 2 to 13
    }
    put(b, {0x01, 0xFD, 0x17, 0x00});
    return b;
}

Bytes temperatureConverter(Random& r, int access) {
    Bytes b = header(26120001, 0x458D, 63, 0x00, access, 1);  // QLM
    put(b, {0x05, 0x7C, 0x03, 'm', 'h', 'O'});
    putLittle(b, 0x42D89EB8u + r.next() % 0x10000, 4);  // resistance, real
    put(b, {0x02, 0xFC, 0x03, 'm', 'h', 'O', 0x7A});
    putLittle(b, r.next() % 50, 2);  // resistance offset in tenths
    put(b, {0x02, 0x66});
    putLittle(b, 150 + r.next() % 200, 2);  // temperature 0.1 °C
    put(b, {0x41, 0x7C, 0x03, 'p', 'y', 'T'});
    put(b, {static_cast<int>(r.next() % 12)});  // sensor type
    put(b, {0x41, 0xE7, 0x7A});
    put(b, {static_cast<int>(r.next() % 40) - 20});  // temperature offset in tenths
    return b;
}

Bytes pulseCounter(Random& r, int access) {
    Bytes b = header(40000417, 0x2C2D, 0x11, 0x00, access, 42);
    for (int input = 0; input < 4; ++input) {
        put(b, {0x84, 0x40 * (input & 1) | (input >> 1) << 4, 0xFD, 0x3A});
        putLittle(b, r.next() % 1000000, 4);  // dimensionless counts
    }
    put(b, {0x04, 0x6D});
    putDateTime(b, static_cast<int>(r.next() % 60), static_cast<int>(r.next() % 24), 1 + r.next() % 28, 2);
    put(b, {0x02, 0xFD, 0x1C});
    putLittle(b, 2400, 2);                                      // baud rate
    put(b, {0x0D, 0xFD, 0x0E, 0x05, '1', '.', '2', '.', '3'});  // firmware version text
    put(b, {0x0F});
    for (int i = 0; i < 12; ++i) put(b, {static_cast<int>(r.next() & 0xFF)});  // manufacturer data
    return b;
}

Bytes coolingMeter(Random& r, int access) {
    Bytes b = header(63000123, 0x6A43, 0x20, 0x0A, access, 7);
    put(b, {0x04, 0x0E});
    putLittle(b, r.next() % 100000, 4);  // energy MJ
    put(b, {0x04, 0x13});
    putLittle(b, r.next() % 1000000, 4);
    put(b, {0x04, 0x93, 0x22});
    putLittle(b, r.next() % 5000, 4);  // volume per hour
    put(b, {0x02, 0x59});
    putLittle(b, 600 + r.next() % 200, 2);  // flow 0.01 °C
    put(b, {0x02, 0x5D});
    putLittle(b, 1200 + r.next() % 200, 2);
    put(b, {0x02, 0x61});
    putLittle(b, r.next() % 800, 2);  // difference 0.01 K
    put(b, {0x04, 0xAB, 0xFF, 0x01});
    putLittle(b, r.next() % 20000, 4);  // power with manufacturer VIFEs
    put(b, {0x04, 0x93, 0x7A});
    putLittle(b, r.next() % 10000, 4);  // volume with an additive constant
    put(b, {0x14, 0x2B});
    putLittle(b, r.next() % 30000, 4);  // maximum power
    put(b, {0x04, 0x6D});
    putDateTime(b, static_cast<int>(r.next() % 60), static_cast<int>(r.next() % 24), 1 + r.next() % 28, 6);
    put(b, {0x0C, 0x78});
    putBcd(b, 63000123, 4);
    return b;
}

Bytes shortHeaderMeter(Random& r, int access) {
    Bytes b;
    put(b, {0x08, 33, 0x7A, access, 0x00, 0x00, 0x00});
    put(b, {0x0C, 0x13});
    putBcd(b, r.next() % 1000000, 4);
    put(b, {0x4C, 0x13});
    putBcd(b, r.next() % 1000000, 4);
    put(b, {0x42, 0x6C, 0x1F, 0x31});
    put(b, {0x02, 0x3B});
    putLittle(b, r.next() % 2000, 2);
    put(b, {0x04, 0x6D});
    putDateTime(b, static_cast<int>(r.next() % 60), static_cast<int>(r.next() % 24), 1 + r.next() % 28, 4);
    put(b, {0x02, 0xFD, 0x6D});
    putLittle(b, 3000 + r.next() % 100, 2);
    for (int day = 1; day <= 4; ++day) {
        put(b, {0xCC, day});
        put(b, {0x13});
        putBcd(b, r.next() % 1000000, 4);
    }
    put(b, {0x2F, 0x2F});
    return b;
}

void writeFrame(std::FILE* out, const Bytes& body) {
    std::fprintf(out, "68 %02X %02X 68", static_cast<unsigned>(body.size()), static_cast<unsigned>(body.size()));
    unsigned sum = 0;
    for (std::uint8_t b : body) {
        std::fprintf(out, " %02X", b);
        sum += b;
    }
    std::fprintf(out, " %02X 16\n", sum & 0xFF);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: capture_writer FRAMES PATH\n");
        return 2;
    }
    const long frames = std::atol(argv[1]);
    std::FILE* out = std::fopen(argv[2], "w");
    if (!out || frames < 0) {
        std::fprintf(stderr, "capture_writer: cannot write %s\n", argv[2]);
        return 2;
    }
    Random random;
    for (long i = 0; i < frames; ++i) {
        const int access = static_cast<int>(i & 0xFF);
        switch (i % 9) {
            case 0:
                writeFrame(out, heatMeter(random, access));
                break;
            case 1:
                writeFrame(out, waterMeter(random, access));
                break;
            case 2:
                writeFrame(out, gasMeter(random, access));
                break;
            case 3:
                writeFrame(out, electricityMeter(random, access));
                break;
            case 4:
                writeFrame(out, heatCostAllocator(random, access));
                break;
            case 5:
                writeFrame(out, temperatureConverter(random, access));
                break;
            case 6:
                writeFrame(out, pulseCounter(random, access));
                break;
            case 7:
                writeFrame(out, coolingMeter(random, access));
                break;
            default:
                writeFrame(out, shortHeaderMeter(random, access));
                break;
        }
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
