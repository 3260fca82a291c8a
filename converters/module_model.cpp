#include "converters/module_model.h"

#include <cstdlib>
#include <cstring>

#include "mbus/core/fixed_text.h"
#include "mbus/core/maker_converters.h"
#include "converters/sensor_types.h"

namespace {

// Where a row's value comes from.
enum class ValueSource {
    BaudRate,        // the tool's own rate in decimal
    PrimaryAddress,  // primary address of the store header in decimal, empty when none
    RecordText,      // value text of record k, unchanged
    RecordNumber,    // value text of record k read as a number, times factor, "%.1f" and unit
    SensorLabel,     // label of the sensor code, the value text of record k
};

// The converters' number rows read the value text of their record as atof
// reads it, whatever VIF the record has (VIF 66 in 0.1 °C or E7 in 1 °C with
// the VIFE 7A, a plain-text "Ohm"): the text is the number the record
// carries, and the factor says what that number counts (0.1: tenths).
struct RowRule {
    const char* label;
    ValueSource source;
    int record;     // k, counted from 1
    double factor;  // RecordNumber only
    const char* unit;
    ParameterPanel panel;  // opened by a click on the row
};

constexpr RowRule otherDeviceRows[] = {
    {"Baudrate", ValueSource::BaudRate, 0, 0.0, "", ParameterPanel::baudRate},
    {"Primäradresse", ValueSource::PrimaryAddress, 0, 0.0, "", ParameterPanel::primaryAddress},
};

constexpr RowRule s0ConverterRows[] = {
    {"Baudrate", ValueSource::BaudRate, 0, 0.0, "", ParameterPanel::baudRate},
    {"Primäradresse", ValueSource::PrimaryAddress, 0, 0.0, "", ParameterPanel::primaryAddress},
    {"Zählerstand aktuell", ValueSource::RecordText, 1, 0.0, "", ParameterPanel::none},
    {"Zeitstempel", ValueSource::RecordText, 2, 0.0, "", ParameterPanel::none},
    {"Zählerstand freeze", ValueSource::RecordText, 3, 0.0, "", ParameterPanel::none},
};

constexpr RowRule temperatureConverterRows[] = {
    {"Baudrate", ValueSource::BaudRate, 0, 0.0, "", ParameterPanel::baudRate},
    {"Primäradresse", ValueSource::PrimaryAddress, 0, 0.0, "", ParameterPanel::primaryAddress},
    {"Widerstand", ValueSource::RecordNumber, 1, 1.0, "Ohm", ParameterPanel::none},
    {"Widerstands-Offset", ValueSource::RecordNumber, 2, 0.1, "Ohm", ParameterPanel::none},
    {"Temperatur", ValueSource::RecordNumber, 3, 0.1, "°C", ParameterPanel::none},
    {"Sensortyp", ValueSource::SensorLabel, 4, 0.0, "", ParameterPanel::sensorType},
    {"Temperatur-Offset", ValueSource::RecordNumber, 5, 0.1, "°C", ParameterPanel::temperatureOffset},
};

struct TypeLayout {
    ModuleType type;
    const char* text;
    const RowRule* rows;
    int rowCount;
};

// In the order of ModuleType.
constexpr TypeLayout typeLayouts[] = {
    {ModuleType::otherDevice, typeOtherDevice, otherDeviceRows, 2},
    {ModuleType::s0Converter, typeS0Converter, s0ConverterRows, 5},
    {ModuleType::temperatureConverter, typeTemperatureConverter, temperatureConverterRows, 7},
};

static_assert(sizeof otherDeviceRows / sizeof otherDeviceRows[0] == 2);
static_assert(sizeof s0ConverterRows / sizeof s0ConverterRows[0] == 5);
static_assert(sizeof temperatureConverterRows / sizeof temperatureConverterRows[0] == parameterRowsMax);

const TypeLayout* layoutOf(ModuleType type) {
    for (const TypeLayout& layout : typeLayouts) {
        if (layout.type == type) return &layout;
    }
    return nullptr;
}

// Row index of record k (from 1) of the reading, or -1 when the store holds
// fewer records. The first row with telegram number 0 ends them.
int recordIndex(const TelegramStore& store, int k) {
    if (k < 1 || k > telegramStoreRows) return -1;
    for (int i = 0; i < k; ++i) {
        if (store.rows[i].telegramNo == 0) return -1;
    }
    return k - 1;
}

// Value text of record k, into target; empty when the store holds fewer
// records.
void recordValue(const TelegramStore& store, int k, char (&target)[parameterTextCapacity]) {
    target[0] = '\0';
    const int index = recordIndex(store, k);
    if (index >= 0) copyField(target, store.rows[index].value);
}

}  // namespace

