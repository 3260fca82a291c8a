// Probes how quickly Quorvel.exe's main window answers while the program
// works the bus. A probe thread sends WM_NULL with SendMessageTimeout every
// 10 ms and times the round trip; the main thread meanwhile drives the
// program through its phases:
//
//   idle     a few seconds with nothing running (the baseline);
//   search   "Suche starten" with the raw-data and analysis windows open,
//            until the search ends (or, with --search-seconds, until that
//            time is up; then "Suche abbrechen");
//   reading  devices of the search list selected one after another, each
//            selection a "GET_DATA" reading, until each reading has ended.
//
// Prints one line per phase:
//   RESULT phase samples max_ms p99_ms p50_ms timeouts seconds rows
// and exits 1 when the main window is not found or a phase cannot run. At
// the end it closes the program ("Beenden").
//
//     ui_probe [--search-seconds S] [--readings K] [--idle-seconds I] [--windows 0]
//
// --windows 0 leaves the raw-data and analysis windows closed.

#include <windows.h>
#include <commctrl.h>
#include <mmsystem.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "resources/resource.h"
#include "tests/e2e/remote_window.h"

namespace {

constexpr int probePeriodMs = 10;
constexpr UINT probeTimeoutMs = 5000;  // a round trip this long counts as a time-out

struct Sample {
    int phase;
    double at;  // start of the round trip, ms on the performance counter
    double ms;
    bool timedOut;
};

HWND mainWindow = nullptr;
std::atomic<int> phase{-1};  // -1: not sampling
std::atomic<bool> stopProbing{false};
std::vector<Sample> samples;  // written by the probe thread only, read after it ends
// Start of each phase and of each reading (main thread), to place the
// slowest round trips in time.
double phaseStart[3] = {};
std::vector<double> readingStarts;

double nowMs() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

void probeLoop() {
    double next = nowMs();
    while (!stopProbing.load()) {
        const int current = phase.load();
        if (current >= 0) {
            DWORD_PTR result = 0;
            const double start = nowMs();
            const LRESULT answered =
                SendMessageTimeoutA(mainWindow, WM_NULL, 0, 0, SMTO_NORMAL, probeTimeoutMs, &result);
            samples.push_back({current, start, nowMs() - start, answered == 0});
        }
        next += probePeriodMs;
        const double wait = next - nowMs();
        if (wait > 0) {
            Sleep(static_cast<DWORD>(wait));
        } else {
            next = nowMs();  // a slow round trip: start the next period now
        }
    }
}

bool idleNow() {
    return IsWindowEnabled(GetDlgItem(mainWindow, IDC_GET_PARAMETERS)) &&
           !IsWindowVisible(GetDlgItem(mainWindow, IDC_PROGRESS));
}

void clickMain(int id) {
    SendMessageA(mainWindow, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(mainWindow, id)));
}

int searchRows() {
    return static_cast<int>(SendMessageA(GetDlgItem(mainWindow, IDC_SEARCH_LIST), LVM_GETITEMCOUNT, 0, 0));
}

// Waits until no command runs, continuously for half a second.
bool waitIdle(int timeoutMs) {
    ULONGLONG idleSince = 0;
    return waitFor(
        [&] {
            if (!idleNow()) {
                idleSince = 0;
                return false;
            }
            if (idleSince == 0) idleSince = GetTickCount64();
            return GetTickCount64() - idleSince >= 500;
        },
        timeoutMs, 20);
}

struct PhaseReport {
    const char* name;
    double seconds = 0;
    int rows = 0;
};

void report(int index, const PhaseReport& phaseReport) {
    std::vector<double> times;
    int timeouts = 0;
    for (const Sample& s : samples) {
        if (s.phase != index) continue;
        times.push_back(s.ms);
        if (s.timedOut) ++timeouts;
    }
    std::sort(times.begin(), times.end());
    const auto at = [&](double fraction) {
        if (times.empty()) return 0.0;
        std::size_t i = static_cast<std::size_t>(fraction * static_cast<double>(times.size() - 1) + 0.5);
        return times[std::min(i, times.size() - 1)];
    };
    std::printf("RESULT %s %zu %.2f %.2f %.2f %d %.1f %d\n", phaseReport.name, times.size(),
                times.empty() ? 0.0 : times.back(), at(0.99), at(0.50), timeouts, phaseReport.seconds,
                phaseReport.rows);
}

// The five slowest round trips of a phase, with the moment they started:
// seconds into the phase, and for readings also into the reading.
void reportSlowest(int index, const char* name) {
    std::vector<Sample> slow;
    for (const Sample& s : samples)
        if (s.phase == index) slow.push_back(s);
    std::sort(slow.begin(), slow.end(), [](const Sample& a, const Sample& b) { return a.ms > b.ms; });
    if (slow.size() > 5) slow.resize(5);
    for (const Sample& s : slow) {
        std::printf("slowest %s: %.2f ms at %.2f s", name, s.ms, (s.at - phaseStart[index]) / 1000.0);
        if (index == 2) {
            int reading = 0;
            while (reading + 1 < static_cast<int>(readingStarts.size()) && readingStarts[reading + 1] <= s.at)
                ++reading;
            if (!readingStarts.empty())
                std::printf(" (reading %d, %.2f s after its selection)", reading + 1,
                            (s.at - readingStarts[reading]) / 1000.0);
        }
        std::printf("\n");
    }
}

