#pragma once
// What the poller's benches share: child processes with their output in
// files, stopped by their own process id; free loopback ports; the
// mosquitto broker and mbus-sim gateways they run the poller against.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// Standard error to err, standard output to out (err when empty).
inline pid_t spawn(const std::vector<std::string>& argv, const std::string& err, const std::string& out = "") {
    const pid_t pid = fork();
    if (pid == 0) {
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int o = out.empty() || out == err ? e : open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(o, 1);
        dup2(e, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

inline void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

inline int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

inline bool canConnect(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

inline std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The first line of a file once it is there (10 s at most, else the bench
// ends with an error naming it).
inline std::string waitForFile(const std::string& path) {
    using namespace std::chrono_literals;
    for (int i = 0; i < 1000; ++i) {
        std::string text = fileText(path);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (!text.empty()) return text;
        std::this_thread::sleep_for(10ms);
    }
    std::fprintf(stderr, "bench: %s did not appear\n", path.c_str());
    std::exit(1);
}

struct Broker {
    pid_t pid = -1;
    int port = 0;
};

// mosquitto on a free loopback port for anonymous clients, its files in
// dir; returned once it takes connections (5 s at most).
inline Broker startBroker(const std::string& program, const std::string& dir) {
    using namespace std::chrono_literals;
    Broker broker;
    broker.port = freePort();
    std::ofstream(dir + "/mosquitto.conf") << "listener " << broker.port << " 127.0.0.1\nallow_anonymous true\n";
    broker.pid = spawn({program, "-c", dir + "/mosquitto.conf"}, dir + "/mosquitto.log");
    for (int i = 0; i < 500 && !canConnect(broker.port); ++i) std::this_thread::sleep_for(10ms);
    return broker;
}

struct Gateway {
    pid_t pid = -1;
    std::string target;  // "127.0.0.1:PORT"
};

// Gateway number `index`: mbus-sim --tcp on a free port at `baud` with the
// bus file's text, its files in dir (busN.bus, gatewayN.ready, gateway.log).
inline Gateway startGateway(const std::string& program, const std::string& dir, int index, int baud,
                            const std::string& busText) {
    const std::string bus = dir + "/bus" + std::to_string(index) + ".bus";
    std::ofstream(bus) << busText;
    const std::string ready = dir + "/gateway" + std::to_string(index) + ".ready";
    std::filesystem::remove(ready);
    Gateway gateway;
    gateway.pid =
        spawn({program, "--tcp", "0", "--baud", std::to_string(baud), "--bus", bus, "--ready-file", ready, "--quiet"},
              dir + "/gateway.log");
    gateway.target = waitForFile(ready);
    return gateway;
}

}  // namespace bench