ModuleType moduleTypeOf(const SecondaryAddress& address) {
    switch (makerConverterOf(address)) {
        case MakerConverter::temperature:
            return ModuleType::temperatureConverter;
        case MakerConverter::s0:
            return ModuleType::s0Converter;
        case MakerConverter::none:
            break;
    }
    return ModuleType::otherDevice;
}

ModuleType classifyModule(const char* secondaryAddress) {
    SecondaryAddress address;
    if (!parseSecondaryAddress(secondaryAddress, address)) return ModuleType::otherDevice;
    return moduleTypeOf(address);
}

const char* moduleTypeText(ModuleType type) {
    const TypeLayout* layout = layoutOf(type);
    return layout ? layout->text : typeOtherDevice;
}

bool isConverterType(ModuleType type) {
    return type == ModuleType::temperatureConverter || type == ModuleType::s0Converter;
}

bool isFixedValueRow(ModuleType type, std::int32_t row) {
    if (type == ModuleType::otherDevice) return row >= 2;
    return isConverterType(type) && row >= 2 && row <= 4;
}

ParameterPanel panelOfRow(ModuleType type, std::int32_t row) {
    const TypeLayout* layout = layoutOf(type);
    if (!layout || row < 0 || row >= layout->rowCount) return ParameterPanel::none;
    return layout->rows[row].panel;
}

void setUpParameterRows(ModuleModel& model, ModuleType type) {
    std::memset(&model, 0, sizeof model);
    model.type = type;
    const TypeLayout* layout = layoutOf(type);
    if (!layout) return;
    model.rowCount = layout->rowCount;
    for (int i = 0; i < layout->rowCount; ++i) copyText(model.rows[i].label, layout->rows[i].label);
}

void fillParameterValues(ModuleModel& model, const BusCommand& command, std::int32_t baudRate) {
    char secondaryAddress[sizeof command.secondaryAddress + 1];
    copyField(secondaryAddress, command.secondaryAddress);
    setUpParameterRows(model, classifyModule(secondaryAddress));
    const TypeLayout* layout = layoutOf(model.type);
    if (!layout) return;

    const TelegramStore& store = command.store;
    for (int i = 0; i < layout->rowCount; ++i) {
        const RowRule& rule = layout->rows[i];
        char(&value)[parameterTextCapacity] = model.rows[i].value;
        char record[parameterTextCapacity];
        recordValue(store, rule.record, record);
        switch (rule.source) {
            case ValueSource::BaudRate:
                formatText(value, "%d", static_cast<int>(baudRate));
                break;
            case ValueSource::PrimaryAddress:
                if (store.primaryAddress == noPrimaryAddress)
                    value[0] = '\0';
                else
                    formatText(value, "%d", static_cast<int>(store.primaryAddress));
                break;
            case ValueSource::RecordText:
                copyText(value, record);
                break;
            case ValueSource::RecordNumber:
                formatText(value, "%.1f %s", std::atof(record) * rule.factor, rule.unit);
                break;
            case ValueSource::SensorLabel:
                copyText(value, sensorLabel(record));
                break;
        }
    }
}