int argumentValue(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const int searchSeconds = argumentValue(argc, argv, "--search-seconds", 0);  // 0: the whole search
    const int readings = argumentValue(argc, argv, "--readings", 5);
    const int idleSeconds = argumentValue(argc, argv, "--idle-seconds", 3);
    const bool openWindows = argumentValue(argc, argv, "--windows", 1) != 0;
    timeBeginPeriod(1);

    waitFor(
        [&] {
            mainWindow = FindWindowA("TESTBOX", nullptr);
            return mainWindow != nullptr && IsWindowVisible(mainWindow);
        },
        60000, 200);
    if (mainWindow == nullptr) {
        std::printf("ui_probe: the main window (class TESTBOX) did not appear\n");
        return 1;
    }
    DWORD processId = 0;
    GetWindowThreadProcessId(mainWindow, &processId);
    if (!waitIdle(30000)) {
        std::printf("ui_probe: the program did not become idle\n");
        return 1;
    }
    samples.reserve(200000);
    std::thread prober(probeLoop);

    PhaseReport reports[3] = {{"idle"}, {"search"}, {"reading"}};
    bool ok = true;

    // Idle baseline.
    phaseStart[0] = nowMs();
    phase = 0;
    Sleep(static_cast<DWORD>(idleSeconds * 1000));
    phase = -1;
    reports[0].seconds = idleSeconds;

    // The windows that receive every exchange and every reading: the raw
    // data lines and the analysis list are the main thread's extra work.
    if (openWindows) {
        SendMessageA(mainWindow, WM_COMMAND, MAKEWPARAM(IDM_RAW_DATA, 0), 0);
        SendMessageA(mainWindow, WM_COMMAND, MAKEWPARAM(IDM_DATA_ANALYSIS, 0), 0);
        Sleep(500);
    }

    // Search.
    double start = nowMs();
    phaseStart[1] = start;
    phase = 1;
    clickMain(IDC_SEARCH_START);
    const ULONGLONG searchEnd = searchSeconds > 0 ? GetTickCount64() + searchSeconds * 1000ULL : 0;
    int lastRows = -1;
    for (;;) {
        Sleep(200);
        const int rows = searchRows();
        if (rows / 25 != lastRows / 25) {
            std::printf("search: %d rows after %.0f s\n", rows, (nowMs() - start) / 1000.0);
            std::fflush(stdout);
        }
        lastRows = rows;
        // "Suche beendet: 250 Geräte": the search ran through.
        if (controlText(mainWindow, IDC_SEARCH_STATUS).rfind("Suche beendet: ", 0) == 0 && idleNow()) break;
        if (searchEnd != 0 && GetTickCount64() >= searchEnd) {
            clickMain(IDC_SEARCH_ABORT);
            if (!waitIdle(30000)) ok = false;
            break;
        }
    }
    phase = -1;
    reports[1].seconds = (nowMs() - start) / 1000.0;
    reports[1].rows = searchRows();
    if (reports[1].rows == 0) {
        std::printf("ui_probe: the search found no device\n");
        ok = false;
    }

    // Readings of the devices found, one after another.
    waitIdle(10000);
    start = nowMs();
    phaseStart[2] = start;
    int done = 0;
    if (reports[1].rows > 0) {
        RemoteList list(GetDlgItem(mainWindow, IDC_SEARCH_LIST));
        for (int i = 0; i < readings; ++i) {
            // The selection launches the reading at once; sample until it ends.
            readingStarts.push_back(nowMs());
            phase = 2;
            if (!list.select(i % reports[1].rows)) break;
            waitFor([] { return !idleNow(); }, 2000, 5);
            const bool ended = waitFor([] { return idleNow(); }, 60000, 5);
            phase = -1;
            if (!ended || !waitIdle(60000)) break;
            ++done;
        }
        phase = -1;
    }
    reports[2].seconds = (nowMs() - start) / 1000.0;
    reports[2].rows = done;
    if (done < readings) {
        std::printf("ui_probe: %d of %d readings ended\n", done, readings);
        ok = false;
    }

    stopProbing = true;
    prober.join();
    timeEndPeriod(1);
    for (int i = 0; i < 3; ++i) reportSlowest(i, reports[i].name);
    for (int i = 0; i < 3; ++i) report(i, reports[i]);
    std::fflush(stdout);
    // Ends the program as its menu does.
    PostMessageA(mainWindow, WM_COMMAND, MAKEWPARAM(IDM_EXIT, 0), 0);
    return ok ? 0 : 1;
}
