#pragma once
// What the poller's tests from outside share: child processes (quorvel-cli
// poll, mbus-sim gateways, the mosquitto broker) with their output in
// files, stopped by their own process id; free loopback ports; waiting for
// a condition; reading the files they write.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace poll_test {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of a file that are not empty.
inline std::vector<std::string> fileLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) lines.push_back(line);
    return lines;
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

inline bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

// A loopback port nobody listens on just now.
inline std::uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

inline bool canConnect(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// How a child starts beyond its arguments.
struct ChildSetup {
    std::map<std::string, std::string> env;  // set in the child's environment
    // Its standard error stands for the journal's stream, as under systemd:
    // JOURNAL_STREAM names its device and inode.
    bool journal = false;
    rlim_t fileSizeLimit = 0;  // > 0: RLIMIT_FSIZE, as a small disk would
};

// A child process with its output in files; killed at the end if still
// running. The service manager's variables of the test's own environment
// (JOURNAL_STREAM, NOTIFY_SOCKET, WATCHDOG_*) never reach it unless given.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // Standard error to errPath, standard output to outPath (errPath when empty).
    void start(const std::vector<std::string>& argv, const std::string& errPath, const std::string& outPath = "",
               const ChildSetup& setup = {}) {
        pid_ = ::fork();
        if (pid_ != 0) return;
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int out = outPath.empty() ? err : ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (setup.fileSizeLimit > 0) {
            const rlimit limit{setup.fileSizeLimit, setup.fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        for (const char* name : {"JOURNAL_STREAM", "NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"}) ::unsetenv(name);
        struct stat status {};
        if (setup.journal && ::fstat(2, &status) == 0)
            ::setenv("JOURNAL_STREAM", (std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino)).c_str(),
                     1);
        for (const auto& [name, value] : setup.env) ::setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }

    void signal(int number) const {
        if (pid_ > 0) ::kill(pid_, number);
    }

    // The exit code (128 + the signal), or -1 when it did not end in time
    // (it is killed then).
    int wait(std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (pid_ > 0) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (Clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                pid_ = -1;
                return -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Starts an mbus-sim gateway (9600 Bd) with the bus file on TCP port `port`
// (0: a free one) and waits for its ready file; "127.0.0.1:PORT", or "" when
// it did not come up within 10 s. Its output goes to `log`.
inline std::string startSimGateway(Child& child, const std::string& busFile, const std::string& readyFile,
                                   const std::string& log, std::uint16_t port = 0) {
    std::filesystem::remove(readyFile);
    child.start({MBUS_SIM_PROGRAM, "--tcp", std::to_string(port), "--baud", "9600", "--bus", busFile, "--ready-file",
                 readyFile, "--quiet"},
                log);
    if (!waitFor([&] { return !fileText(readyFile).empty(); }, 10s)) return "";
    std::string target = fileText(readyFile);
    while (!target.empty() && (target.back() == '\n' || target.back() == '\r')) target.pop_back();
    return target;
}

// Starts Debian's mosquitto on 127.0.0.1:port for anonymous clients, its
// configuration and log in `dir` (with `persistence` its database there
// too, so a restarted broker keeps sessions and retained messages); true
// once it takes connections, within 10 s.
inline bool startMosquitto(Child& child, const std::string& dir, std::uint16_t port, bool persistence = false) {
    std::ofstream conf(dir + "/mosquitto.conf");
    conf << "listener " << port << " 127.0.0.1\nallow_anonymous true\n";
    if (persistence) conf << "persistence true\npersistence_location " << dir << "/\n";
    conf.close();
    child.start({MOSQUITTO_BROKER, "-c", dir + "/mosquitto.conf"}, dir + "/mosquitto.log");
    return waitFor([&] { return canConnect(port); }, 10s);
}

}  // namespace poll_test
