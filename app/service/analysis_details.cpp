/*
 * Collects header and record details of each telegram on the worker thread and later writes them
 * into extra columns of the analysis list on the user-interface thread. The two sides meet in one
 * vector under a mutex: the worker appends to it, and the fill swaps it out whole. The columns
 * must have been added before the fill, because the fill finds their position through a window
 * property set on the list at that time. Rows and details are matched by telegram number and
 * record number.
 */
#include "app/service/analysis_details.h"

#include <windows.h>
#include <commctrl.h>

#include <mutex>
#include <utility>
#include <vector>

#include "app/command_launch.h"
#include "app/main_window.h"
#include "mbus/core/fixed_text.h"
#include "export/telegram_details.h"

namespace {

struct TelegramDetails {
    int telegramNo;
    TelegramHeaderDetails header;
    std::vector<RecordDetails> records;
};

// Written by the worker (telegram sink), taken by the user-interface thread.
std::mutex collectedMutex;
// Holds the telegrams of one reading in the order they arrived; touch it only with collectedMutex
// held.
std::vector<TelegramDetails> collected;

struct DetailColumn {
    const char* title;
    int width;  // pixels
};

// The order counts: fillAnalysisDetails writes the cells by position, first + 0 to first + 7, so a
// column moved or inserted here needs the same change there.
constexpr DetailColumn detailColumns[] = {
    {"Speicher", 60}, {"Tarif", 45},   {"Funktion", 95},    {"Hersteller", 70},
    {"Medium", 120},  {"Version", 55}, {"Zugriffsnr.", 70}, {"Status", 50},
};

// The list keeps the index of its first detail column as a window property.
constexpr const char* firstColumnProperty = "QuorvelDetailColumns";

}  // namespace

void collectTelegramDetails(int telegramNo, const std::uint8_t* frame, int length) {
    TelegramDetails details;
    details.telegramNo = telegramNo;
    readTelegramDetails(frame, length, details.header, details.records);
    // Locked only now, after the telegram has been taken apart, so the user-interface thread does
    // not wait for that work.
    std::lock_guard<std::mutex> lock(collectedMutex);
    // The first telegram of a reading starts its list.
    if (telegramNo == 1) collected.clear();
    collected.push_back(std::move(details));
}

void addAnalysisDetailColumns() {
    HWND list = mainWindow().analysisList;
    if (!list || !IsWindow(list)) return;
    HWND header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
    // The number of columns present is also the index of the next one: with 6 columns the details
    // take 6 to 13.
    const int first = static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0));
    if (first <= 0) return;
    int index = first;
    for (const DetailColumn& column : detailColumns) listInsertColumn(list, index++, column.title, column.width);
    SetPropA(list, firstColumnProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(first)));
}

void fillAnalysisDetails(const BusCommand& reading) {
    std::vector<TelegramDetails> telegrams;
    {
        std::lock_guard<std::mutex> lock(collectedMutex);
        // The swap empties the shared vector and keeps the lock short. It comes before the window
        // checks, so the details are dropped even when no list is there to show them.
        telegrams.swap(collected);
    }
    HWND list = mainWindow().analysisList;
    if (!list || !IsWindow(list)) return;
    const int first = static_cast<int>(reinterpret_cast<INT_PTR>(GetPropA(list, firstColumnProperty)));
    // A missing property reads as 0, which is why addAnalysisDetailColumns stores no first column
    // of 0.
    if (first <= 0) return;
    const int rows = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    for (int i = 0; i < rows && i < telegramStoreRows; ++i) {
        const RecordRow& row = reading.store.rows[i];
        if (row.telegramNo == 0) break;
        const TelegramDetails* telegram = nullptr;
        for (const TelegramDetails& t : telegrams)
            if (t.telegramNo == row.telegramNo) telegram = &t;
        if (!telegram) continue;
        char text[64];
        // Record numbers count from 1, the vector from 0. When the record has no details, its
        // first three cells stay as they are and the header cells are still filled.
        const auto record = static_cast<std::size_t>(row.recordNo - 1);
        if (row.recordNo >= 1 && record < telegram->records.size() && telegram->records[record].isRecord) {
            const RecordDetails& r = telegram->records[record];
            formatText(text, "%llu", r.storage);
            listSetCellText(list, i, first + 0, text);
            formatText(text, "%llu", r.tariff);
            listSetCellText(list, i, first + 1, text);
            listSetCellText(list, i, first + 2, r.function);
        }
        const TelegramHeaderDetails& h = telegram->header;
        listSetCellText(list, i, first + 3, h.manufacturer);
        listSetCellText(list, i, first + 4, h.medium);
        formatText(text, "%d", h.version);
        listSetCellText(list, i, first + 5, text);
        formatText(text, "%d", h.accessNumber);
        listSetCellText(list, i, first + 6, text);
        formatText(text, "%02X", h.status);
        listSetCellText(list, i, first + 7, text);
    }
    SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}
