/*
 * Turns command results into text and counts, and clears, ends and copies the readout's store
 * without touching rows that hold nothing. A store's filled rows run up to the first one whose
 * telegramNo is 0, or to telegramStoreRows when it is full.
 */
#include "mbus/link/command_results.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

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

// Sums the anomaly counters and caps the sum at searchAnomalyCapacity, so the result can serve as
// a bound for that many entries.
int keptAnomalies(const SearchProgress& progress) {
    const int noted = progress.duplicateAddresses + progress.unreadableDevices + progress.foreignAnswers +
                      progress.sharedPrimaryAddresses + progress.hiddenMasks + progress.repeatedDevices;
    return noted < searchAnomalyCapacity ? noted : searchAnomalyCapacity;
}

// The byte-wise memset and memcpy and the offsetof below rely on both properties.
static_assert(std::is_standard_layout_v<TelegramStore> && std::is_trivially_copyable_v<TelegramStore>);

namespace {

// A store's fields before its rows and after its data: the header and the
// reading's results. Cleared and copied as bytes, so a field added to the
// store is never forgotten.
constexpr std::size_t storeHeadBytes = offsetof(TelegramStore, rows);
// The tail begins right behind the data array, so bytes between rows and data belong to neither
// part.
constexpr std::size_t storeTailStart = offsetof(TelegramStore, data) + sizeof(TelegramStore::data);
constexpr std::size_t storeTailBytes = sizeof(TelegramStore) - storeTailStart;

unsigned char* bytesAt(TelegramStore& store, std::size_t offset) {
    return reinterpret_cast<unsigned char*>(&store) + offset;
}
const unsigned char* bytesAt(const TelegramStore& store, std::size_t offset) {
    return reinterpret_cast<const unsigned char*>(&store) + offset;
}

}  // namespace

void clearTelegramStore(TelegramStore& store) {
    std::memset(bytesAt(store, 0), 0, storeHeadBytes);
    std::memset(bytesAt(store, storeTailStart), 0, storeTailBytes);
    // Has to follow the memset, which would overwrite it.
    store.primaryAddress = noPrimaryAddress;
    endTelegramRows(store, 0);
}

void endTelegramRows(TelegramStore& store, int rows) {
    // A full store gets no end row, so a loop over the rows must also stop at telegramStoreRows,
    // as copyTelegramStore does.
    if (rows < 0 || rows >= telegramStoreRows) return;
    std::memset(&store.rows[rows], 0, sizeof store.rows[rows]);
    std::memset(&store.data[rows], 0, sizeof store.data[rows]);
}

void copyTelegramStore(TelegramStore& to, const TelegramStore& from) {
    if (&to == &from) return;
    int rows = 0;
    while (rows < telegramStoreRows && from.rows[rows].telegramNo != 0) ++rows;
    std::memcpy(bytesAt(to, 0), bytesAt(from, 0), storeHeadBytes);
    std::memcpy(bytesAt(to, storeTailStart), bytesAt(from, storeTailStart), storeTailBytes);
    std::memcpy(to.rows, from.rows, sizeof from.rows[0] * static_cast<std::size_t>(rows));
    std::memcpy(to.data, from.data, sizeof from.data[0] * static_cast<std::size_t>(rows));
    // Rows behind the end keep their old content: copying 3 rows over a store of 10 zeroes row 3
    // and leaves rows 4 to 9 stale but out of reach.
    endTelegramRows(to, rows);
}
