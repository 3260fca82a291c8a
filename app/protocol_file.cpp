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

// The open file and the state of the line being written; any thread logs.
std::mutex fileMutex;
std::FILE* file = nullptr;
std::string openPath;
bool atLineStart = true;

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

// Writes the text, a time stamp at the start of every line. The file of the
// day is opened on the first line of that day.
void writeStamped(const char* text) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::lock_guard<std::mutex> lock(fileMutex);
    const std::string path = pathFor(now);
    if (!file || path != openPath) {
        if (file) std::fclose(file);
        file = std::fopen(path.c_str(), "ab");
        openPath = path;
        atLineStart = true;
        if (!file) return;
    }
    char stamp[24];
    formatText(stamp, "%02u:%02u:%02u.%03u ", now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    for (const char* c = text; *c; ++c) {
        if (atLineStart) std::fputs(stamp, file);
        std::fputc(*c == '\n' ? '\r' : *c, file);
        if (*c == '\n') std::fputc('\n', file);
        atLineStart = *c == '\n';
    }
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
