#include "app/service/service_job.h"

#include <windows.h>
#include <timeapi.h>

#include <atomic>
#include <memory>

#include "app/command_launch.h"
#include "app/main_window.h"
#include "app/window_line.h"
#include "app/worker_events.h"
#include "mbus/link/bus_engine.h"
#include "settings/port_settings.h"

namespace {

struct Job {
    ServiceWork work;
    std::function<void()> done;
    std::function<void(int)> progress;
    BusLine line;
    bool portLost = false;
};

// The job that runs or ran last. Written on the user-interface thread before
// its worker starts and replaced only after finishServiceJob, so the worker
// never meets a freed job. A job whose window closed is never freed.
Job* current = nullptr;
std::atomic<bool> running{false};

DWORD WINAPI serviceWorker(void* parameter) {
    Job& job = *static_cast<Job*>(parameter);
    const bool fineTimer = job.line.timing == TimingProfile::Fast;
    if (fineTimer) timeBeginPeriod(1);
    job.work(appEngine(), job.line);
    if (fineTimer) timeEndPeriod(1);
    if (!postWorkerEvent(serviceJobDone)) {
        // The window released the port without closing it under us.
        SerialPort::close(job.line.port);
        mainWindow().commandRunning = false;
    }
    return 0;
}

}  // namespace

bool startServiceJob(ServiceWork work, std::function<void()> done, std::function<void(int)> progress) {
    MainWindow& ui = mainWindow();
    if (ui.commandRunning || ui.closing || !ui.window || running) return false;
    auto job = std::make_unique<Job>();
    job->work = std::move(work);
    job->done = std::move(done);
    job->progress = std::move(progress);
    job->line = windowLine();

    ui.commandRunning = true;
    running = true;
    setCommandControlsEnabled(false);
    ShowWindow(ui.progressBar, SW_SHOW);
    delete current;
    current = job.release();
    HANDLE thread = CreateThread(nullptr, 0, serviceWorker, current, 0, nullptr);
    if (!thread) {
        running = false;
        endCommand();
        return false;
    }
    CloseHandle(thread);
    return true;
}

void postServiceJobProgress(int number) { postWorkerEvent(serviceJobProgress, static_cast<WPARAM>(number)); }

void reportServiceJobProgress(int number) {
    if (current && current->progress && !mainWindow().closing) current->progress(number);
}

void finishServiceJob() {
    if (!current || !running) return;
    running = false;
    endCommand();
    if (current->done && !mainWindow().closing) current->done();
}

bool serviceJobRunning() { return running; }
