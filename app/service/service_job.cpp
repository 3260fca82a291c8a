#include "app/service/service_job.h"

#include <windows.h>

#include <atomic>
#include <memory>

#include "app/command_launch.h"
#include "app/main_window.h"
#include "app/worker_events.h"
#include "mbus/link/bus_engine.h"
#include "settings/port_settings.h"

namespace {

struct Job {
    ServiceWork work;
    std::function<void()> done;
    std::function<void(int)> progress;
};

// The job that runs or ran last. Written on the user-interface thread before
// its worker starts and replaced only after finishServiceJob, so its `done`
// and `progress` are never freed while an event may still call them. A job
// whose window closed is never freed. The worker holds its own copy of the
// work.
Job* current = nullptr;
std::atomic<bool> running{false};

// The job's end on its worker: the window hears it by the posted
// serviceJobDone, or, closing, never; then the port the window let go of is
// closed here and the lock released.
void endJobWork(BusLine& line) {
    if (!postWorkerEvent(serviceJobDone)) {
        SerialPort::close(line.port);
        mainWindow().commandRunning = false;
    }
}

}  // namespace

bool startServiceJob(ServiceWork work, std::function<void()> done, std::function<void(int)> progress) {
    MainWindow& ui = mainWindow();
    if (ui.commandRunning || ui.closing || !ui.window || running) return false;
    auto job = std::make_unique<Job>();
    job->work = std::move(work);
    job->done = std::move(done);
    job->progress = std::move(progress);

    running = true;
    ShowWindow(ui.progressBar, SW_SHOW);
    delete current;
    current = job.release();
    const ServiceWork jobWork = current->work;
    if (!launchBusWork([jobWork](BusEngine& engine, BusLine& line) { jobWork(engine, line); }, endJobWork)) {
        running = false;
        endCommand();
        return false;
    }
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
