#pragma once
// mbus-sim as a child process of a test (POSIX hosts): run in a folder of its
// own under /tmp, with its output in mbus-sim.log there, waited for until it
// has written its ready file, ended with SIGTERM. The test target defines
// MBUS_SIM_PROGRAM as the program's path.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

class MbusSimProcess {
public:
    MbusSimProcess() = default;
    MbusSimProcess(const MbusSimProcess&) = delete;
    MbusSimProcess& operator=(const MbusSimProcess&) = delete;

    // Ends mbus-sim if it still runs and removes the folder with all in it.
    ~MbusSimProcess() {
        stop();
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }

    // Makes the folder /tmp/<prefix>-XXXXXX the process works in.
    ::testing::AssertionResult makeFolder(const std::string& prefix) {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) return ::testing::AssertionFailure() << "mkdtemp " << pattern;
        folder_ = pattern;
        return ::testing::AssertionSuccess();
    }

    const std::string& folder() const { return folder_; }
    std::string readyFile() const { return folder_ + "/ready"; }

    // Starts mbus-sim with the arguments and "--ready-file <folder>/ready" and
    // waits up to 10 s for the ready file.
    ::testing::AssertionResult start(const std::vector<std::string>& arguments) {
        if (folder_.empty()) return ::testing::AssertionFailure() << "no folder made";
        std::vector<std::string> words{MBUS_SIM_PROGRAM};
        words.insert(words.end(), arguments.begin(), arguments.end());
        words.push_back("--ready-file");
        words.push_back(readyFile());
        // Everything the child uses is made before the fork.
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        std::string log = folder_ + "/mbus-sim.log";
        std::string ready = readyFile();

        pid_ = fork();
        if (pid_ < 0) return ::testing::AssertionFailure() << "fork failed";
        if (pid_ == 0) {
            int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            execv(MBUS_SIM_PROGRAM, argv.data());
            _exit(127);
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (access(ready.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (access(ready.c_str(), F_OK) != 0) return ::testing::AssertionFailure() << "mbus-sim did not get ready";
        return ::testing::AssertionSuccess();
    }

    // The running process, -1 when there is none.
    pid_t pid() const { return pid_; }

    // For a test that ends the process and waits for it itself.
    void forget() { pid_ = -1; }

    // Sends SIGTERM and waits for the process to end.
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    std::string folder_;
    pid_t pid_ = -1;
};
