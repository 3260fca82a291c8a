#include "app/protocol_file.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "app/main_window.h"
#include "mbus/core/debug_protocol.h"
#include "mbus/core/fixed_text.h"
#include "resources/resource.h"
#include "settings/ini_file.h"

namespace {

constexpr char settingsSection[] = "COM";
constexpr char settingsKey[] = "protocolfile";

std::atomic<bool> enabled{false};

// The open file of the day and its path; any thread logs.
std::mutex fileMutex;
std::FILE* file = nullptr;
std::string openPath;

std::string directoryOfSettings() {
    char path[settingsPathCapacity];
    settingsFilePath(path);
    std::string text = path;
    const std::size_t slash = text.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

std::string pathFor(const SYSTEMTIME& day) {
    char name[32];
    formatText(name, "Quorvel-%04u%02u%02u.log", day.wYear, day.wMonth, day.wDay);
    return directoryOfSettings() + name;
}

// Writes one message of the protocol as one line with its time stamp. A
// message is one call of the protocol: some formats end with a line break,
// most do not, and a hex dump is a message of its own. Line breaks inside
// a message start a further stamped line; empty lines are left out. The
// file of the day is opened on the first message of that day.
void writeStamped(const char* text) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    const std::string lines = protocolFileLines(text, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    if (lines.empty()) return;
    std::lock_guard<std::mutex> lock(fileMutex);
    const std::string path = pathFor(now);
    if (!file || path != openPath) {
        if (file) std::fclose(file);
        file = std::fopen(path.c_str(), "ab");
        openPath = path;
        if (!file) return;
    }
    std::fwrite(lines.data(), 1, lines.size(), file);
    std::fflush(file);
}

void closeFile() {
    std::lock_guard<std::mutex> lock(fileMutex);
    if (file) std::fclose(file);
    file = nullptr;
    openPath.clear();
}

void showCheckMark() {
    HMENU menu = GetMenu(mainWindow().window);
    if (menu) CheckMenuItem(menu, IDM_PROTOCOL_FILE, MF_BYCOMMAND | (enabled ? MF_CHECKED : MF_UNCHECKED));
}

}  // namespace

std::string protocolFileLines(const char* text, int hour, int minute, int second, int millisecond) {
    char stamp[24];
    formatText(stamp, "%02d:%02d:%02d.%03d ", hour, minute, second, millisecond);
    std::string lines;
    const char* start = text ? text : "";
    while (*start) {
        const char* end = start;
        while (*end && *end != '\n' && *end != '\r') ++end;
        if (end > start) {
            lines += stamp;
            lines.append(start, end);
            lines += "\r\n";
        }
        start = *end ? end + 1 : end;
    }
    return lines;
}

void startProtocolFile() {
    static bool sinkInstalled = false;
    if (!sinkInstalled) {
        setDebugProtocolSink([](const char* text) {
            OutputDebugStringA(text);
            if (enabled) writeStamped(text);
        });
        sinkInstalled = true;
    }
    char path[settingsPathCapacity];
    settingsFilePath(path);
    enabled = readProfileInt(path, settingsSection, settingsKey, 0) == 1;
    if (!enabled) closeFile();
    showCheckMark();
}

void toggleProtocolFile() {
    enabled = !enabled;
    if (!enabled) closeFile();
    char path[settingsPathCapacity];
    settingsFilePath(path);
    writeProfileInt(path, settingsSection, settingsKey, enabled ? 1 : 0);
    showCheckMark();
}

bool protocolFileEnabled() { return enabled; }

std::string protocolFilePath() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return pathFor(now);
}
